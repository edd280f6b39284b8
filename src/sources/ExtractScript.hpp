#pragma once
// Runs a user's extraction script as a child process: every argument is one word of the
// argument vector (no command shell), and the caller waits for it to end.
#include <functional>
#include <string>
#include <vector>

#include "process/RunProgram.hpp"

namespace quarvel {

// The script and its arguments joined by blanks, as printed and as shown in the error box.
std::string commandLine(const std::string& script, const std::vector<std::string>& args);

struct ScriptResult {
    int status = 0;             // exit status; 127 when the program could not be started
    std::string commandline;
    bool ok() const { return status == 0; }
    std::string error() const { return "Error executing cmd: " + commandline; }
};

// Prints the command line on standard output, then runs and waits. `idle` is called while
// waiting so a GUI can keep its window drawn.
ScriptResult runExtractScript(const std::string& script, const std::vector<std::string>& args,
                              const std::function<void()>& idle = {});

}  // namespace quarvel
