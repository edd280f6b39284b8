/*
 * Ties a C++ object to a global Tcl variable. The constructor names and sets it, value and
 * set_value go through the interpreter, and the destructor untraces and unsets it. A write trace
 * is installed on the first on_write call, and it routes Tcl writes to trace(), which runs the
 * stored function through the interpreter's guarded path.
 */
#include "tk/Var.hpp"

#include <tcl.h>

namespace quarvel::tk {

namespace {
// Trace and untrace must pass the same flags, procedure and client data, or Tcl_UntraceVar2 finds
// no trace to remove.
constexpr int kTraceFlags = TCL_TRACE_WRITES | TCL_GLOBAL_ONLY;
}

VarBase::VarBase(Interp& interp, const Obj& initial)
    : interp_(interp.ref()), name_(interp.unique_name("var")) {
  interp.setvar(name_, initial);
}

VarBase::~VarBase() {
  Interp* in = interp_.get();
  // An empty interpreter reference means the interpreter is gone, and the variable is gone with
  // it.
  if (!in) return;
  if (traced_) Tcl_UntraceVar2(in->raw(), name_.c_str(), nullptr, kTraceFlags, &VarBase::trace, this);
  Tcl_UnsetVar2(in->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

Obj VarBase::value() const { return interp_->getvar_if(name_).value_or(Obj("")); }

void VarBase::set_value(const Obj& value) { interp_->setvar(name_, value); }

void VarBase::on_write(std::function<void()> fn) {
  on_write_ = std::move(fn);
  // Later calls only swap the function, because the one installed trace reads on_write_ each time
  // it fires.
  if (!traced_) {
    Interp& in = *interp_;
    in.check_thread();
    if (Tcl_TraceVar2(in.raw(), name_.c_str(), nullptr, kTraceFlags, &VarBase::trace, this) != TCL_OK)
      throw TclError("cannot trace variable " + name_, "");
    traced_ = true;
  }
}

char* VarBase::trace(void* data, Tcl_Interp*, const char*, const char*, int) {
  auto* self = static_cast<VarBase*>(data);
  if (Interp* in = self->interp_.get(); in && self->on_write_) {
    std::function<void()> fn = self->on_write_;  // survives an on_write() from inside
    in->guarded(fn);
  }
  // Returning null tells Tcl that the trace raised no error, so the write stands.
  return nullptr;
}

}  // namespace quarvel::tk
