// Fuzzes the SPEC data file reader: every access on every scan, and the incremental update
// checked against reading the whole file afresh.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "specfile/specfile.hpp"

namespace {

// An in-memory file the reader opens through its /proc path.
struct MemFile {
    int fd = ::memfd_create("fuzz.spec", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void set(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) std::abort();
    }
    void append(const std::uint8_t* data, std::size_t size, std::size_t at) {
        if (size && ::pwrite(fd, data, size, static_cast<off_t>(at)) != static_cast<ssize_t>(size)) std::abort();
    }
};

void touch(const specfile::Scan& s) {
    try {
        s.key();
        s.command();
        const auto labels = s.alllabels();
        const auto data = s.data();
        if (labels.size() != data.columns()) std::abort();
        for (std::size_t c = 0; c < data.columns(); ++c)
            if (data.column(c).size() != data.lines()) std::abort();
        if (data.lines()) s.dataline(data.lines());
        for (std::size_t k = 1; k <= s.nbmca() && k <= 3; ++k) s.mca(k);
        s.mcachann();
        s.mcacalib();
        s.header();
        s.header("P");
        s.fileheader();
        s.allmotors();
        s.allmotorpos();
        s.warnings();
        s.hkl();
    } catch (const specfile::error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemFile mem;
    // Whole input at once.
    mem.set(data, size);
    try {
        specfile::File f(mem.path);
        std::size_t n = 0;
        for (auto s : f) {
            if (++n > 64) break;
            touch(s);
        }
        f.list();
        f.allmotors();
        try {
            f.select(f[f.scanno() - 1].key());
            f.select("1");
        } catch (const specfile::error&) {
        }
    } catch (const specfile::error&) {
    }
    // First part, then the rest appended: the update must give what a fresh read gives.
    if (size < 2) return 0;
    const std::size_t cut = data[0] % size;
    mem.set(data, cut);
    try {
        specfile::File grown(mem.path);
        mem.append(data + cut, size - cut, cut);
        grown.update();
        specfile::File whole(mem.path);
        if (grown.scanno() != whole.scanno() || grown.list() != whole.list()) std::abort();
        for (std::size_t i = 0; i < whole.scanno() && i < 64; ++i) {
            if (grown[i].key() != whole[i].key() || grown[i].lines() != whole[i].lines() ||
                grown[i].header() != whole[i].header() || grown[i].fileheader() != whole[i].fileheader())
                std::abort();
        }
    } catch (const specfile::error&) {
    }
    return 0;
}
