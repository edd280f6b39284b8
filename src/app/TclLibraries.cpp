/*
 * Finds the Tcl, Tk and Tix script directories under one "tcl" directory and exports them as
 * environment variables before the toolkit starts. locateTclLibraries decides which "tcl"
 * directory applies and whether existing values are overwritten. findTclLibraries scans that
 * directory and reports what it found.
 */
#include "app/TclLibraries.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quarvel {

namespace fs = std::filesystem;

TclLibraryDirs findTclLibraries(const fs::path& tcldir, const std::string& tclVersion) {
    TclLibraryDirs d;
    std::error_code ec;
    std::vector<std::string> names;
    // With the error_code form, an unreadable directory ends the loop with no names instead of
    // throwing, so nothing is set.
    for (const auto& e : fs::directory_iterator(tcldir, ec))
        if (e.is_directory(ec)) names.push_back(e.path().filename().string());
    // Sorting makes the last match in name order win. With tcl8.5 and tcl8.6 both present, d.tcl
    // ends as tcl8.6.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        if (n.rfind("tcl", 0) == 0) d.tcl = (tcldir / n).string();
        if (n.rfind("tix", 0) == 0) d.tix = (tcldir / n).string();
    }
    const fs::path tk = tcldir / ("tk" + tclVersion);
    if (fs::exists(tk / "tclIndex", ec)) d.tk = tk.string();
    return d;
}

void locateTclLibraries(const fs::path& exe, const std::string& tclVersion,
                        const std::function<void(const char*, const std::string&, bool)>& setenv) {
    auto set = setenv ? setenv : [](const char* name, const std::string& value, bool replace) {
        ::setenv(name, value.c_str(), replace ? 1 : 0);
    };
    std::error_code ec;
    const fs::path dir = exe.parent_path();
    const bool packaged = exe.string().ends_with("exe") && fs::is_directory(dir / "tcl", ec);
    const fs::path tcldir = packaged ? dir / "tcl" : dir.parent_path() / "tcl";
    // The prefix layout is checked here; a packaged layout already proved its directory exists in
    // the test above.
    if (!packaged && !fs::is_directory(tcldir, ec)) return;
    const TclLibraryDirs d = findTclLibraries(tcldir, tclVersion);
    if (d.tcl) set("TCL_LIBRARY", *d.tcl, packaged);
    if (d.tk) set("TK_LIBRARY", *d.tk, packaged);
    if (d.tix) set("TIX_LIBRARY", *d.tix, packaged);
}

}  // namespace quarvel
