#pragma once
// Shared by the print tests: running a modal print dialog from a test, fake printing programs
// first on PATH that record their argument vectors, and a page rendered by Ghostscript.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/tempfiles.hpp"
#include "print/PrintDlg.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel::print::testing {

using namespace std::chrono_literals;

class PrintFixture : public tk::testing::TkFixture {
protected:
    testutil::TempDir dir;
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::optional<std::string> oldTmp = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;

    // Temporary files of the print go to tmp(), so a test sees what is left behind.
    void SetUp() override {
        TkFixture::SetUp();
        std::filesystem::create_directories(tmp());
        ::setenv("TMPDIR", tmp().c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        if (oldTmp) ::setenv("TMPDIR", oldTmp->c_str(), 1);
        else ::unsetenv("TMPDIR");
        TkFixture::TearDown();
    }
    std::filesystem::path tmp() const { return dir.path() / "tmp"; }

    // Runs `act` on the record's print dialog once it is on screen, while `run` opens it
    // modally; a dialog `act` left open is dismissed after a while, so a test never hangs.
    void withDialog(PrintConfig& c, const std::function<void(PrintDlg&)>& act, const std::function<void()>& run) {
        bool acted = false;
        std::vector<tk::Timer> timers;
        timers.reserve(1000);
        std::function<void()> step = [&] {
            PrintDlg* d = c.prndlg;
            if (!acted && d && d->exists() && interp().call("winfo", "viewable", *d).str() == "1") {
                acted = true;
                act(*d);
            } else if (acted && d && timers.size() > 900) {
                d->cancel();
            }
            if (timers.size() < timers.capacity() && (!acted || c.prndlg))
                timers.push_back(interp().after(20ms, [&] { step(); }));
        };
        timers.push_back(interp().after(20ms, [&] { step(); }));
        run();
        EXPECT_TRUE(acted);
    }

    // Puts shell scripts named after `programs` first on PATH. Each appends its name and its
    // arguments, one per line, then "--", to the log, and exits with the given status.
    std::filesystem::path fakePrograms(const std::vector<std::pair<std::string, int>>& programs) {
        const auto bin = dir.path() / "bin";
        std::filesystem::create_directories(bin);
        for (const auto& [name, status] : programs) {
            const auto p = bin / name;
            std::ofstream(p) << "#!/bin/sh\n{ echo \"" << name << "\"; for a in \"$@\"; do echo \"$a\"; done; echo --; } >> '"
                             << log().string() << "'\nexit " << status << "\n";
            ::chmod(p.c_str(), 0755);
        }
        ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
        return bin;
    }
    std::filesystem::path log() const { return dir.path() / "programs.log"; }
    // The recorded runs: each an argument vector, the program's name first.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> r;
        std::ifstream in(log());
        std::vector<std::string> cur;
        for (std::string line; std::getline(in, line);) {
            if (line == "--") {
                r.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(line);
            }
        }
        return r;
    }
};

}  // namespace quarvel::print::testing
