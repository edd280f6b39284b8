#include "app/Startup.hpp"

#include <tcl.h>
#include <tk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/CommandLine.hpp"
#include "app/Ombrix.hpp"
#include "app/TclLibraries.hpp"
#include "base/Output.hpp"

namespace quarvel {
namespace {

// A console interrupt only writes a byte into a pipe (all a signal handler may safely do);
// the event loop watches the pipe and ends the program from there.
int interruptPipe[2] = {-1, -1};

extern "C" void onInterrupt(int) {
    if (interruptPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(interruptPipe[1], &byte, 1);
    }
}

void installInterruptHandler() {
    if (pipe(interruptPipe) != 0) return;
    for (int fd : interruptPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

bool interrupted = false;
bool inEventLoop = false;

extern "C" void onInterruptReadable(ClientData, int) {
    char buf[16];
    while (read(interruptPipe[0], buf, sizeof buf) > 0) {
    }
    interrupted = true;
    // Before the loop (an error box of the initial file waits for an answer) nothing would
    // end the wait: leave at once, nothing is left unsaved.
    if (!inEventLoop) {
        say("Bye");
        std::_Exit(0);
    }
}

}  // namespace

std::string startupText() {
    return std::string(
               "      __o       Quarvel\n"
               "    _ \\<,_      (") +
           std::string(versionText) +
           ")\n"
           "   (_)/ (_)\n"
           "SPEC scans: plot, analyse, fit.\n"
           "By the Quarvel developers.\n"
           "__________________________\n"
           "\n"
           "Loading...\n"
           "\n";
}

tk::Window showStartupMessage(tk::Interp& interp) {
    tk::Window root = tk::Window::root(interp);
    tk::Window msg(interp, ".startup");
    interp.call("message", msg, "-text", startupText(), "-background", "#eeeecc", "-font",
                tk::list("Courier", 9), "-width", 280, "-justify", "left");
    msg.pack({{"fill", "both"}, {"expand", 1}});
    const auto sw = root.winfo("screenwidth").as_int(), sh = root.winfo("screenheight").as_int();
    const auto x = (sw - 300) / 2, y = (sh - 180) / 2;
    interp.call("wm", "geometry", root,
                "300x180+" + std::to_string(x) + "+" + std::to_string(y));
    interp.update();
    return msg;
}

void readOptionDatabase(tk::Interp& interp) {
    try {
        if (auto file = optionDatabaseFile()) interp.call("option", "readfile", *file);
    } catch (...) {
        // An unreadable or malformed file leaves the toolkit's defaults.
    }
}

int quarvelMain(int argc, char** argv) {
    installInterruptHandler();
    // A file-size limit must fail a write with a box (the old file kept), not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string program = argc > 0 ? argv[0] : "quarvel";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The command line is read before the toolkit starts, so help, version and errors need no
    // display.
    CommandLine cl = parseCommandLine(program, args);
    if (!cl.options) {
        std::fputs(cl.output.c_str(), stdout);
        std::fflush(stdout);
        return cl.status;
    }

    {
        // A packaged installation brings its own Tcl/Tk libraries.
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec && exe.is_absolute()) locateTclLibraries(exe, TCL_VERSION);
    }
    std::unique_ptr<tk::Interp> interp;
    try {
        interp = std::make_unique<tk::Interp>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cannot start the toolkit: %s\n", program.c_str(), e.what());
        return 1;
    }
    readOptionDatabase(*interp);
    int status = 0;
    try {
        tk::Window message = showStartupMessage(*interp);
        if (interruptPipe[0] >= 0)
            Tcl_CreateFileHandler(interruptPipe[0], TCL_READABLE, onInterruptReadable, nullptr);
        Ombrix main(tk::Window::root(*interp));
        main.run(*cl.options);
        message.destroy();

        inEventLoop = true;
        while (!main.exitRequested() && !interrupted && Tk_GetNumMainWindows() > 0)
            Tcl_DoOneEvent(0);
        if (interruptPipe[0] >= 0) Tcl_DeleteFileHandler(interruptPipe[0]);
        if (interrupted) say("Bye");
    } catch (const std::exception& e) {
        // Only start-up itself can get here: errors of user actions are handled where they occur.
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        status = 1;
    }
    return status;
}

}  // namespace quarvel
