#pragma once
// Shared by the print tests: running a modal print dialog from a test, with the temporary
// directory of the print in the test's own folder.
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
    std::optional<std::string> oldTmp = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;

    // Temporary files of the print go to tmp(), so a test sees what is left behind.
    void SetUp() override {
        TkFixture::SetUp();
        std::filesystem::create_directories(tmp());
        ::setenv("TMPDIR", tmp().c_str(), 1);
    }
    void TearDown() override {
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

};

}  // namespace quarvel::print::testing
