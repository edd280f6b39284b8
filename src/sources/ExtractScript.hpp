#pragma once
// Runs a user's extraction script as a child process: every argument is one word of the
// argument vector (no command shell), and the caller waits for it to end.
#include <functional>
#include <string>
#include <vector>

namespace quarvel {

// How runProgram starts its child.
struct ProgramOptions {
    bool searchPath = false;  // find words[0] on PATH (a tool), rather than take it as a path
    bool nullInput = false;   // standard input from /dev/null, for tools that must never wait on it
};

// Runs words[0] with words as its argument vector (no command shell) and waits, calling `idle`
// meanwhile so a GUI can keep its window drawn. Results: the exit status; 127 when the program
// could not be started; 128 + the signal when a signal ended it.
int runProgram(const std::vector<std::string>& words, const std::function<void()>& idle = {},
               ProgramOptions options = {});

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
