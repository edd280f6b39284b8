/*
 * Turns the extraction window's marked-scans text into scan numbers and copies those scans into a
 * SPEC target file. parse_marked_scans splits the text on commas and colons, reads each field with
 * field_number and caps the total, while compress_scans writes a number list back as text.
 * extract_scans works in two phases. First it resolves every number to a position and refuses
 * missing scans, a target that is the data file and a target that cannot be written, building the
 * whole text in memory. Only then does it append that text once through append_whole. Failures
 * reach the window as ExtractError, or as ExtractWriteError when the write itself failed.
 */
#include "sources/ExtractCore.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "base/FileWrite.hpp"
#include "base/Text.hpp"
#include "specfile/specfile.hpp"

namespace quarvel {

namespace {

const std::string kFill = "Error : please fill the scans marked entry";
const std::string kAlpha = "Error : alphabetical characters are not" + std::string(44, ' ') + "permitted here";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Blanks are trimmed and one leading '+' is dropped, since from_chars reads a leading '-' but not
// '+'. Anything else is refused with kAlpha: an empty field, a second '+', trailing text such as
// "12a", or a value outside int range. "-3" is accepted.
int field_number(std::string_view f) {
    while (!f.empty() && blank(f.front())) f.remove_prefix(1);
    while (!f.empty() && blank(f.back())) f.remove_suffix(1);
    if (!f.empty() && f.front() == '+') f.remove_prefix(1);
    if (f.empty() || f.front() == '+') throw ExtractError(kAlpha);
    int v = 0;
    auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || p != f.data() + f.size()) throw ExtractError(kAlpha);
    return v;
}

}  // namespace

std::string compress_scans(std::vector<int> numbers) {
    std::sort(numbers.begin(), numbers.end());
    return specfile::runs_text(numbers);
}

std::vector<int> parse_marked_scans(std::string_view text, std::size_t limit) {
    if (text.empty()) throw ExtractError(kFill);
    std::vector<int> out;
    for (auto part : split(text, ',')) {
        auto fields = split(part, ':');
        const int first = field_number(fields[0]);
        if (fields.size() == 1) {
            out.push_back(first);
        } else {
            const int last = field_number(fields[1]);
            // The size of a range is checked in long long before it is expanded, so "1:2000000000"
            // is refused without building a vector and last - first cannot overflow. With limit
            // 100000, "1:100000" passes and "1:100001" does not.
            if (last >= first && static_cast<long long>(last) - first + 1 > static_cast<long long>(limit))
                throw ExtractError("Error : too many scans marked (more than " + std::to_string(limit) + ")");
            // A long long counter lets the loop end even when last is INT_MAX.
            for (long long n = first; n <= last; ++n) out.push_back(static_cast<int>(n));
        }
        // The running total is checked after each part, so "1:60000,1:60000" fails on its second
        // part.
        if (out.size() > limit)
            throw ExtractError("Error : too many scans marked (more than " + std::to_string(limit) + ")");
    }
    return out;
}

std::string extract_number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", value);
    std::string s(buf);
    const std::size_t digits_from = s[0] == '-' ? 1 : 0;
    // Integers printed without a point get ".0": 3 gives "3.0" and -2 gives "-2.0". 2.5 and 1e+20
    // stay as printed because they hold other characters.
    if (s.find_first_not_of("0123456789", digits_from) == std::string::npos) s += ".0";
    return s;
}

std::optional<std::filesystem::path> extract_target(const std::optional<std::filesystem::path>& filename,
                                                    std::string_view entry) {
    // An empty path counts as no name, so the entry text is used instead.
    if (filename && !filename->empty()) return filename;
    if (!entry.empty()) return std::filesystem::path(std::string(entry));
    return std::nullopt;
}

void extract_scans(ScanFile& file, std::span<const int> numbers, const std::filesystem::path& target) {
    // Gather and check everything before the target is touched.
    std::vector<int> positions;
    std::vector<int> missing;
    std::string out;
    try {
        // The last scan of each number, as select(number) gives it, found in one pass.
        std::unordered_map<long, int> last_of;
        // Later positions overwrite earlier ones, so a number held twice maps to its last scan.
        for (int pos = 1; pos <= file.scanno(); ++pos) last_of[file.key(pos).number] = pos;
        for (int n : numbers) {
            if (auto it = last_of.find(n); it != last_of.end()) positions.push_back(it->second);
            else missing.push_back(n);
        }
        if (!missing.empty()) {
            // A mistyped range may miss a hundred thousand scans: name the first few and count.
            constexpr std::size_t kNamed = 10;
            std::string list;
            for (std::size_t i = 0; i < std::min(missing.size(), kNamed); ++i)
                list += (i ? ", " : "") + std::to_string(missing[i]);
            // With 13 missing scans the message names the first ten and ends "and 3 more".
            if (missing.size() > kNamed) list += " and " + std::to_string(missing.size() - kNamed) + " more";
            throw ExtractError("Error : no scan " + list + " in " + file.path() + "; nothing written");
        }
        std::error_code ec;
        // With the error_code overload, a target that does not exist yet sets ec and compares
        // unequal, so a new file passes this check.
        if (std::filesystem::equivalent(target, file.path(), ec))
            throw ExtractError("Error : " + target.string() + " is the data file itself; nothing written");
        try {
            check_write_target(target);
        } catch (const FileWriteError& e) {
            throw ExtractError(std::string("Error : ") + e.what());
        }

        // The file header belonging to the first scan is written once, before all scans.
        file.fileheader_lines(1, [&](std::string_view line) {
            out += line;
            out += '\n';
        });
        out += '\n';
        for (int pos : positions) {
            for (const auto& line : file.header(pos)) out += line + '\n';
            const auto data = file.data(pos);
            // The row count comes from the first column; each value is followed by a blank and
            // each row by a newline.
            const std::size_t lines = data.empty() ? 0 : data[0].size();
            for (std::size_t k = 0; k < lines; ++k) {
                for (const auto& column : data) out += extract_number_text(column.at(k)) + ' ';
                out += '\n';
            }
            out += '\n';
        }
    } catch (const ExtractError&) {
        // ExtractError derives from runtime_error, so without this rethrow the handler below would
        // wrap this code's own messages a second time.
        throw;
    } catch (const std::runtime_error& e) {  // the reader's error, naming the file
        throw ExtractError(std::string("Error : ") + e.what() + "; nothing written");
    }

    try {
        append_whole(target, out);
    } catch (const FileWriteError& e) {
        // A target refused before anything was written is a plain ExtractError; any later failure
        // is an ExtractWriteError.
        if (e.stage() == FileWriteError::Stage::refused) throw ExtractError(std::string("Error : ") + e.what());
        throw ExtractWriteError(std::string("Error : ") + e.what());
    }
}

}  // namespace quarvel
