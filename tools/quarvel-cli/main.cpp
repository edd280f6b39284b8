// quarvel-cli: batch access to what the application computes, one subcommand per task.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

namespace {

void print_usage(std::ostream& out) {
    out << "Usage: quarvel-cli COMMAND [OPTIONS]\n"
           "Batch access to SPEC data files, fits and shared memory.\n\nCommands:\n";
    for (const auto& [name, cmd] : cli::commands()) out << "  " << name << "\t" << cmd.summary << "\n";
    out << "\n'quarvel-cli COMMAND --help' describes one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        print_usage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    auto it = cli::commands().find(args[0]);
    if (it == cli::commands().end()) {
        std::cerr << "quarvel-cli: unknown command '" << args[0] << "' (see quarvel-cli --help)\n";
        return 2;
    }
    try {
        return it->second.run(std::span<const std::string>(args).subspan(1), std::cout);
    } catch (const cli::ExitError& e) {
        std::cerr << e.what() << "\n";
        return e.status;
    } catch (const std::exception& e) {
        std::cerr << "quarvel-cli " << args[0] << ": " << e.what() << "\n";
        return 2;
    }
}
