/*
 * Implements the toolkit-free model of the shared-memory panel: the element type table, size
 * arithmetic, checks on user-typed rate and coefficient texts, the calibration key parser, and the
 * model's configure and cget. configure writes each stored value together with its display text in
 * `shown_` and recomputes the total size on every call. cget reads the values back by option name,
 * answering none for options that do not belong to the panel kind.
 */
#include "sources/SpecScanModel.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/Text.hpp"
#include "sps/types.hpp"

namespace quarvel {

namespace {

// Eight library constants, each with its display name and byte width. elementType scans this table
// linearly, so an unlisted constant yields none.
constexpr ElementType kTypes[] = {
    {sps::CHAR, "Char", 1},   {sps::DOUBLE, "Double", 8}, {sps::FLOAT, "Float", 4},
    {sps::LONG, "Long", 4},   {sps::SHORT, "Short", 2},   {sps::UCHAR, "Unsigned char", 1},
    {sps::ULONG, "Unsigned long", 4}, {sps::USHORT, "Unsigned short", 2},
};

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Cuts from the first to the last non-blank: for "  12 " first is 2 and last is 3, so the
    // length is 2 and the result is "12".
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The whole text as a finite real; none for anything else.
std::optional<double> finiteNumber(std::string_view text) {
    const auto s = trimmed(text);
    double d = 0;
    // The text is already trimmed, since from_chars refuses leading blanks. It also refuses a
    // leading '+'. It accepts "inf" and "nan", which the isfinite test then rejects. Trailing junk
    // such as "1.5x" stops the parse before 'x', and the end-pointer check catches that.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

std::optional<ElementType> elementType(int constant) {
    for (const auto& t : kTypes)
        if (t.constant == constant) return t;
    return std::nullopt;
}

std::optional<std::int64_t> totalSize(std::int64_t rows, std::int64_t cols, std::optional<int> type) {
    const auto t = type ? elementType(*type) : std::nullopt;
    if (!t) return std::nullopt;
    // For example, 100 rows by 2048 columns of Float (4 bytes) gives 819200.
    return rows * cols * t->bytes;
}

std::optional<long> parseRate(std::string_view text) {
    const auto s = trimmed(text);
    // The digit-only test rejects a sign or a decimal point up front, so "-5" and "2.5" give none.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    long ms = 0;
    // A digit string too long for long makes from_chars report out of range, and the check below
    // turns that into none.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), ms);
    // A period of 0 would poll without pause.
    if (ec != std::errc() || ptr != s.data() + s.size() || ms < 1) return std::nullopt;
    return ms;
}

std::optional<double> parseCoefficient(std::string_view text) { return finiteNumber(text); }

Calibration parseCalibration(std::string_view key) {
    Calibration c;
    const std::vector<std::string> parts = split(key, ':');
    // Only the first three parts are read. A bad one returns at once, keeping the earlier
    // coefficients: "1:x:3" gives A 1, B 1 (default) and C 0, with ok false.
    for (std::size_t i = 0; i < 3 && i < parts.size(); ++i) {
        const auto v = finiteNumber(parts[i]);
        if (!v) return c;
        c.coeff[i] = *v;
    }
    // Three good parts are needed. "1:2" fills A and B but leaves ok false, and "1:2:3:4" reads
    // three yet fails because of the fourth.
    c.ok = parts.size() == 3;
    return c;
}

SpecScanModel::SpecScanModel(std::string spec, std::string shm, std::optional<std::string> shmenv)
    : spec_(std::move(spec)), shm_(std::move(shm)), shmenv_(std::move(shmenv)),
      scan_(isScanPanel(shm_, shmenv_)) {
    // No type is known yet, so no total size can be computed. The other shown texts start empty.
    shown_.total_size = "?";
}

std::string SpecScanModel::fileShown(const std::string& datafile) {
    return datafile.empty() || datafile == "/dev/null" ? "None" : datafile;
}

std::optional<std::string> SpecScanModel::configure(const SpecScanConfig& c) {
    std::optional<std::string> error;
    // Zero counts as not given, so configure never sets a count back to 0. Repeating the current
    // value leaves its text untouched.
    auto number = [](std::int64_t& value, std::string& text, const std::optional<std::int64_t>& given) {
        if (!given || *given == 0 || *given == value) return;
        value = *given;
        text = std::to_string(value);
    };
    // The stored value and its display can differ: for the file, the given name is stored and
    // fileShown's form is displayed.
    auto words = [](std::string& value, std::string& text, const std::optional<std::string>& given,
                    std::string shownText) {
        if (!given || given->empty() || *given == value) return;
        value = *given;
        text = std::move(shownText);
    };
    if (c.current_scan) words(current_scan_, shown_.current_scan, c.current_scan, *c.current_scan);
    number(row_, shown_.row, c.row);
    number(col_, shown_.col, c.col);
    number(nopts_, shown_.nopts, c.nopts);
    if (c.filename) words(filename_, shown_.filename, c.filename, fileShown(*c.filename));
    // A rate of 0 or less leaves the period unchanged.
    if (c.rate && *c.rate > 0) rate_ = long(*c.rate);
    if (c.type) {
        if (const auto t = elementType(*c.type)) {
            type_ = *c.type;
            shown_.type = t->name;
        } else if (*c.type != unknownType_) {
            // A body tells its panel the type at every redraw: one box per unknown constant.
            unknownType_ = *c.type;
            error = "Unknown type of data";
        }
    }
    if (c.state) state_ = *c.state;
    if (c.calibration) use_calibration_ = *c.calibration;
    if (c.calibration_coeff) coeff_ = *c.calibration_coeff;
    // Recomputed on every call, so rows, columns or type given in any order keep it consistent.
    const auto total = totalSize(row_, col_, type_);
    shown_.total_size = total ? std::to_string(*total) : "?";
    return error;
}

std::optional<Value> SpecScanModel::cget(std::string_view option) const {
    if (option == "online") return Value(online_ ? "online" : "offline");
    if (option == "row") return Value(row_);
    if (option == "col") return Value(col_);
    if (option == "type") return Value(shown_.type);
    if (option == "state") return Value(state_);
    if (option == "calibration") return Value(use_calibration_ ? 1 : 0);
    if (option == "calibration_coeff") return Value(RealArray(coeff_.begin(), coeff_.end()));
    if (option == "rate") return Value(std::int64_t(rate_));
    // The scan-only options answer none on the array panel.
    if (scan_) {
        if (option == "current_scan") return Value(current_scan_);
        if (option == "nopts") return Value(nopts_);
        if (option == "filename") return Value(shown_.filename);
    }
    return std::nullopt;
}

void SpecScanModel::setOnline(bool on) {
    online_ = on;
    state_ = on ? "On line" : "Off line";
}

}  // namespace quarvel
