#pragma once
// A plotted array held in a BLT vector and filled through BLT's C vector API: whole arrays in one
// call, live points appended without touching the values already there. Elements bound to the
// vector redraw at the next idle time.

#include <span>
#include <string>

#include "graph/CurveSet.hpp"
#include "tk/Interp.hpp"

namespace quarvel::graph {

class BltColumn final : public Column {
public:
    explicit BltColumn(tk::Interp& interp);
    ~BltColumn() override;
    BltColumn(const BltColumn&) = delete;
    BltColumn& operator=(const BltColumn&) = delete;

    const std::string& name() const { return name_; }
    tk::Obj tcl_word() const { return name_; }

    void assign(std::span<const double> values) override;
    void append(std::span<const double> values) override;
    std::span<const double> values() const override;

private:
    tk::InterpRef interp_;
    std::string name_;
    void* vec_ = nullptr;  // Blt_Vector*
};

// Makes BLT's commands available in the interpreter (once).
void loadBlt(tk::Interp& interp);

}  // namespace quarvel::graph
