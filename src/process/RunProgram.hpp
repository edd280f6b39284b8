#pragma once
// Child programs of the application (previewer, spooler, PostScript converters, a user's
// extraction script): started with an argument vector, never through a command shell, so no
// printer, file or scan name is ever interpreted; the caller waits for the end.
// Toolkit-free. Threads: any thread; `idle` runs on the calling thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

// How runProgram starts its child.
struct ProgramOptions {
    bool searchPath = false;  // find words[0] on PATH (a tool), rather than take it as a path
    bool nullInput = false;   // standard input from /dev/null, for tools that must never wait on it
    // When set, the child's standard error is collected here (its first 64 KiB) instead of
    // reaching the terminal; a program that cannot be started leaves the reason here.
    std::string* errors = nullptr;
};

// Runs words[0] with words as its argument vector and waits, calling `idle` meanwhile so a GUI
// can keep its window drawn. Results: the exit status; 127 when the program could not be
// started; 128 + the signal when a signal ended it.
int runProgram(const std::vector<std::string>& words, const std::function<void()>& idle = {},
               ProgramOptions options = {});

// The first executable file `name` in the colon-separated directory list `path` (an empty entry
// is the current directory); `name` itself when it contains a slash. Empty when there is none.
std::optional<std::filesystem::path> findProgram(const std::string& name, const std::string& path);
// The same on this process's PATH.
std::optional<std::filesystem::path> findProgram(const std::string& name);

}  // namespace quarvel
