#pragma once
// A plotted array held in a BLT vector: whole arrays go in one call, live points are appended
// without touching the values already there. Elements bound to the vector redraw at idle time.

#include <span>
#include <string>

#include "tk/Blt.hpp"
#include "graph/CurveSet.hpp"

namespace quarvel::graph {

class BltColumn final : public Column {
public:
    explicit BltColumn(tk::Interp& interp) : vector_(interp) {}

    const tk::Vector& vector() const { return vector_; }
    tk::Obj tcl_word() const { return vector_.name(); }

    void assign(std::span<const double> values) override { vector_.set(values); }
    void append(std::span<const double> values) override { vector_.append(values); }
    std::span<const double> values() const override { return vector_.view(); }

private:
    tk::Vector vector_;
};

}  // namespace quarvel::graph
