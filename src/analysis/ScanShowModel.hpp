#pragma once
// What the scan viewers show, without a window: their titles, the motor lines, and the data
// view's column rules. The values are copied in when a viewer opens and never change after.
//
// Texts are built whole so that a view is filled with one text insert, whatever the length of
// the scan (a 10,000-point column is one string of 10,000 lines).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "events/Payload.hpp"

namespace quarvel {

using OptText = std::optional<std::string>;

// "Header of scan <scan> in <file>", or "Header file scan" unless both are given.
std::string headerTitle(const OptText& file, const OptText& scan);
// "Motor positions in scan \n<scan> in <who>" (two lines), or "Motor position" unless both
// are given.
std::string motorTitle(const OptText& who, const OptText& scan);
// "Data of scan <scan> in <who>", or "Data" unless both are given.
std::string dataTitle(const OptText& who, const OptText& scan);

// The motor view's lines: "<name> : \t<value>" per motor, or the bare values without names.
// None when names are given but not as many as values (the view then stays empty).
std::optional<TextList> motorLines(const RealArray& values, const std::optional<TextList>& names);

// The lines joined by line breaks, without a final one.
std::string joinLines(const TextList& lines);

// The data view's values: `data`[i] is column i, named `label`[i]. Names may outnumber the
// data columns (a name without values shows an empty column).
class ScanShowData {
public:
    ScanShowData() = default;
    ScanShowData(ArrayList data, TextList label) : data_(std::move(data)), label_(std::move(label)) {}

    const ArrayList& data() const { return data_; }
    const TextList& label() const { return label_; }

    // Position of the first column of that name; none when no column has it.
    std::optional<std::size_t> index(const std::string& name) const;
    // The column a new data column shows: `show` when it names a column, the first name when
    // `show` is none, none when the name is unknown or there are no names.
    OptText choose(const OptText& show) const;
    // The named column's values, one per line in their shortest exact form ("" for a name
    // without values).
    std::string text(const std::string& name) const;

    // The columns "Show data" opens: the X counter, then the Y counters in selection order.
    static TextList toview(const OptText& xselection, const TextList& yselection);

private:
    ArrayList data_;
    TextList label_;
};

}  // namespace quarvel
