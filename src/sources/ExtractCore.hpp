// Copying chosen scans of a scan file into a SPEC data file (the extraction window's core).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sources/ScanFile.hpp"

namespace quarvel {

// A refusal the extraction window shows in an error box titled "Error".
class ExtractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static constexpr const char* title = "Error";
};

// The target was right but writing it failed (disk full, file-size limit, I/O error); the
// target was put back as it was.
class ExtractWriteError : public ExtractError {
public:
    using ExtractError::ExtractError;
};

// The marked-scans text for a list of scan numbers: sorted, runs written "first:last".
std::string compress_scans(std::vector<int> numbers);

// Scan numbers of a marked-scans text: parts separated by ",", each a number or "first:last"
// (further ":" fields ignored, first > last gives nothing), blanks allowed around numbers,
// order and repetitions kept. Refuses an empty text, a field that is not an integer, and
// more than `limit` numbers in all (a mistyped range must not exhaust memory).
std::vector<int> parse_marked_scans(std::string_view text, std::size_t limit = 100000);

// A value as written into an extracted file: "%.12g", with ".0" added to plain integers.
std::string extract_number_text(double value);

// The target: the proposed or browsed name when there is one, else the File entry's text;
// none when both are empty (the window then opens its file dialog).
std::optional<std::filesystem::path> extract_target(const std::optional<std::filesystem::path>& filename,
                                                    std::string_view entry);

// Appends to `target` the file header of the file's first scan, then each scan (the last
// scan of the number, as `select` gives it) with its header lines and data lines, each block
// followed by an empty line. Everything is read and checked before the target is opened, so
// a scan number that the file does not hold, a reader failure or a target that cannot be
// opened leaves the target untouched (ExtractError naming the problem); so does a target that
// is not a regular file. The write itself goes through append_whole (base/FileWrite.hpp): a
// failure there (disk full, file-size limit) is an ExtractWriteError and the target is as it was.
void extract_scans(ScanFile& file, std::span<const int> numbers, const std::filesystem::path& target);

}  // namespace quarvel
