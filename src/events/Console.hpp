#pragma once
// Lines for standard output (warnings and notices that need no user action) go through here so
// tests can capture them.

#include <string>
#include <string_view>

namespace quarvel {

// Writes `line` and a newline to standard output (or to the active capture) and flushes.
void printLine(std::string_view line);

// While an instance lives, printLine appends to it instead of writing to standard output.
// Captures nest; the innermost one receives the lines. GUI-thread use only.
class CaptureOutput {
public:
    CaptureOutput();
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    friend void printLine(std::string_view);
    std::string text_;
    CaptureOutput* outer_;
};

}  // namespace quarvel
