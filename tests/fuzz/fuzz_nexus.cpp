// Fuzzes the NeXus/HDF5 reader on mutated small HDF5 files: open, every access on every
// scan, update(). A nexus::error is the expected answer to a damaged file; anything else
// (a crash, a sanitizer report, another exception) is a finding. The HDF5 library itself is
// not instrumented: crashes inside it are found, but its branches do not guide the search.
//
// Identifiers: between calls of the reader no HDF5 object (group, dataset, datatype,
// attribute) may be open, and once the File is gone not the file either: every path of the
// reader, error paths included, closes what it opened. (Checked between calls too, because
// the File's strong close would close a forgotten object with the file.) So whatever the leak
// checker still finds allocated belongs to the HDF5 library itself (on damaged files it keeps
// some of what it decoded), not to an identifier left open here.
#include <fcntl.h>
#include <hdf5.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nexus/nexus.hpp"

namespace {

// Aborts when HDF5 identifiers of the given types are still open.
void check_closed(unsigned types, const char* when) {
    if (const ssize_t open = H5Fget_obj_count(H5F_OBJ_ALL, types); open != 0) {
        std::fprintf(stderr, "fuzz_nexus: %zd HDF5 identifier(s) left open %s\n", open, when);
        std::abort();
    }
}
constexpr unsigned kObjects = H5F_OBJ_DATASET | H5F_OBJ_GROUP | H5F_OBJ_DATATYPE | H5F_OBJ_ATTR;

void touch(const nexus::Scan& s) {
    try {
        s.key();
        s.command();
        s.date();
        const std::size_t columns = s.columns();
        s.alllabels();
        s.default_curve();
        for (std::size_t c = 0; c < columns && c < 64; ++c) s.column(c);
        if (const std::size_t n = s.nbmca()) {
            s.mca(1);
            s.mca(n);
        }
        s.header();
        s.warnings();
    } catch (const nexus::error&) {
    }
    check_closed(kObjects, "after reading a scan");
}

}  // namespace

// The input goes to a real file: HDF5 resolves the name it opens to a real path, which a
// memory file's /proc/self/fd name does not have (every open then failed before any of the
// reader ran). One file per process, in TMPDIR, removed at exit.
const std::string& input_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_nexus-XXXXXX";
        const int fd = ::mkstemp(p.data());
        if (fd < 0) std::abort();
        ::close(fd);
        static std::string removed;
        removed = p;
        std::atexit([] { ::unlink(removed.c_str()); });
        return p;
    }();
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_path();
    static const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    try {
        nexus::File f(path);
        check_closed(kObjects, "after opening");
        for (std::size_t i = 0; i < f.scanno() && i < 16; ++i) touch(f[i]);
        f.list();
        f.warnings();
        // Cut short while open.
        if (::ftruncate(fd, static_cast<off_t>(size / 2)) != 0) std::abort();
        f.update();
        for (std::size_t i = 0; i < f.scanno() && i < 4; ++i) touch(f[i]);
    } catch (const nexus::error&) {
    }
    check_closed(H5F_OBJ_ALL, "once the file is gone");
    return 0;
}
