/*
 * Checks which Tcl, Tk and Tix library folders locateTclLibraries reports for an executable's path
 * and a Tcl version, and whether each environment variable is to replace an existing value. A
 * scratch tree holds a packaged layout (the executable beside a tcl folder), a prefix installation
 * (bin beside tcl) and a folder with no tcl at all. Each report goes through the record callback
 * into a map, so each case is checked by name.
 */
#include "app/TclLibraries.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace quarvel {
namespace {

namespace fs = std::filesystem;

TEST(TclLibraries, PackagedExecutableReplacesPrefixInstallationKeeps) {
    // The process id in the folder name keeps concurrent test runs from sharing one tree.
    const fs::path root = fs::temp_directory_path() / ("quarvel-tcllib-" + std::to_string(getpid()));
    // pkg holds two tix versions, and tix8.4 is the one expected; usr has tcl and tk but no tix.
    for (const char* d : {"pkg/tcl/tcl8.4", "pkg/tcl/tcl8.6", "pkg/tcl/tk8.6", "pkg/tcl/tix8.1", "pkg/tcl/tix8.4",
                          "usr/bin", "usr/tcl/tcl8.6", "usr/tcl/tk8.6", "plain/bin"})
        fs::create_directories(root / d);
    // Only the packaged tk8.6 gets a tclIndex, so usr/tcl/tk8.6 is not taken in the prefix case.
    std::ofstream(root / "pkg/tcl/tk8.6/tclIndex") << "\n";

    struct Set {
        std::string value;
        bool replace;
    };
    std::map<std::string, Set> env;
    // A name reported twice keeps only its last value and flag.
    auto record = [&](const char* n, const std::string& v, bool r) { env[n] = {v, r}; };

    locateTclLibraries(root / "pkg/quarvel.exe", "8.6", record);
    EXPECT_EQ(env["TCL_LIBRARY"].value, (root / "pkg/tcl/tcl8.6").string());
    EXPECT_TRUE(env["TCL_LIBRARY"].replace);
    EXPECT_EQ(env["TK_LIBRARY"].value, (root / "pkg/tcl/tk8.6").string());
    EXPECT_EQ(env["TIX_LIBRARY"].value, (root / "pkg/tcl/tix8.4").string());

    // A prefix installation: set only when absent; tk8.6 without tclIndex is not taken.
    env.clear();
    locateTclLibraries(root / "usr/bin/quarvel", "8.6", record);
    EXPECT_EQ(env["TCL_LIBRARY"].value, (root / "usr/tcl/tcl8.6").string());
    EXPECT_FALSE(env["TCL_LIBRARY"].replace);
    EXPECT_EQ(env.count("TK_LIBRARY"), 0u);

    // No tcl directory: nothing changes.
    env.clear();
    // plain/bin has no tcl folder beside it, so no variable is reported.
    locateTclLibraries(root / "plain/bin/quarvel", "8.6", record);
    EXPECT_TRUE(env.empty());
    fs::remove_all(root);
}

}  // namespace
}  // namespace quarvel
