#pragma once
// Kept apart from the fit headers: X11's macros (Success, None ...) break Eigen's.
struct Tcl_Interp;

// Returns once the X server has carried out every request the interpreter's display sent.
void wait_for_x_server(Tcl_Interp* interp);
