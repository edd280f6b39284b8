/*
 * Sends each printed line to the innermost live CaptureOutput, or else to standard output,
 * flushing so the line appears at once.
 */
#include "events/Console.hpp"

#include <cstdio>

namespace quarvel {
namespace {
CaptureOutput* activeCapture = nullptr;
}

CaptureOutput::CaptureOutput() : outer_(activeCapture) { activeCapture = this; }
// Restores the enclosing capture, so captures must end in reverse order of creation.
CaptureOutput::~CaptureOutput() { activeCapture = outer_; }

void printLine(std::string_view line) {
    if (activeCapture) {
        activeCapture->text_.append(line);
        activeCapture->text_ += '\n';
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace quarvel
