#pragma once
// The command line of the quarvel program, its usage text and version banner, and the choice of
// the option database file. Toolkit-free, so every rule here is testable without a display.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarvel/version.hpp"

namespace quarvel {

// What the program is asked to open and do at start.
struct StartOptions {
    std::optional<std::string> inputfile{};
    long scanno = -1;  // -1: the source manager's choice (the last scan)
    std::optional<std::string> spec{};
    std::optional<std::string> shm{};
    std::optional<std::string> hide_src{};  // any non-empty value hides the source panel
    std::optional<std::string> iconify{};   // any non-empty value iconifies the main window
};

// Outcome of parsing: either start with `options`, or stop at once writing `output` to standard
// output and exiting with `status`.
struct CommandLine {
    std::optional<StartOptions> options;
    int status = 0;
    std::string output;
};

// `program` is the first word of the command line, unchanged; `args` the words after it.
CommandLine parseCommandLine(std::string_view program, std::span<const std::string> args);

// The usage text with the program name filled in, trailing white space removed.
std::string docstring(std::string_view program);
// The usage text, then `msg` on a line of its own when it is not empty.
std::string usageText(std::string_view program, std::string_view msg = {});
// A few lines, the release date among them, ending with "Version:  " and the version.
std::string versionBanner(std::string_view program);

// The option database file to read, as a path relative to the working directory: only when
// ZORVAADM is set, the first existing of "./quarvelDB" + "local", + the system name (when known),
// and "./quarvelDB" itself.
std::optional<std::string> selectOptionDatabase(
    bool zorvaadmSet, const std::optional<std::string>& sysname,
    const std::function<bool(const std::string&)>& isFile);
// The same, from this process's environment, uname and working directory.
std::optional<std::string> optionDatabaseFile();

}  // namespace quarvel
