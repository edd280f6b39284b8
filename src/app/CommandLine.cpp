/*
 * Turns the program's argument words either into start options or into a text to print with an
 * exit status, and picks the option database file. parseOptions splits the words into options from
 * optionTable and the positional words after them. parseCommandLine applies the options in order:
 * help and version give a text with status 0, and any usage error gives the usage text plus its
 * message with status 1. fill expands the two placeholders of the help and version texts.
 * selectOptionDatabase holds the search order for the database file and takes the file test as a
 * parameter; optionDatabaseFile supplies the environment, uname and the filesystem.
 */
#include "app/CommandLine.hpp"

#include <sys/utsname.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quarvel {
namespace {

// %(PROGRAM)s and %(VERSION)s are placeholders that fill replaces; nothing else in the text is
// interpreted.
constexpr std::string_view description =
    "OmBrix -- Quarvel, a viewer and fitter for the scans of SPEC, from data files\n"
    "          or live from the shared memory of a running SPEC.\n"
    "Contact:  the Quarvel developers; report problems through the project's issue tracker.\n"
    "Version:  %(VERSION)s\n"
    "Needs Tcl/Tk 8.6 and BLT 2.5; tested on Debian 12 GNU/Linux with X11.\n"
    "Feedback is greatly appreciated.\n"
    "\n"
    "Usage: %(PROGRAM)s [-i file [-n scanno]]\n"
    "  or : %(PROGRAM)s [-s specver [-m shmname]]\n"
    "  or : %(PROGRAM)s [-h] [-v]\n"
    "\n"
    "Where:\n"
    "  -i, --inputfile=FILE     initial file to open ;\n"
    "  -n, --scan=SCANNO        specifies scan number in FILE to be shown;\n"
    "  -s, --spec=SPECVER       specifies SPEC name to work with ;\n"
    "  -m, --shm=SHMNAME        specified shm name in SPECVER to be shown ;\n"
    "  -h, --help               prints this message ;\n"
    "  -v, --version            prints %(PROGRAM)s version.\n";

std::string fill(std::string_view text, std::string_view program) {
    std::string out;
    constexpr std::string_view prog = "%(PROGRAM)s", ver = "%(VERSION)s";
    // Scans left to right, copying each placeholder as its value and skipping it whole and copying
    // any other character as it is. Text inserted for program is never scanned again.
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, prog.size()) == prog) {
            out += program;
            i += prog.size();
        } else if (text.substr(i, ver.size()) == ver) {
            out += versionText;
            i += ver.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The options, in the short and long forms they accept.
struct OptionSpec {
    char shortName;  // 0: long form only
    std::string_view longName;
    bool hasValue;
};
// Two entries have no short form; parseCommandLine tells them apart by long name.
constexpr std::array<OptionSpec, 8> optionTable = {{
    {'h', "help", false},
    {'i', "inputfile", true},
    {'n', "scan", true},
    {'v', "version", false},
    {'s', "spec", true},
    {'m', "shm", true},
    {0, "hide_src", true},
    {0, "iconify", true},
}};

// Thrown for any bad option word or value; parseCommandLine turns it into the usage text with
// status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Parsed {
    const OptionSpec* option;
    std::string value;
};

// An exact long name wins at once; otherwise the given text must be the prefix of exactly one
// name. "--sp" means spec, but "--s" (scan, spec, shm) and "--h" (help, hide_src) are ambiguous.
const OptionSpec& longOption(std::string_view given) {
    const OptionSpec* found = nullptr;
    int matches = 0;
    for (const auto& o : optionTable) {
        if (o.longName == given) return o;
        if (o.longName.starts_with(given)) {
            found = &o;
            ++matches;
        }
    }
    if (matches == 0) throw UsageError("option --" + std::string(given) + " not recognized");
    if (matches > 1) throw UsageError("option --" + std::string(given) + " not a unique prefix");
    return *found;
}

// Options first; the first word that is not an option, or "--", ends them.
std::vector<Parsed> parseOptions(std::span<const std::string> words, std::size_t& next) {
    std::vector<Parsed> out;
    // On return, next indexes the first word that is not an option, and the caller reads the words
    // from there on as positional arguments.
    next = 0;
    while (next < words.size()) {
        const std::string& w = words[next];
        // "--" is consumed, and everything after it is positional, even words starting with a
        // dash.
        if (w == "--") {
            ++next;
            break;
        }
        // A lone "-" or a word without a leading dash is positional and ends the options.
        if (w.size() < 2 || w[0] != '-') break;
        ++next;
        if (w[1] == '-') {
            std::string_view body = std::string_view(w).substr(2);
            // "--scan=5" takes the value after the first "=", while "--scan 5" takes the next
            // word.
            auto eq = body.find('=');
            const OptionSpec& o = longOption(body.substr(0, eq));
            std::string name(o.longName);
            if (!o.hasValue) {
                // "--help=x" is an error rather than an ignored value.
                if (eq != std::string_view::npos)
                    throw UsageError("option --" + name + " must not have an argument");
                out.push_back({&o, {}});
            } else if (eq != std::string_view::npos) {
                out.push_back({&o, std::string(body.substr(eq + 1))});
            } else {
                if (next >= words.size()) throw UsageError("option --" + name + " requires argument");
                out.push_back({&o, words[next++]});
            }
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of the word or,
        // when that is empty, the next word.
        for (std::size_t i = 1; i < w.size(); ++i) {
            const OptionSpec* o = nullptr;
            for (const auto& spec : optionTable)
                if (spec.shortName != 0 && spec.shortName == w[i]) o = &spec;
            if (!o) throw UsageError(std::string("option -") + w[i] + " not recognized");
            if (!o->hasValue) {
                out.push_back({o, {}});
                continue;
            }
            // "-n5" takes "5"; "-vn 5" gives -v, then -n with the next word.
            if (i + 1 < w.size()) {
                out.push_back({o, w.substr(i + 1)});
            } else {
                if (next >= words.size())
                    throw UsageError(std::string("option -") + w[i] + " requires argument");
                out.push_back({o, words[next++]});
            }
            // A value-taking option ends the cluster, since the rest of the word was its value.
            break;
        }
    }
    return out;
}

long parseScanNumber(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Rejects an empty text, a value that overflows long, and trailing characters such as "12a".
    if (t.empty() || ec != std::errc{} || end != t.data() + t.size())
        throw UsageError("option -n: scan number '" + text + "' is not an integer");
    return value;
}

}  // namespace

std::string docstring(std::string_view program) {
    std::string text = fill(description, program);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

std::string usageText(std::string_view program, std::string_view msg) {
    std::string out = docstring(program) + "\n";
    // A non-empty message follows the usage text on its own line.
    if (!msg.empty()) out += std::string(msg) + "\n";
    return out;
}

std::string versionBanner(std::string_view program) {
    return fill(
        "%(PROGRAM)s -- Quarvel, a viewer and fitter for SPEC scans\n"
        "Written by the Quarvel developers.\n"
        "Contact:  report problems through the project's issue tracker.\n"
        "Released: " + std::string(releaseDate) + "\n"
        "Version:  %(VERSION)s\n",
        program);
}

CommandLine parseCommandLine(std::string_view program, std::span<const std::string> args) {
    // Builds the early result, a text to print with an exit status and no options.
    auto stop = [&](int status, std::string output) {
        CommandLine c;
        c.status = status;
        c.output = std::move(output);
        return c;
    };
    try {
        std::size_t next = 0;
        std::vector<Parsed> parsed = parseOptions(args, next);
        StartOptions opts;
        for (const Parsed& p : parsed) {
            // Options act in the order given, so a later repeat overrides an earlier one. -h and
            // -v return at once, but only after the whole line has parsed, so "-h --bogus" ends
            // with status 1. "-h -n x" still shows help, because -n x is never converted; "-n x
            // -h" fails first.
            switch (p.option->shortName) {
                case 'h': return stop(0, usageText(program));
                case 'v': return stop(0, versionBanner(program));
                case 'i': opts.inputfile = p.value; break;
                case 'n': opts.scanno = parseScanNumber(p.value); break;
                case 's': opts.spec = p.value; break;
                case 'm': opts.shm = p.value; break;
                default:
                    (p.option->longName == "hide_src" ? opts.hide_src : opts.iconify) = p.value;
            }
        }
        std::span<const std::string> rest = args.subspan(next);
        // More than one word after the options is a usage error without a message.
        if (rest.size() > 1) return stop(1, usageText(program));
        // A single positional word becomes the input file unless -i already gave one, in which
        // case it is ignored.
        if (rest.size() == 1 && !opts.inputfile) opts.inputfile = rest[0];
        CommandLine c;
        c.options = std::move(opts);
        return c;
    } catch (const UsageError& e) {
        return stop(1, usageText(program, e.what()));
    }
}

std::optional<std::string> selectOptionDatabase(
    bool zorvaadmSet, const std::optional<std::string>& sysname,
    const std::function<bool(const std::string&)>& isFile) {
    // Without ZORVAADM in the environment, no database is used at all.
    if (!zorvaadmSet) return std::nullopt;
    const std::string base = "./quarvelDB";
    // Search order in the current directory: quarvelDBlocal, then quarvelDB followed by the system
    // name, then plain quarvelDB. Without a system name, only the local file is tried.
    if (isFile(base + "local")) return base + "local";
    if (!sysname) return std::nullopt;
    if (isFile(base + *sysname)) return base + *sysname;
    if (isFile(base)) return base;
    return std::nullopt;
}

std::optional<std::string> optionDatabaseFile() {
    std::optional<std::string> sysname;
    struct utsname u;
    // A failing uname leaves the system name unset, so only the local file can be found.
    if (uname(&u) == 0) sysname = u.sysname;
    return selectOptionDatabase(std::getenv("ZORVAADM") != nullptr, sysname,
                                [](const std::string& p) {
                                    // The error_code overload reports a failure as false instead
                                    // of throwing.
                                    std::error_code ec;
                                    return std::filesystem::is_regular_file(p, ec);
                                });
}

}  // namespace quarvel
