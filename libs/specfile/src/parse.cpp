// Parsing of one scan's text, and the small text helpers of the reader.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>

#include "internal.hpp"

namespace specfile::detail {

namespace {
// Converted tokens that are not numbers become this NaN, and so do rows and positions that have no
// value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Caps the column count taken from `#N` when the scan has no `#L` and no data line. A larger count
// gives zero columns, and parse_scan adds a warning.
constexpr long kBareColumns = 4096;  // columns of a scan known from `#N` alone
// After a parse, the thread-local scratch is freed if its capacity is over this many doubles
// (1,048,576, or 8 MiB). The candidate array is freed if it holds over a quarter of that count.
constexpr std::size_t kKeptScratch = std::size_t{1} << 20;  // values of the parse's scratch kept between scans

// Counts the runs of non-blank characters; for example "  1 2\t3 " gives 3.
std::size_t count_tokens(std::string_view s) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i == s.size()) break;
        ++n;
        while (i < s.size() && !is_blank(s[i])) ++i;
    }
    return n;
}

// Calls f(token) for each blank-separated token.
template <class F>
void for_tokens(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i == s.size()) break;
        std::size_t b = i;
        while (i < s.size() && !is_blank(s[i])) ++i;
        f(s.substr(b, i - b));
    }
}

// One non-empty line that may be data, held until the scan's shape is known. Its converted values
// are scratch[first, first + count).
struct Candidate {
    std::size_t line_no;
    std::string_view text;
    std::size_t count;
    bool before_header;  // met before the first `#L`/`#N`
    bool terminated;
    bool any = false;     // one of its tokens is a number
    std::size_t first = 0;  // its values in the parse's scratch array (none for a line with '#')
};

std::string line_ref(std::size_t line_no) { return "line " + std::to_string(line_no) + " of the scan"; }

}  // namespace

// Example: "a\r\nb" gives "a" (terminated, pos 3), then "b" (not terminated, pos 4), then false. A
// CR that is the text's last byte counts as a full line end.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line, bool& terminated) {
    if (pos >= text.size()) return false;
    std::size_t end = pos;
    while (end < text.size() && !is_eol(text[end])) ++end;
    line = text.substr(pos, end - pos);
    terminated = end < text.size();
    pos = end;
    // A CRLF is one line end, so it is skipped as two bytes.
    if (terminated) pos += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    return true;
}

// Blanks are skipped first. The digit loop stops once v passes INT_MAX, so the long long can't
// overflow. "12 x" gives 12, while "12a", "" and "2147483648" give none.
std::optional<int> scan_number(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && is_blank(t[i])) ++i;
    const std::size_t b = i;
    long long v = 0;
    while (i < t.size() && is_digit(t[i]) && v <= std::numeric_limits<int>::max()) v = v * 10 + (t[i++] - '0');
    if (i == b || v > std::numeric_limits<int>::max() || (i < t.size() && !is_blank(t[i]))) return std::nullopt;
    return static_cast<int>(v);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

namespace {
// Calls f(field) for the fields of `s` split at runs of two or more blanks or at tabs.
template <class F>
void for_wide(std::string_view s, F&& f) {
    // Trimming first keeps leading and trailing blanks from making empty fields. For example, "a b
    // c\td" gives "a b", "c" and "d": a single space stays inside a field.
    s = trim(s);
    if (s.empty()) return;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        if (!is_blank(s[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        bool tab = false;
        for (; j < s.size() && is_blank(s[j]); ++j)
            if (s[j] == '\t') tab = true;
        // The field ends only at a run of two or more blanks, or at a run that holds a tab.
        if (tab || j - i >= 2) {
            f(s.substr(start, i - start));
            start = j;
        }
        i = j;
    }
    // The last field is always passed on. Only an empty or all-blank input gives no fields.
    f(s.substr(start));
}

std::size_t wide_count(std::string_view s) {
    std::size_t n = 0;
    for_wide(s, [&](std::string_view) { ++n; });
    return n;
}
}  // namespace

std::vector<std::string> split_wide(std::string_view s) {
    std::vector<std::string> out;
    for_wide(s, [&](std::string_view field) { out.emplace_back(field); });
    return out;
}

std::vector<std::string> split_blanks(std::string_view s) {
    std::vector<std::string> out;
    for_tokens(s, [&](std::string_view t) { out.emplace_back(t); });
    return out;
}

// from_chars takes no leading '+', so it is removed first. The token must be used up whole, so
// "1.5x" fails.
double to_number(std::string_view t, bool& ok) {
    ok = false;
    if (t.empty()) return kNaN;
    if (t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars leaves v unchanged when out of range, so strtod is run again on a copy to get the
    // signed infinity or zero.
    if (ptr == t.data() + t.size() && (ec == std::errc() || ec == std::errc::result_out_of_range)) {
        if (ec == std::errc::result_out_of_range) {
            // Out of range: infinity or zero with the sign of the text, as strtod gives.
            v = std::strtod(std::string(t).c_str(), nullptr);
        }
        ok = true;
        return v;
    }
    // These placeholders count as numbers (ok is true) with the value NaN, so a line made only of
    // them still counts as data.
    if (t == "None" || t == "none" || t == "NULL") {
        ok = true;
        return kNaN;
    }
    return kNaN;
}

// Accepts "@A", "@A1 ..." and "@A 1 2", but not "@AB".
bool mca_start(std::string_view line) {
    return line.size() >= 2 && line[0] == '@' && line[1] == 'A' &&
           (line.size() == 2 || is_digit(line[2]) || is_blank(line[2]));
}

// Trailing blanks after the backslash don't matter.
bool continued_record(std::string_view line) {
    const std::string_view t = trim(line);
    return !t.empty() && t.back() == '\\';
}

// Once one token converts, the later tokens are walked but not converted.
bool any_number(std::string_view t) {
    bool any = false;
    for_tokens(t, [&](std::string_view tok) {
        bool ok = false;
        if (!any) to_number(tok, ok);
        any = any || ok;
    });
    return any;
}

// The key must be exactly `#L` or `#N`, followed by a blank or the end, so "#LABEL" is not read.
// The caller has already checked the '#'. Later `#L`/`#N` lines still return true but change
// nothing.
bool Layout::read(std::string_view line) {
    if (line.size() < 2 || (line.size() > 2 && !is_blank(line[2]))) return false;
    if (line[1] == 'L') {
        if (!has_l) {
            labels = after_key(line);
            wide = wide_count(labels);
            blanks = count_tokens(labels);
        }
        has_l = true;
        return true;
    }
    if (line[1] != 'N') return false;
    if (!has_n) {
        std::size_t k = 0;
        for_tokens(after_key(line), [&](std::string_view token) {
            bool ok = false;
            const double v = k < 2 ? to_number(token, ok) : 0;
            // Only the first two tokens count, and only values in [1, 1e6), truncated. "#N 3 2"
            // gives n_cols 3 and n_sets 2, while "#N 0" leaves n_cols at -1.
            if (ok && v >= 1 && v < 1e6) (k == 0 ? n_cols : n_sets) = static_cast<long>(v);
            ++k;
        });
    }
    has_n = true;
    return true;
}

// In stream mode, "#N 2 3" with one run of 6 values × 2 lines and one of 3 values × 1 line gives
// 15 values. That makes 7 rows of 2; the 15th value is dropped by parse_scan with a warning. An
// open last line is not counted here.
Shape data_shape(const Layout& layout, const std::vector<CountRun>& runs, std::optional<std::size_t> open) {
    Shape shape;
    if (layout.n_sets > 1 && layout.n_cols >= 1) {
        // Points wrapped over lines, or several points per line: one stream of values.
        shape.columns = static_cast<std::size_t>(layout.n_cols);
        std::size_t values = 0;
        for (const auto& r : runs) values += r.values * r.lines;
        shape.rows = values / shape.columns;
        return shape;
    }
    if (!runs.empty()) {
        // The value count most lines agree on; ties go to a count the labels or #N confirm,
        // then to the count met first.
        auto score = [&](const CountRun& r) {
            // Tuples compare in order: line count, then the hint (wide-label match 4, blank-label
            // match 2, `#N` match 1), then the earlier run. For example, runs of 3 and 4 values
            // with 5 lines each, plus 4 wide labels, pick 4.
            int hint = (r.values == layout.wide ? 4 : 0) + (r.values == layout.blanks ? 2 : 0) +
                       (layout.n_cols > 0 && r.values == static_cast<std::size_t>(layout.n_cols) ? 1 : 0);
            return std::tuple(r.lines, hint, -static_cast<long>(r.first));
        };
        const CountRun* best = &runs.front();
        for (const auto& r : runs)
            if (score(r) > score(*best)) best = &r;
        shape.columns = best->values;
    } else if (open) {
        shape.columns = *open;
    } else if (layout.has_l) {
        // With labels alone the wide count is used, unless `#N` agrees with the blank count but
        // not the wide one. "#L a b  c" with "#N 3" gives 3, not 2.
        shape.columns = (layout.n_cols > 0 && layout.wide != static_cast<std::size_t>(layout.n_cols) &&
                         layout.blanks == static_cast<std::size_t>(layout.n_cols))
                            ? layout.blanks
                            : layout.wide;
    } else if (layout.n_cols > 0 && layout.n_cols <= kBareColumns) {
        // Column names made up from a count alone: a short line must not make a million.
        shape.columns = static_cast<std::size_t>(layout.n_cols);
    }
    // Rows are the complete lines whose count matches. The open last line adds one row when its
    // count also matches.
    for (const auto& r : runs)
        if (r.values == shape.columns) shape.rows += r.lines;
    if (open && *open == shape.columns) ++shape.rows;
    return shape;
}

// Skips the key word (the first run of non-blanks), then trims. "#S 12  ascan" gives "12  ascan".
std::string_view after_key(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && !is_blank(line[i])) ++i;
    return trim(line.substr(i));
}

// The '#' of the key is optional, and an empty key returns every line. This is a prefix match that
// needs at least one more character: key "S" matches "#S 1" and "#SX", but not "#S".
std::vector<std::string> filter_key(const std::vector<std::string>& lines, std::string_view key) {
    if (!key.empty() && key.front() == '#') key.remove_prefix(1);
    if (key.empty()) return lines;
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.size() > key.size() && l[0] == '#' && std::string_view(l).substr(1, key.size()) == key)
            out.push_back(l);
    return out;
}

std::vector<std::string> motor_names(const std::vector<MotorLine>& names) {
    std::vector<MotorLine> sorted = names;
    // A stable sort keeps lines with the same number in file order.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.number < b.number; });
    std::vector<std::string> out;
    for (const auto& l : sorted)
        for (auto& n : split_wide(l.text)) out.push_back(std::move(n));
    return out;
}

// Each `#O` line, in number order, is paired with the first `#P` line of its number. The names are
// split wide unless the value count differs and the blank split matches it: "Two Theta  Chi" with
// 3 values gives "Two", "Theta" and "Chi".
std::vector<std::pair<std::string, double>> motor_positions(const std::vector<MotorLine>& names,
                                                            const std::vector<MotorLine>& positions,
                                                            std::vector<int>* dropped) {
    std::vector<MotorLine> sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.number < b.number; });
    std::vector<std::pair<std::string, double>> out;
    for (const auto& l : sorted) {
        auto wide = split_wide(l.text);
        const MotorLine* p = nullptr;
        for (const auto& q : positions)
            if (q.number == l.number) {
                p = &q;
                break;
            }
        std::vector<double> values;
        if (p)
            for_tokens(p->text, [&](std::string_view t) {
                // to_number always sets ok; a token that is not a number is kept as NaN so later
                // values stay in position.
                bool ok;
                values.push_back(to_number(t, ok));
            });
        const std::vector<std::string>* use = &wide;
        std::vector<std::string> blanks;
        if (p && values.size() != wide.size()) {
            blanks = split_blanks(l.text);
            if (blanks.size() == values.size()) use = &blanks;
        }
        // On a count mismatch, or with no `#P` line, the names are still output with NaN. Only a
        // mismatch is reported in `dropped`.
        const bool match = p && values.size() == use->size();
        if (p && !match && dropped) dropped->push_back(l.number);
        for (std::size_t i = 0; i < use->size(); ++i) out.emplace_back((*use)[i], match ? values[i] : kNaN);
    }
    return out;
}

std::shared_ptr<const Content> parse_scan(std::string_view text, std::uint64_t offset, bool ends_at_eof,
                                          std::uint64_t max_line) {
    // A single pass sorts lines into header lines, motor lines, MCA records and candidates. Then
    // the candidates are filtered and grouped by value count, data_shape picks the shape, and
    // values are stored column-major with labels and a byte estimate. LineTooLong leaves through
    // this function.
    auto c = std::make_shared<Content>();
    // Each candidate line is split and converted once, its values kept in `scratch` in line
    // order until the scan's shape is known. Both arrays are kept per thread, so that
    // parsing scan after scan reuses their memory; large ones are let go afterwards.
    thread_local std::vector<Candidate> kept_cands;
    thread_local std::vector<double> kept_scratch;
    // Its destructor runs on every exit, including LineTooLong, so large buffers are freed even
    // when the parse fails.
    struct Release {
        ~Release() {
            if (kept_scratch.capacity() > kKeptScratch) std::vector<double>().swap(kept_scratch);
            if (kept_cands.capacity() > kKeptScratch / 4) std::vector<Candidate>().swap(kept_cands);
        }
    } release;
    // Plain references: each use of a thread_local in a shared object costs a lookup.
    std::vector<Candidate>& cands = kept_cands;
    std::vector<double>& scratch = kept_scratch;
    // clear keeps the capacity, so the next scan reuses the memory.
    cands.clear();
    scratch.clear();
    Layout layout;

    bool in_record = false;
    Content::Record record{0, 0};
    bool record_terminated = true;

    std::size_t pos = 0, line_no = 0;
    std::string_view line;
    bool terminated;
    // line_off is the file offset where the current line starts: the increment computes it from
    // pos before next_line moves pos on.
    for (std::uint64_t line_off = offset; next_line(text, pos, line, terminated); line_off = offset + pos) {
        ++line_no;
        // Checked before anything else, so an overlong line inside an MCA record also throws.
        if (line.size() > max_line) throw LineTooLong{line_no};

        // The record's length runs to the end of this line, without its line end; offsets are file
        // offsets.
        if (in_record) {  // continuation of an MCA record
            record.length = line_off + line.size() - record.offset;
            record_terminated = terminated;
            if (!continued_record(line)) {
                in_record = false;
                c->mca.push_back(record);
            }
            continue;
        }
        if (line.empty()) continue;
        if (line[0] == '#') {
            c->header.emplace_back(line);
            // Lines like "#O12 a b" are motor lines numbered 12. A bare "#O", or one not followed
            // by a digit, stays a plain header line.
            if (!layout.read(line) && line.size() >= 3 && (line[1] == 'O' || line[1] == 'P') && is_digit(line[2])) {
                int num = 0;
                std::from_chars(line.data() + 2, line.data() + line.size(), num);
                MotorLine ml{num, std::string(after_key(line))};
                (line[1] == 'O' ? c->own_motors : c->positions).push_back(std::move(ml));
            }
            continue;
        }
        if (line[0] == '@') {
            if (mca_start(line)) {
                record = {line_off, line.size()};
                record_terminated = terminated;
                if (continued_record(line)) in_record = true;
                else c->mca.push_back(record);
            }
            continue;  // other '@' lines (a calibration change) are not data
        }
        // Lines of blanks only are skipped here, since line.empty() let them through.
        std::string_view t = trim(line);
        if (t.empty()) continue;
        // before_header is fixed now, because `#L`/`#N` may come later. first is the line's start
        // in scratch.
        Candidate cd{line_no, t, 0, !layout.known(), terminated, false, scratch.size()};
        // Lines holding '#' are only counted, never converted; the filter below drops them.
        if (t.find('#') == std::string_view::npos) {
            const char* p = t.data();
            const char* const end = p + t.size();
            while (p < end) {
                while (p < end && is_blank(*p)) ++p;
                if (p == end) break;
                const char* b = p;
                while (p < end && !is_blank(*p)) ++p;
                // The common case, a plain number, straight; to_number for the others.
                double v;
                // from_chars handles plain numbers. to_number takes over for '+', placeholders and
                // out-of-range tokens; a failed token still pushes NaN.
                const auto [stop, ec] = std::from_chars(b, p, v);
                bool ok = stop == p && ec == std::errc();
                if (!ok) v = to_number(std::string_view(b, std::size_t(p - b)), ok);
                scratch.push_back(v);
                cd.any = cd.any || ok;
            }
            cd.count = scratch.size() - cd.first;
        } else {
            cd.count = count_tokens(t);  // left out below
        }
        cands.push_back(cd);
    }
    // Only the text's last line can lack a line end. ends_at_eof with an unterminated last line
    // means the file may still be growing.
    if (in_record) {
        // A record still continued at the end: keep it unless the file is still being written.
        if (!(ends_at_eof && !record_terminated)) c->mca.push_back(record);
    } else if (ends_at_eof && !record_terminated && !c->mca.empty() &&
               c->mca.back().offset + c->mca.back().length == offset + text.size()) {
        c->mca.pop_back();  // last line of the file, not finished yet
    }

    // Sort out the candidates that are not data.
    // The good ones are moved to the front of `cands`, in order.
    std::size_t kept = 0;
    // The checks run in this order, so each dropped line gets one warning. Compacting in place
    // keeps line order, and each line's `first` still points into scratch.
    for (const auto& cd : cands) {
        if (layout.known() && cd.before_header) {
            c->warnings.push_back(line_ref(cd.line_no) + ": text before the column labels; left out");
            continue;
        }
        if (cd.text.find('#') != std::string_view::npos) {
            c->warnings.push_back(line_ref(cd.line_no) + ": data line broken by a comment; left out");
            continue;
        }
        if (!cd.any) {
            c->warnings.push_back(line_ref(cd.line_no) + ": not a data line; left out");
            continue;
        }
        cands[kept++] = cd;
    }
    cands.resize(kept);
    const std::vector<Candidate>& good = cands;


    std::vector<CountRun> runs;
    std::optional<std::size_t> open;
    // One run per distinct count of complete lines, in the order first met. Its `first` is the
    // line's position in `good`, used for ties.
    for (std::size_t i = 0; i < good.size(); ++i) {
        if (!good[i].terminated) {
            open = good[i].count;
            continue;
        }
        auto run = std::find_if(runs.begin(), runs.end(), [&](const CountRun& r) { return r.values == good[i].count; });
        if (run == runs.end()) runs.push_back({good[i].count, 1, i});
        else ++run->lines;
    }
    const Shape shape = data_shape(layout, runs, open);
    const std::size_t ncols = shape.columns;
    c->rows = shape.rows;
    // UninitAllocator leaves the new slots unset; each one is written below.
    c->values.resize(c->rows * ncols);
    // Values flow as one stream. Value k goes to column k % ncols, row k / ncols: with 3 columns,
    // k = 4 lands in column 1, row 1.
    if (layout.n_sets > 1 && layout.n_cols >= 1) {
        std::size_t k = 0, left = 0;
        for (const auto& cd : good) {
            if (!cd.terminated) continue;
            for (std::size_t i = 0; i < cd.count; ++i, ++k) {
                if (k < c->values.size()) c->values[(k % ncols) * c->rows + k / ncols] = scratch[cd.first + i];
                else ++left;
            }
        }
        if (left)
            c->warnings.push_back(std::to_string(left) + " values after the last complete point; left out");
    } else {
        // This is the case where data_shape gave zero columns because `#N` passed kBareColumns.
        if (good.empty() && !layout.has_l && layout.n_cols > kBareColumns)
            c->warnings.push_back("#N gives " + std::to_string(layout.n_cols) +
                                  " columns, but there are no labels nor data; no columns");
        std::size_t r = 0;
        for (const auto& cd : good) {
            // The r < rows guard keeps writes inside values. An unfinished last line with the
            // matching count is taken, since the shape counted it.
            if (cd.count == ncols && r < c->rows) {
                const double* v = scratch.data() + cd.first;
                for (std::size_t k = 0; k < ncols; ++k) c->values[k * c->rows + r] = v[k];
                ++r;
            } else if (!cd.terminated) {
                c->warnings.push_back(line_ref(cd.line_no) + ": last line not complete yet; left out");
            } else {
                c->warnings.push_back(line_ref(cd.line_no) + ": " + std::to_string(cd.count) +
                                      " values where the scan has " + std::to_string(ncols) +
                                      " columns; left out");
            }
        }
        for (; r < c->rows; ++r)  // none, as the shape counts only the lines read here
            for (std::size_t k = 0; k < ncols; ++k) c->values[k * c->rows + r] = kNaN;
    }
    c->cols = ncols;

    // Labels: the wide split, else the blank split, then names for what is missing.
    auto wide = layout.has_l ? split_wide(layout.labels) : std::vector<std::string>{};
    auto blanks = layout.has_l && wide.size() != ncols ? split_blanks(layout.labels) : std::vector<std::string>{};
    std::vector<std::string>* base = &wide;
    // If the wide split doesn't fit, the blank split is used when it fits exactly. Otherwise it is
    // used when it is short and either the wide split is too long or the blank split is closer.
    // With 4 columns, wide 2 and blanks 3 give blanks; wide 5 and blanks 6 keep wide.
    if (wide.size() != ncols) {
        if (blanks.size() == ncols) base = &blanks;
        else if (blanks.size() < ncols && (wide.size() > ncols || blanks.size() > wide.size())) base = &blanks;
        if (layout.has_l && base->size() != ncols)
            c->warnings.push_back("#L gives " + std::to_string(base->size()) + " labels for " +
                                  std::to_string(ncols) + " columns");
    }
    // Extra labels are cut to the column count.
    base->resize(std::min(base->size(), ncols));
    c->labels = std::move(*base);
    // Missing names are numbered by column from 1: 3 labels for 5 columns add "col4" and "col5".
    for (std::size_t k = c->labels.size(); k < ncols; ++k) c->labels.push_back("col" + std::to_string(k + 1));

    // The estimate counts values, MCA records, header lines and labels. Motor lines and warnings
    // are not counted.
    c->bytes = sizeof(Content) + c->values.size() * sizeof(double) + c->mca.size() * sizeof(Content::Record);
    for (const auto& h : c->header) c->bytes += h.size() + sizeof(std::string);
    for (const auto& l : c->labels) c->bytes += l.size() + sizeof(std::string);
    return c;
}

}  // namespace specfile::detail
