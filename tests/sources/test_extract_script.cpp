/*
 * runExtractScript runs a script with each argument passed as a separate word, not through a
 * shell. The test script writes one argument per line, so texts with spaces, ";", "$" and
 * backticks can be checked to arrive unchanged. The command line is printed as a single line, and
 * a non-zero exit shows up in status and in error().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "sources/ExtractScript.hpp"
#include "base/Output.hpp"

using namespace quarvel;
namespace fs = std::filesystem;

TEST(ExtractScript, ArgumentsReachTheScriptAsWordsAndFailureIsReported) {
    fs::path dir = fs::temp_directory_path() / ("quarvel-extract-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path script = dir / "dump.sh";
    fs::path out = dir / "args.txt";
    {
        std::ofstream s(script);
        // The script writes each argument to args.txt and exits with status 3 when its second
        // argument is "fail".
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out.string() << "\"\n"
          << "[ \"$2\" = fail ] && exit 3\nexit 0\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    OutputCapture cap;
    std::vector<std::string> args{"/tmp/a file; rm -rf $HOME", "7", "x=`id`:y=Det:m=none"};
    auto r = runExtractScript(script.string(), args);
    EXPECT_TRUE(r.ok());
    // The printed line joins the script path and the arguments with single spaces, without
    // quoting.
    EXPECT_EQ(cap.lines(), std::vector<std::string>{script.string() + " /tmp/a file; rm -rf $HOME 7 x=`id`:y=Det:m=none"});
    std::ifstream in(out);
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) got.push_back(l);
    EXPECT_EQ(got, args);

    auto bad = runExtractScript(script.string(), {"f", "fail"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.error(), "Error executing cmd: " + script.string() + " f fail");
    // A script path that does not exist gives a result that is not ok.
    EXPECT_FALSE(runExtractScript((dir / "missing").string(), {}, [] {}).ok());
    fs::remove_all(dir);
}
