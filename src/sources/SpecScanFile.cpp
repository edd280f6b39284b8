/*
 * Adapts a parsed SPEC file to the ScanFile interface. Scans are addressed by 1-based positions,
 * which map to the library's 0-based indices, and library errors from opening become
 * ScanFileError. Reads after construction run through `reading`.
 */
#include "sources/SpecScanFile.hpp"

namespace quarvel {

SpecScanFile::SpecScanFile(const std::string& path) try : path_(path), file_(path) {
} catch (const specfile::error& e) {
    throw ScanFileError(e.what());
}

specfile::Scan SpecScanFile::scan(int pos) const {
    // Positions run from 1 to the scan count, so 0 or one past the end throws rather than indexing
    // the library.
    if (pos < 1 || std::size_t(pos) > file_.scanno())
        throw ScanFileError(path_ + ": no scan at position " + std::to_string(pos));
    return file_[std::size_t(pos - 1)];
}

ScanKey SpecScanFile::key(int pos) {
    return reading([&] {
        const auto s = scan(pos);
        return ScanKey{s.number(), s.order()};
    });
}

std::vector<std::string> SpecScanFile::commands(int from, int to) {
    if (from < 1 || to < from || std::size_t(to) > file_.scanno())
        throw ScanFileError(path_ + ": no scans at positions " + std::to_string(from) + " to " + std::to_string(to));
    // The start shifts to 0-based but the end is passed unchanged, so positions 2 to 4 reach the
    // library as the pair (1, 4).
    return reading([&] { return file_.commands(std::size_t(from - 1), std::size_t(to)); });
}

std::vector<std::vector<double>> SpecScanFile::data(int pos) {
    return reading([&] {
        // Each column is copied into its own inner vector, in column order.
        auto d = scan(pos).data();
        std::vector<std::vector<double>> out;
        for (std::size_t c = 0; c < d.columns(); ++c) {
            auto col = d.column(c);
            out.emplace_back(col.begin(), col.end());
        }
        return out;
    });
}

}  // namespace quarvel
