// quarvel-cli: batch access to what the application computes, one subcommand per task.
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli.hpp"
#include "quarvel/version.hpp"

namespace {

// Writes each registered command with its summary, one per line, then the shared text on exit
// statuses.
void print_usage(std::ostream& out) {
    out << "Usage: quarvel-cli COMMAND [OPTIONS]\n"
           "       quarvel-cli --help | --version\n"
           "Batch access to SPEC data files, fits and shared memory.\n\nCommands:\n";
    for (const auto& [name, cmd] : cli::commands()) out << "  " << name << "\t" << cmd.summary << "\n";
    out << "\n'quarvel-cli COMMAND --help' describes one command.\n\n" << cli::kStatusHelp;
}

}  // namespace

int main(int argc, char** argv) {
    // Text from files and segments reaches the terminal only through the filter, whoever
    // writes it.
    struct Filtered {
        // Members are initialised in declaration order, so `real` captures the stream's own buffer
        // before `safe` wraps it and the constructor swaps it in. The destructor flushes through
        // the filter before restoring the buffer, and `filtered_err` is torn down before
        // `filtered_out`.
        std::ostream& stream;
        std::streambuf* real = stream.rdbuf();
        cli::SafeBuffer safe{real};
        explicit Filtered(std::ostream& s) : stream(s) { stream.rdbuf(&safe); }
        ~Filtered() {
            stream.flush();
            stream.rdbuf(real);
        }
    } filtered_out(std::cout), filtered_err(std::cerr);
    // These are the same global streams, now routed through the filter.
    std::ostream& out = std::cout;
    std::ostream& err = std::cerr;
    // A file-size limit must fail the write (and be reported), not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--version") {
        out << "quarvel-cli " << quarvel::versionText << " (" << quarvel::releaseDate << ")\n";
        return cli::kOk;
    }
    // With no arguments, the usage text is printed to standard error as a failure; an explicit
    // --help prints it to standard output as success.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        print_usage(args.empty() ? err : out);
        return args.empty() ? cli::kBadInput : cli::kOk;
    }
    auto it = cli::commands().find(args[0]);
    if (it == cli::commands().end()) {
        // The unknown name is user text, so it goes through error_line like every other message.
        err << "quarvel-cli: unknown command '" << cli::error_line(args[0]) << "' (see quarvel-cli --help)\n";
        return cli::kBadInput;
    }
    const std::string prefix = "quarvel-cli " + args[0] + ": ";
    // Standard output is flushed before the message so that earlier output appears ahead of it.
    const auto fail = [&](int status, const std::string& message) {
        out.flush();
        err << cli::error_line(message) << "\n";
        return status;
    };
    try {
        const int status = it->second.run(std::span<const std::string>(args).subspan(1), out);
        out.flush();
        // A write that failed during the command, such as one blocked by a file-size limit, leaves
        // std::cout in a failed state; this is reported as unavailable instead of returning the
        // command's own status.
        if (!std::cout) return fail(cli::kUnavailable, prefix + "cannot write the output");
        return status;
    } catch (const cli::ExitError& e) {
        return fail(e.status, e.what());
    } catch (const cli::Unavailable& e) {
        return fail(cli::kUnavailable, prefix + e.what());
    } catch (const std::bad_alloc&) {
        return fail(cli::kUnavailable, prefix + "out of memory");
    } catch (const std::exception& e) {
        return fail(cli::kBadInput, prefix + e.what());
    }
}
