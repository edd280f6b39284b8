#pragma once
// What the main window asks the page of the selected source (a file page, a live
// shared-memory page): typed answers about what the page shows, the way the data events are
// typed going the other way. The viewers, the print title and summary, and the fit hand-over
// read these; a new kind of source is one more implementation.
//
// Each part is asked on its own, not as one record read at once: a part that cannot be read
// shows the page's error box (with the reader's reason) and answers none, and asking for a
// header never reads the scan's data.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarvel {

// The raw curve of the active element, for the statistics panel.
struct ActiveCurve {
    std::vector<double> x{}, y{};
    std::string source{}, scan{};
    // Y of an integer-typed shared-memory array (y holds the same values as reals): its
    // statistics keep integer arithmetic.
    std::optional<std::vector<std::int64_t>> yints{};
};

// The user's choice of counters on the page.
struct CounterChoice {
    std::optional<std::string> x;        // none without an X
    std::vector<std::string> y;          // in the order the user chose them
    std::optional<std::string> monitor;  // none without a monitor
};

class SourcePage {
public:
    virtual ~SourcePage() = default;

    // The source's name as shown: a file's base name, a SPEC version's name.
    virtual std::string source() const = 0;
    // The scan shown: its key ("7.1"), or what a live page knows of it.
    virtual std::optional<std::string> scan() = 0;
    virtual CounterChoice choice() const = 0;
    // The scan's header lines; none when the source has no header.
    virtual std::optional<std::vector<std::string>> header() = 0;
    // The scan's motor positions, and the motors' names when the source knows them.
    virtual std::optional<std::vector<double>> motorPositions() = 0;
    virtual std::optional<std::vector<std::string>> motorNames() = 0;
    virtual std::optional<std::vector<std::string>> columnNames() = 0;
    // Every column of the scan, in the order of columnNames().
    virtual std::optional<std::vector<std::vector<double>>> columns() = 0;
    // The values of the chosen X and of the first chosen Y; empty without a choice.
    virtual std::optional<std::vector<double>> xdata() = 0;
    virtual std::optional<std::vector<double>> ydata() = 0;
    // The data of the curve `name` when it is one of this page's.
    virtual std::optional<ActiveCurve> activeCurve(const std::string& name) = 0;
};

// A getconf answer: none, a text, texts, numbers or columns.
using ConfValue = std::variant<std::monostate, std::string, std::vector<std::string>, std::vector<double>,
                               std::vector<std::vector<double>>>;

// The answers by option name, over the typed parts: "source", "scan", "header", "motorpos",
// "motorslabels", "columnname", "data", "xdata", "ydata", "xselection", "yselection". An
// unknown option says "This option does not exist" and answers none.
ConfValue getconf(SourcePage& page, const std::string& option);

}  // namespace quarvel
