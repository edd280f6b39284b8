/*
 * Backs a plot column with a BLT vector created in the Tcl interpreter under ::quarvel::vec,
 * loading the BLT package on first use. assign replaces the whole contents, append grows the
 * vector and writes only the new points after the old ones, and values reads BLT's own storage
 * without copying.
 */
#include "graph/BltColumn.hpp"

#include <tcl.h>
// Only Tcl and BLT's vector API here: blt.h redefines some Tk names.
#include <bltVector.h>

#include <climits>
#include <stdexcept>

namespace quarvel::graph {

namespace {
Blt_Vector* vec(void* p) { return static_cast<Blt_Vector*>(p); }

// BLT takes lengths and counts as int, so anything above INT_MAX throws length_error instead of
// wrapping to a negative count.
int checkedLength(std::size_t n) {
    if (n > std::size_t(INT_MAX)) throw std::length_error("too many points for one curve");
    return int(n);
}
}  // namespace

// The ::blt::graph check makes repeated calls cheap: the package and the vector namespace are set
// up only while that command is absent.
void loadBlt(tk::Interp& interp) {
    if (interp.call("info", "commands", "::blt::graph").str().empty()) {
        interp.call("package", "require", "BLT");
        interp.eval_trusted("namespace eval ::quarvel::vec {}");
    }
}

BltColumn::BltColumn(tk::Interp& interp) : interp_(interp.ref()) {
    loadBlt(interp);
    // The interpreter's serial number keeps each vector name distinct.
    name_ = "::quarvel::vec::v" + std::to_string(interp.next_serial());
    Blt_Vector* v = nullptr;
    if (Blt_CreateVector(interp.raw(), name_.data(), 0, &v) != TCL_OK)
        throw tk::TclError(Tcl_GetStringResult(interp.raw()), "");
    vec_ = v;
}

// The vector is deleted only while interp_ still yields an interpreter and creation stored a
// vector.
BltColumn::~BltColumn() {
    if (tk::Interp* live = interp_.get(); live && vec_) Blt_DeleteVectorByName(live->raw(), name_.data());
}

void BltColumn::assign(std::span<const double> values) {
    if (values.empty()) {
        Blt_ResizeVector(vec(vec_), 0);
        return;
    }
    // Values are copied by BLT, so the caller's span need not outlive the call.
    const int n = checkedLength(values.size());
    // TCL_VOLATILE: BLT copies the values.
    if (Blt_ResetVector(vec(vec_), const_cast<double*>(values.data()), n, n, TCL_VOLATILE) != TCL_OK)
        throw std::bad_alloc();
}

void BltColumn::append(std::span<const double> values) {
    if (values.empty()) return;
    Blt_Vector* v = vec(vec_);
    // The old count is read before resizing, and valueArr only after it, since the resize may move
    // the storage.
    const int old = v->numValues;
    if (Blt_ResizeVector(v, checkedLength(std::size_t(old) + values.size())) != TCL_OK) throw std::bad_alloc();
    std::copy(values.begin(), values.end(), v->valueArr + old);
}

// The span points into BLT's storage and stays valid only until the vector is next resized or
// reset.
std::span<const double> BltColumn::values() const {
    const Blt_Vector* v = vec(vec_);
    return {v->valueArr, std::size_t(v->numValues)};
}

}  // namespace quarvel::graph
