// Fuzzes the SPEC data file reader: every access on every scan (the index's counts against the
// parse, with each index variant the processor has), and update() after the file grew, was rewritten in place, truncated or emptied,
// checked against reading it afresh.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "internal.hpp"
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
    // In place, without truncating first (what an editor saving over the file may leave).
    void overwrite(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
        append(data, size, 0);
    }
    void truncate(std::size_t size) {
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
    }
};

void touch(const specfile::Scan& s) {
    try {
        s.key();
        s.command();
        const auto labels = s.alllabels();
        const auto counts = s.counts();
        const auto data = s.data();
        if (labels.size() != data.columns()) std::abort();
        // What the index counted is what the parse gives.
        if (counts && (counts->lines != data.lines() || counts->columns != data.columns())) std::abort();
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

void same_as_fresh(const specfile::File& f) {
    std::optional<specfile::File> whole;
    try {
        whole.emplace(f.path());
    } catch (const specfile::error&) {
        if (f.scanno() != 0) std::abort();
        return;
    }
    if (f.scanno() != whole->scanno() || f.list() != whole->list() || f.warnings() != whole->warnings())
        std::abort();
    for (std::size_t i = 0; i < whole->scanno() && i < 64; ++i) {
        const auto a = f[i], b = (*whole)[i];
        touch(a);
        std::vector<std::string> ha, hb, fa, fb;
        std::size_t la = 0, lb = 0;
        try {
            ha = a.header(), fa = a.fileheader(), la = a.lines();
        } catch (const specfile::error&) {
        }
        try {
            hb = b.header(), fb = b.fileheader(), lb = b.lines();
        } catch (const specfile::error&) {
        }
        if (a.key() != b.key() || la != lb || ha != hb || fa != fb) std::abort();
    }
}

// Each index variant the processor has reads the file at `path` as the default one does:
// the same scans, warnings or error, and the counts of the parse.
void every_variant_as_parsed(const std::string& path) {
    using namespace specfile::detail;
    std::optional<specfile::File> best;
    std::string refused;
    try {
        best.emplace(path);
    } catch (const specfile::error& e) {
        refused = e.what();
    }
    for (const Variant v : kVariants) {
        if (!variant_available(v)) continue;
        const IndexVariant variant(v);
        try {
            const specfile::File f(path);
            if (!best || f.scanno() != best->scanno() || f.list() != best->list() || f.warnings() != best->warnings())
                std::abort();
            for (std::size_t i = 0; i < f.scanno() && i < 64; ++i) {
                const auto counts = f[i].counts();
                if (counts != (*best)[i].counts()) std::abort();
                if (!counts) continue;
                try {
                    const auto data = (*best)[i].data();
                    if (counts->lines != data.lines() || counts->columns != data.columns()) std::abort();
                } catch (const specfile::error&) {
                    std::abort();  // counted, so it parses
                }
            }
        } catch (const specfile::error& e) {
            if (best || refused != e.what()) std::abort();
        }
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
    every_variant_as_parsed(mem.path);
    // First part, then a change; update() must give what a fresh read gives. Files up to
    // twice the bytes update() compares at each end are covered whole by its checks.
    if (size < 3) return 0;
    const std::size_t cut = data[0] % size;
    const int change = data[1] % 4;
    mem.set(data, cut);
    try {
        specfile::File f(mem.path);
        switch (change) {
            case 0: mem.append(data + cut, size - cut, cut); break;              // grown
            case 1: mem.overwrite(data + 2, size - 2); break;                    // rewritten
            case 2: mem.truncate(data[2] % (cut + 1)); break;                    // truncated
            default: mem.truncate(0); break;                                     // emptied
        }
        try {
            f.update();
        } catch (const specfile::error&) {
            if (f.scanno() != 0) std::abort();  // a failed update leaves no stale index
        }
        // A rewrite of a bigger file may keep every byte update() compares (its contract).
        if (change != 1 || size <= 8192) same_as_fresh(f);
        if (change >= 2) {  // then the file grows again
            mem.set(data, size);
            try {
                f.update();
            } catch (const specfile::error&) {
                if (f.scanno() != 0) std::abort();
            }
            same_as_fresh(f);
        }
    } catch (const specfile::error&) {
    }
    return 0;
}
