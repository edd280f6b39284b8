/*
 * Turns specsim's argument list into an Options value and throws a UsageError that names the
 * option and the problem for any bad input. parse_options reads the words once. It takes options
 * as "--opt value" or "--opt=value" and a single bare word as the version name, and converts
 * numbers through the range-checked to_long and to_double helpers. Checks that involve several
 * options (name format, rows against points, plot-list columns) run only after the whole list is
 * read.
 */
#include "options.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace specsim {

const char* usage() {
    return R"(Usage: specsim NAME [OPTIONS]
       specsim --cleanup NAME
       specsim --help | --version

Simulates a running SPEC version called NAME on this host: publishes its scan array SCAN_D
and the environment SCAN_D_ENV in System V shared memory and measures scans one after
another, writing point after point as SPEC does. Stops after --scans scans, or on Ctrl-C,
SIGTERM or SIGHUP, and removes its shared memory when it stops.

SCAN_D has 6 columns: the scanned variable ("Two Theta", or "Time" in a time scan),
Epoch, Seconds, Monitor, Detector, Fluo. Detector and Fluo are Poisson counts of a peak or
a step over a background, scaled by the Poisson monitor. SCAN_D_ENV holds the keys
title ("Scan N  command"), nopts (index of the last point written, empty before the
first scan), axistitles (labels separated by blanks, "{Two Theta}" in braces), plotlist,
xbeg, xend, scantype ("16" for a time scan, which has no fixed X range), datafile
("/dev/null" without --datafile) and aborted ("1" after an abort, else "0").

Options:
  --scans N          number of scans, 0 = run until stopped (default 0)
  --points N         points per scan, 2 or more (default 41)
  --interval MS      milliseconds between two points (default 500)
  --pause MS         milliseconds between two scans (default 2000)
  --kind KIND        peak, step, time or mix (peak and step in turn) (default mix)
  --count-time S     seconds per point shown in the Seconds column (default 1)
  --monitor COUNTS   mean monitor counts per point (default 10000)
  --rows N           rows of SCAN_D, at least --points (default 1024)
  --plotlist LIST    comma-separated 0-based columns SPEC plots (default "4")
  --datafile PATH    also append the scans to the SPEC data file PATH, point by point,
                     after a file header (scan numbers continue those already in it)
  --abort N          abort scan N of this run halfway (may be given several times);
                     SIGUSR1 aborts the running scan at once
  --mca RxC          also publish an MCA-like array of R rows and C columns, rewritten
                     at every point, with an environment array holding "calibration"
  --mca-name NAME    name of that array (default MCA_DATA; environment NAME_ENV)
  --mca-type TYPE    its element type: CHAR, UCHAR, SHORT, USHORT, LONG, ULONG, FLOAT
                     or DOUBLE (default ULONG)
  --calibration A:B:C  its energy calibration A + B*x + C*x^2 (default 0:0.01:0)
  --seed N           seed of the random numbers (default: from the clock)
  --wall-epoch       the Epoch column holds seconds since 1970 rather than since the start
                     (without --datafile), so a reader can time each point's journey
  --quiet            no progress lines on standard output
  --cleanup NAME     remove the shared memory that a killed specsim NAME left behind
                     (segments whose owner no longer runs), then exit
  --help             show this text
  --version          show the version and release date

Exit status: 0 when done or stopped by a signal, 1 when the shared memory cannot be made
or NAME already runs, 2 for a bad command line.
)";
}

namespace {

// Parses a whole decimal integer and requires it to lie in [min, max]. "--points 1" fails with "1
// is outside 2 to 1000000". "12abc" and "" fail as not an integer because end stops short of the
// terminator or nothing is read.
long to_long(const std::string& opt, const std::string& text, long min, long max) {
    // Cleared first so that an ERANGE seen below comes from this strtol call and not from an
    // earlier one.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw UsageError("option " + opt + ": '" + text + "' is not an integer");
    if (v < min || v > max)
        throw UsageError("option " + opt + ": " + text + " is outside " + std::to_string(min) + " to " +
                         std::to_string(max));
    return v;
}

// Works like to_long for floating values, with only a lower bound. strtod accepts "inf" and "nan",
// which the isfinite test turns away. "--monitor 0.5" fails as below 1.000000, which is how
// to_string prints the bound.
double to_double(const std::string& opt, const std::string& text, double min) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        throw UsageError("option " + opt + ": '" + text + "' is not a number");
    if (v < min) throw UsageError("option " + opt + ": " + text + " is below " + std::to_string(min));
    return v;
}

// Splits the text at each colon and requires every piece to be a finite number and exactly three
// pieces. "0:0.01:0" passes, "1:2" stops with two parts, and "1::3" fails on its empty middle
// piece.
void check_calibration(const std::string& text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        auto colon = text.find(':', start);
        std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        errno = 0;
        char* end = nullptr;
        double v = std::strtod(part.c_str(), &end);
        if (part.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
            throw UsageError("option --calibration: '" + text + "' is not three numbers A:B:C");
        ++parts;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts != 3) throw UsageError("option --calibration: '" + text + "' is not three numbers A:B:C");
}

// Names of versions and arrays: 1 to 63 printable characters without blanks.
void check_name(const std::string& what, const std::string& name) {
    // A size below 64 gives the 63-character limit, and the byte range 0x21 to 0x7e shuts out
    // spaces, control characters, DEL and every byte of a multi-byte character.
    bool ok = !name.empty() && name.size() < 64;
    for (unsigned char c : name) ok = ok && c > 0x20 && c < 0x7f;
    if (!ok) throw UsageError(what + " '" + name + "' is not 1 to 63 printable characters without blanks");
}

}  // namespace

// Options that are not given keep the defaults from the Options initialisers. A repeated option
// overwrites the earlier value, except --abort, which collects every scan number it is given.
Options parse_options(const std::vector<std::string>& args) {
    Options o;
    constexpr long kMaxLong = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        // A word that does not start with "--", or is "--" alone, is the positional version name,
        // and only one is allowed.
        if (word.rfind("--", 0) != 0 || word.size() == 2) {
            if (!o.name.empty()) throw UsageError("unexpected argument '" + word + "' (the name is " + o.name + ")");
            o.name = word;
            continue;
        }
        std::optional<std::string> inline_value;
        // Splits at the first '=', so "--points=11" gives --points with "11", and "--datafile=a=b"
        // keeps "a=b" as the path.
        if (auto eq = word.find('='); eq != std::string::npos) {
            inline_value = word.substr(eq + 1);
            word.resize(eq);
        }
        auto flag = [&]() {
            if (inline_value) throw UsageError("option " + word + " takes no value");
        };
        // Takes the attached value if there is one, otherwise consumes the next argument by
        // advancing i, so the loop does not read that argument again as an option or a name.
        auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw UsageError("option " + word + " needs a value");
            return args[++i];
        };
        // The comma operator runs flag() first, so a flag given a value, such as "--quiet=1",
        // throws before its field is set.
        if (word == "--help") flag(), o.help = true;
        else if (word == "--version") flag(), o.version = true;
        else if (word == "--quiet") flag(), o.quiet = true;
        else if (word == "--wall-epoch") flag(), o.wall_epoch = true;
        else if (word == "--cleanup") {
            o.cleanup = true;
            // If a bare name came earlier, --cleanup must repeat that same name.
            std::string n = value();
            if (!o.name.empty() && o.name != n) throw UsageError("--cleanup names " + n + " but the name is " + o.name);
            o.name = n;
        }
        else if (word == "--scans") o.scans = to_long(word, value(), 0, kMaxLong);
        else if (word == "--points") o.points = to_long(word, value(), 2, 1000000);
        else if (word == "--interval") o.interval_ms = to_long(word, value(), 0, 3600000);
        else if (word == "--pause") o.pause_ms = to_long(word, value(), 0, 3600000);
        else if (word == "--count-time") o.count_time = to_double(word, value(), 0.0);
        else if (word == "--monitor") o.monitor = to_double(word, value(), 1.0);
        else if (word == "--rows") o.rows = static_cast<std::uint32_t>(to_long(word, value(), 2, 1000000));
        else if (word == "--seed") o.seed = static_cast<std::uint64_t>(to_long(word, value(), 0, std::numeric_limits<long>::max()));
        else if (word == "--plotlist") {
            o.plotlist = value();
            // Only digits and commas pass here; whether each number names an existing column is
            // checked after the loop.
            for (char c : o.plotlist)
                if (!(c == ',' || (c >= '0' && c <= '9')))
                    throw UsageError("option --plotlist: '" + o.plotlist + "' is not column numbers separated by commas");
        }
        else if (word == "--datafile") {
            o.datafile = value();
            if (o.datafile->empty()) throw UsageError("option --datafile: empty path");
        }
        else if (word == "--abort") o.abort_scans.push_back(to_long(word, value(), 1, kMaxLong));
        else if (word == "--kind") {
            std::string k = value();
            if (k == "peak") o.kind = Kind::Peak;
            else if (k == "step") o.kind = Kind::Step;
            else if (k == "time") o.kind = Kind::Time;
            else if (k == "mix") o.kind = Kind::Mix;
            else throw UsageError("option --kind: '" + k + "' is not peak, step, time or mix");
        }
        else if (word == "--mca") {
            std::string v = value();
            // Splits at the first 'x' or 'X': "16x2048" gives 16 rows and 2048 columns, while
            // "16x" fails because the empty column text is not an integer.
            auto x = v.find_first_of("xX");
            if (x == std::string::npos) throw UsageError("option --mca: '" + v + "' is not ROWSxCOLUMNS");
            o.mca = {static_cast<std::uint32_t>(to_long(word, v.substr(0, x), 1, 65536)),
                     static_cast<std::uint32_t>(to_long(word, v.substr(x + 1), 1, 1 << 20))};
        }
        else if (word == "--mca-name") o.mca_name = value();
        else if (word == "--mca-type") {
            std::string t = value();
            // A zero answer from type_from_name is taken as an unknown name; any other value is
            // cast straight to sps::Type.
            int type = sps::type_from_name(t);
            if (!type) throw UsageError("option --mca-type: '" + t + "' is not an element type");
            o.mca_type = static_cast<sps::Type>(type);
        }
        else if (word == "--calibration") {
            o.calibration = value();
            check_calibration(o.calibration);
        }
        else throw UsageError("unknown option " + word + " (see specsim --help)");
    }
    // --help and --version skip the checks below, so they need no version name.
    if (o.help || o.version) return o;
    if (o.name.empty()) throw UsageError("no SPEC version name given (see specsim --help)");
    check_name("SPEC version name", o.name);
    // The name is checked with its "_ENV" suffix, since the environment array's name must also
    // fit. That leaves at most 59 characters for --mca-name. The default MCA_DATA is checked even
    // without --mca.
    check_name("--mca-name", o.mca_name + "_ENV");
    // points is at most 1000000, so the cast keeps its value. For example, --rows 30 with the
    // default 41 points fails.
    if (o.rows < static_cast<std::uint32_t>(o.points))
        throw UsageError("--rows " + std::to_string(o.rows) + " is smaller than --points " + std::to_string(o.points));
    for (std::size_t i = 0; i < o.plotlist.size(); ++i) {
        // Columns named in the plot list must exist (an empty entry ends the list).
        std::size_t end = o.plotlist.find(',', i);
        std::string entry = o.plotlist.substr(i, end == std::string::npos ? std::string::npos : end - i);
        // Each entry must be a single digit from 0 to 5, matching the six columns of SCAN_D. "12"
        // and "04" fail on length and "6" fails on value. Because of the length test, stol only
        // ever sees one digit.
        if (!entry.empty() && (entry.size() > 1 || std::stol(entry) > 5))
            throw UsageError("option --plotlist: column " + entry + " does not exist (columns 0 to 5)");
        if (end == std::string::npos) break;
        // With i set to the comma, the loop's ++i starts the next entry just after it.
        i = end;
    }
    return o;
}

}  // namespace specsim
