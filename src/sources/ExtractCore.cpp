#include "sources/ExtractCore.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quarvel {

namespace {

const std::string kFill = "Error : please fill the scans marked entry";
const std::string kAlpha = "Error : alphabetical characters are not" + std::string(44, ' ') + "permitted here";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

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

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t b = 0;
    for (;;) {
        std::size_t e = s.find(sep, b);
        out.push_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
        if (e == std::string_view::npos) return out;
        b = e + 1;
    }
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
            if (last >= first && static_cast<long long>(last) - first + 1 > static_cast<long long>(limit))
                throw ExtractError("Error : too many scans marked (more than " + std::to_string(limit) + ")");
            for (long long n = first; n <= last; ++n) out.push_back(static_cast<int>(n));
        }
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
    if (s.find_first_not_of("0123456789", digits_from) == std::string::npos) s += ".0";
    return s;
}

std::optional<std::filesystem::path> extract_target(const std::optional<std::filesystem::path>& filename,
                                                    std::string_view entry) {
    if (filename && !filename->empty()) return filename;
    if (!entry.empty()) return std::filesystem::path(std::string(entry));
    return std::nullopt;
}

void extract_scans(const specfile::File& file, std::span<const int> numbers, const std::filesystem::path& target) {
    // Gather and check everything before the target is touched.
    std::vector<std::string> missing;
    std::vector<specfile::Scan> scans;
    for (int n : numbers) {
        try {
            scans.push_back(file.select(std::to_string(n)));
        } catch (const specfile::error&) {
            missing.push_back(std::to_string(n));
        }
    }
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        throw ExtractError("Error : no scan " + list + " in " + file.path().string() + "; nothing written");
    }
    std::error_code ec;
    if (std::filesystem::equivalent(target, file.path(), ec))
        throw ExtractError("Error : " + target.string() + " is the data file itself; nothing written");

    std::string out;
    try {
        file[0].fileheader_lines([&](std::string_view line) {
            out += line;
            out += '\n';
        });
        out += '\n';
        for (const auto& scan : scans) {
            for (const auto& line : scan.header()) out += line + '\n';
            const auto data = scan.data();
            for (std::size_t k = 0; k < data.lines(); ++k) {
                for (std::size_t c = 0; c < data.columns(); ++c) out += extract_number_text(data.at(k, c)) + ' ';
                out += '\n';
            }
            out += '\n';
        }
    } catch (const specfile::error& e) {
        throw ExtractError(std::string("Error : ") + e.what() + "; nothing written");
    }

    std::FILE* f = std::fopen(target.c_str(), "ab");
    if (!f) throw ExtractError("Error : cannot open " + target.string() + ": " + std::strerror(errno));
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        throw ExtractError("Error : writing " + target.string() + ": " +
                           std::strerror(written ? errno : write_errno));
}

}  // namespace quarvel
