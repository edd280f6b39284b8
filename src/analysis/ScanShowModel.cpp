/*
 * Builds the viewers' texts from copied scan values: titles that fall back to a fixed wording
 * unless both parts are given, motor lines paired by position with their names, and data columns
 * looked up by name. Numbers go through realText, and lines are joined into one string so a view
 * needs a single insert.
 */
#include "analysis/ScanShowModel.hpp"

#include <algorithm>

namespace quarvel {

std::string headerTitle(const OptText& file, const OptText& scan) {
    if (file && scan) return "Header of scan " + *scan + " in " + *file;
    return "Header file scan";
}

std::string motorTitle(const OptText& who, const OptText& scan) {
    if (who && scan) return "Motor positions in scan \n" + *scan + " in " + *who;
    return "Motor position";
}

std::string dataTitle(const OptText& who, const OptText& scan) {
    if (who && scan) return "Data of scan " + *scan + " in " + *who;
    return "Data";
}

// With no names, each value becomes its own line; with names, a count mismatch (say 3 names for 4
// values) gives none rather than pairing only some of them.
std::optional<TextList> motorLines(const RealArray& values, const std::optional<TextList>& names) {
    TextList lines;
    lines.reserve(values.size());
    if (!names) {
        for (double v : values) lines.push_back(realText(v));
        return lines;
    }
    if (names->size() != values.size()) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) lines.push_back((*names)[i] + " : \t" + realText(values[i]));
    return lines;
}

std::string joinLines(const TextList& lines) {
    std::string out;
    std::size_t size = 0;
    // One separator is counted per line, one more than the join uses, so the reserve is never
    // short.
    for (const auto& l : lines) size += l.size() + 1;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::optional<std::size_t> ScanShowData::index(const std::string& name) const {
    auto it = std::find(label_.begin(), label_.end(), name);
    if (it == label_.end()) return std::nullopt;
    return std::size_t(it - label_.begin());
}

OptText ScanShowData::choose(const OptText& show) const {
    // The empty-label check comes first, so with no names even a given `show` yields none.
    if (label_.empty()) return std::nullopt;
    if (!show) return label_.front();
    if (!index(*show)) return std::nullopt;
    return show;
}

std::string ScanShowData::text(const std::string& name) const {
    auto i = index(name);
    // A name found in label_ but beyond the end of data_ (names outnumbering columns) gives the
    // empty text, just as an unknown name does.
    if (!i || *i >= data_.size()) return {};
    std::string out;
    const RealArray& column = data_[*i];
    // Twelve characters per value only sizes the reserve; longer numbers still fit.
    out.reserve(column.size() * 12);
    for (std::size_t k = 0; k < column.size(); ++k) {
        if (k) out += '\n';
        out += realText(column[k]);
    }
    return out;
}

TextList ScanShowData::toview(const OptText& xselection, const TextList& yselection) {
    TextList names;
    if (xselection) names.push_back(*xselection);
    names.insert(names.end(), yselection.begin(), yselection.end());
    return names;
}

}  // namespace quarvel
