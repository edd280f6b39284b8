/*
 * Puts a folder of generated shell scripts first on PATH while a FakePrograms lives, and puts the
 * old PATH back when it is destroyed. add writes each script so that every run appends its
 * argument count and its arguments to a log named after the script, with each word ended by a NUL
 * byte. The script then runs the body and exits with the given status. calls reads that log back
 * as one argument vector per run.
 */
#include "fake_programs.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace testutil {

std::string shellQuote(const std::string& text) {
    std::string q = "'";
    // Inside single quotes only the quote itself is special, so each one becomes '\'' (close,
    // escaped quote, reopen): it's gives 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

FakePrograms::FakePrograms(bool alone) {
    const char* path = std::getenv("PATH");
    // Kept apart from oldPath_ so the destructor can tell an unset PATH from an empty one and
    // restore whichever it was.
    hadPath_ = path != nullptr;
    if (path) oldPath_ = path;
    // With an empty old PATH only the folder is used, since "dir:" would add an empty entry, which
    // a POSIX shell searches as the current directory.
    const std::string mine = dir_.path().string();
    ::setenv("PATH", (alone || oldPath_.empty() ? mine : mine + ":" + oldPath_).c_str(), 1);
}

FakePrograms::~FakePrograms() {
    if (hadPath_)
        ::setenv("PATH", oldPath_.c_str(), 1);
    else
        ::unsetenv("PATH");
}

void FakePrograms::add(const std::string& name, int status, const std::string& body) {
    const auto script = dir_.path() / name;
    // A script named tool logs to tool.calls in the same folder, so the log goes when the TempDir
    // does.
    const std::string calls = (dir_.path() / (name + ".calls")).string();
    {
        // The inner scope closes and flushes the file before chmod, so the script is complete
        // before anything can run it.
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        // The count comes first because an empty argument leaves an empty word: a run as tool "a
        // b" "" appends 2\0a b\0\0, and a run with no arguments appends 0\0.
        out << "#!/bin/sh\n"
            << "FAKES=" << shellQuote(dir_.path().string()) << "\n"
            << "printf '%s\\0' \"$#\" \"$@\" >> " << shellQuote(calls) << "\n"
            << body << "\n"
            << "exit " << status << "\n";
    }
    ::chmod(script.c_str(), 0755);
}

std::vector<std::vector<std::string>> FakePrograms::calls(const std::string& name) const {
    // A script that never ran has no log; the read gives an empty text and so no calls.
    const std::string text = read_file(dir_.path() / (name + ".calls"));
    std::vector<std::string> words;
    // Splits on NUL. Every word ends with one, so no empty word appears at the end; text without a
    // final NUL is taken to its end.
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\0', at);
        words.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::vector<std::vector<std::string>> result;
    for (std::size_t i = 0; i < words.size();) {
        // Each record starts with its argument count; 2\0a b\0\0 gives the words 2, "a b", "" and
        // so the record {"a b", ""}.
        const std::size_t n = std::stoul(words[i++]);
        // min keeps a record whose count exceeds the remaining words inside the vector; i then
        // passes the end and the loop stops.
        result.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(i),
                            words.begin() + static_cast<std::ptrdiff_t>(std::min(i + n, words.size())));
        i += n;
    }
    return result;
}

}  // namespace testutil
