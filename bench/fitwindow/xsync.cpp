/*
 * Blocks until the X server has handled all pending display requests.
 */
#include "xsync.hpp"

#include <tk.h>

void wait_for_x_server(Tcl_Interp* interp) { XSync(Tk_Display(Tk_MainWindow(interp)), False); }
