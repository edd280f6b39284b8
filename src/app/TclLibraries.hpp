#pragma once
// Where a packaged installation keeps its own Tcl/Tk script libraries: a directory "tcl" beside
// a packaged executable (its name ending in "exe"), or in the installation prefix. Runs before
// the toolkit starts; an installation without such a directory changes nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quarvel {

struct TclLibraryDirs {
    std::optional<std::string> tcl, tk, tix;
};

// In `tcldir`: the last sub-directory (in name order) beginning with "tcl", the directory
// "tk" + tclVersion when it holds a tclIndex, the last one beginning with "tix".
TclLibraryDirs findTclLibraries(const std::filesystem::path& tcldir, const std::string& tclVersion);

// Sets TCL_LIBRARY, TK_LIBRARY and TIX_LIBRARY for the program at `exe`: from "tcl" beside a
// packaged executable, replacing values in the environment; else from PREFIX/tcl (PREFIX the
// parent of the program's directory), keeping values already set. `setenv` is the C library's
// unless given (tests).
void locateTclLibraries(const std::filesystem::path& exe, const std::string& tclVersion,
                        const std::function<void(const char* name, const std::string& value, bool replace)>& setenv = {});

}  // namespace quarvel
