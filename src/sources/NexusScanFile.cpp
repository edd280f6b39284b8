/*
 * Adapts a nexus::File to the ScanFile interface. Each accessor runs inside reading(), so a
 * nexus::error reaches callers as ScanFileError with the same text. scan() checks a 1-based
 * position against scanno() before it turns that position into the library's 0-based index.
 * open_scan_file chooses this reader when nexus::is_hdf accepts the path, and the SPEC reader
 * otherwise.
 */
#include "sources/NexusScanFile.hpp"

#include <nexus/nexus.hpp>

#include "sources/SpecScanFile.hpp"

namespace quarvel {

// The function-try-block also covers the construction of file_, so a file the library refuses to
// open surfaces as ScanFileError.
NexusScanFile::NexusScanFile(const std::string& path) try : path_(path), file_(path) {
} catch (const nexus::error& e) {
    throw ScanFileError(e.what());
}

nexus::Scan NexusScanFile::scan(int pos) const {
    // With 3 scans, pos 3 reads index 2, while pos 0 or 4 throws.
    if (pos < 1 || std::size_t(pos) > file_.scanno())
        throw ScanFileError(path_ + ": no scan at position " + std::to_string(pos));
    return file_[std::size_t(pos - 1)];
}

ScanKey NexusScanFile::key(int pos) {
    return reading([&] {
        const auto s = scan(pos);
        return ScanKey{s.number(), s.order()};
    });
}

std::vector<std::vector<double>> NexusScanFile::data(int pos) {
    return reading([&] {
        const auto s = scan(pos);
        std::vector<std::vector<double>> out;
        for (std::size_t c = 0; c < s.columns(); ++c) out.push_back(s.column(c));
        return out;
    });
}

std::array<double, 3> NexusScanFile::hkl(int pos) {
    // The key is read first, so an unknown position fails with the "no scan at position" message
    // instead of the H, K, L one.
    const std::string key = reading([&] { return scan(pos).key(); });
    throw ScanFileError(path_ + ": scan " + key + " has no H, K, L");
}

std::vector<std::string> NexusScanFile::motors() {
    return reading([&] {
        // An empty file yields no motors instead of indexing scanno() - 1.
        return file_.scanno() == 0 ? std::vector<std::string>{} : file_[file_.scanno() - 1].allmotors();
    });
}

void NexusScanFile::fileheader_lines(int pos, const std::function<void(std::string_view line)>& sink) {
    reading([&] {
        // Called only to check pos: the header lines belong to the whole file.
        scan(pos);
        for (const std::string& line : file_.fileheader()) sink(line);
    });
}

std::unique_ptr<ScanFile> open_scan_file(const std::string& path) {
    if (nexus::is_hdf(path)) return std::make_unique<NexusScanFile>(path);
    return std::make_unique<SpecScanFile>(path);
}

}  // namespace quarvel
