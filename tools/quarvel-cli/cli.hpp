// Shared plumbing of quarvel-cli: the subcommand registry, argument parsing and the one
// error type that becomes "quarvel-cli: <message>" on standard error with exit status 2.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// Bad input (a file, a label, an option): one line on stderr, exit 2.
struct InputError : std::runtime_error {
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

}  // namespace cli
