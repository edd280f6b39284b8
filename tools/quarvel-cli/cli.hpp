// Shared plumbing of quarvel-cli: the subcommand registry, argument parsing, the error types
// that become "quarvel-cli COMMAND: <message>" on standard error with their exit status,
// opening of input files, and the text filters every output goes through.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Exit statuses of every command; kStatusHelp describes them for --help.
enum Status : int {
    kOk = 0,
    kUnavailable = 1,  // right input, but the data could not be read or written now
    kBadInput = 2,     // command line, file, label, scan, SPEC version or array
    kFitFailed = 3,
};
extern const char* const kStatusHelp;

// Bad input (a file, a label, an option): one line on stderr, exit 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Right input, but the data could not be read or written now (a busy array, a failed write):
// one line on stderr, exit 1.
struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure with its own exit status (for example 3 for a singular fit).
struct ExitError : std::runtime_error {
    ExitError(int code, const std::string& msg) : std::runtime_error(msg), status(code) {}
    int status;
};

using Handler = std::function<int(std::span<const std::string> args, std::ostream& out)>;

struct Command {
    std::string name;
    std::string summary;  // one line for the list of subcommands
    Handler run;
};

// Each subcommand file registers itself with a static Registrar.
struct Registrar {
    Registrar(std::string name, std::string summary, Handler run);
};
const std::map<std::string, Command>& commands();

// Options of one subcommand: "--name VALUE", "--name=VALUE" or a bare "--flag".
// Words that do not start with "--" are positional. Unknown options are an InputError.
class Args {
public:
    struct Spec {
        std::string name;   // without the leading dashes
        bool takes_value;
    };
    Args(std::span<const std::string> args, std::vector<Spec> specs);

    bool flag(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
    std::string value_or(const std::string& name, const std::string& fallback) const;
    // Strict number parsing of an option's value; the error names the option.
    std::optional<long> integer(const std::string& name) const;
    std::optional<double> real(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> flags_;
    std::vector<std::string> positional_;
};

// Opens `path`, a `what` ("data file", ...), for reading without blocking on a
// FIFO, and reads it whole. Throws InputError naming both when it cannot be opened, is not
// a regular file (a FIFO, a device such as /dev/zero, a directory) or is larger than `limit`
// bytes.
std::string read_input(const std::string& path, const std::string& what, std::size_t limit);
// The same checks for a file that a library then opens by name.
void check_input(const std::string& path, const std::string& what, std::size_t limit);

// A number as every command prints it in text: "%.12g" ("nan" and "inf" as they are).
std::string number_text(double v);

// `text` as valid UTF-8: each byte that does not belong to a valid UTF-8 sequence is read as
// the Latin-1 character of that code (older files write "Temp\xb0C" for "Temp°C").
std::string valid_utf8(std::string_view text);
// valid_utf8, then every control character but tab and line end, C1 controls included,
// written as the text "\u00XX", so that no file can drive the terminal. The result is still
// valid JSON wherever the input was.
std::string terminal_safe(std::string_view text);
// An error message as one line: line ends as blanks, terminal_safe, and at most `limit`
// characters followed by a count of the rest.
std::string error_line(std::string_view message, std::size_t limit = 2000);

// Writes `doc` indented, every string in it (keys too) made valid_utf8 first, so that text
// from any file or segment prints.
void print_json(std::ostream& out, nlohmann::json doc);
void print_json(std::ostream& out, nlohmann::ordered_json doc);

// A stream buffer that passes every complete line through terminal_safe to `target`.
// Side effects: holds the current line until its end, sync() or destruction.
class SafeBuffer : public std::streambuf {
public:
    explicit SafeBuffer(std::streambuf* target) : target_(target) {}
    ~SafeBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void emit_line();
    std::streambuf* target_;
    std::string line_;
    bool failed_ = false;
};

}  // namespace cli
