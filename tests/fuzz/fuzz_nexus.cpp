// Fuzzes the NeXus/HDF5 reader on mutated small HDF5 files: open, every access on every
// scan, update(). A nexus::error is the expected answer to a damaged file; anything else
// (a crash, a sanitizer report, another exception) is a finding. The HDF5 library itself is
// not instrumented: crashes inside it are found, but its branches do not guide the search.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "nexus/nexus.hpp"

namespace {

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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("fuzz.h5", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) std::abort();
    try {
        nexus::File f(path);
        for (std::size_t i = 0; i < f.scanno() && i < 16; ++i) touch(f[i]);
        f.list();
        f.warnings();
        // Cut short while open.
        if (::ftruncate(fd, static_cast<off_t>(size / 2)) != 0) std::abort();
        f.update();
        for (std::size_t i = 0; i < f.scanno() && i < 4; ++i) touch(f[i]);
    } catch (const nexus::error&) {
    }
    return 0;
}
