// Stand-ins for outside programs (spoolers, viewers, converters), so tests see exactly which
// argument vectors the code under test passes, and can make a program fail or vanish.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tempfiles.hpp"

namespace testutil {

// While alive, a folder of scripts stands first on this process's PATH, or alone on it with
// `alone` (then no real program is found, and the scripts' bodies must use shell built-ins or
// absolute paths). Every call of a script records its argument vector, runs its body and exits
// with its status. Side effects: changes PATH in this process's environment until destroyed
// (child processes started meanwhile inherit it); not for tests that run threads.
class FakePrograms {
public:
    explicit FakePrograms(bool alone = false);
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // A script `name` that exits with `status` after running `body` (shell lines; "$@" are its
    // arguments, $FAKES the folder).
    void add(const std::string& name, int status = 0, const std::string& body = "");
    // The argument vectors (program name left out) of the calls of `name`, in order.
    std::vector<std::vector<std::string>> calls(const std::string& name) const;
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string oldPath_;
    bool hadPath_ = false;
};

// `text` quoted for a POSIX shell, whatever it holds.
std::string shellQuote(const std::string& text);

}  // namespace testutil
