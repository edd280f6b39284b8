#pragma once
// The shared-memory source page without widgets: follows one array of a running SPEC version
// and turns what SPEC writes into the data events of the scan graph, in the shape of the file
// page (take X, take Y, send the monitor).
//
// Rules
// - The scan array "SCAN_D" with its environment "SCAN_D_ENV" is followed point by point: a
//   new title draws a new scan from scratch, new points go out as update events carrying the
//   new points only, followed by AskActiveElemEvent. Any other array is a table of numbers,
//   plotted by columns or by rows and redrawn whenever SPEC writes it.
// - The X range of a running scan comes from `xbeg`/`xend`; it is none when `scantype` is "16"
//   or when either is not a number. It is released (the axis scales itself) when the new X
//   values reach `xend`, leave the range (an X that is not the scanned motor), or the scan is
//   aborted.
// - Curves, X vectors and monitors carry the plain counter labels. The graph pairs a curve with
//   a monitor by the last blank-separated word of both names, so the monitor goes out once per
//   Y curve as "<monitor> <curve>": "Det" is divided by "Mon Det", as "Det 12.1" is by
//   "Mon 12.1" on a file page.
//
// Costs: a poll with nothing new reads the environment's and the array's write counters only; a
// poll with new points reads those rows (one consistent copy) and the environment, never the
// rows it read before. A poll while the update switch is off or the body is hidden reads
// nothing at all, and leaves the arrays unmarked, so the first poll after reads what it missed.
//
// Errors: shared-memory reads never fail here (the access layer gives empty results); a version
// that stops puts the page in "Off line" until it runs again. A scan array whose shape does not
// fit what its environment says (no valid array, fewer columns than counters, fewer rows than
// points) takes the page's curves off the graph and puts "Error: <reason>" on the panel's state
// line, until a valid scan comes, which is drawn from scratch. User errors go to the error sink
// (a box titled "Error"). Threads: one thread (the Tk event loop) drives a page.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sources/CounterSelection.hpp"
#include "sources/FilePage.hpp"
#include "sources/SpecScanModel.hpp"
#include "sources/YSelection.hpp"
#include "sources/spswrap.hpp"

namespace quarvel {

// The information panel (SpecScanWidget) as the body reads and drives it: the screen side is a
// narrow interface, so the survey is tested without a display.
class ShmPanel {
public:
    virtual ~ShmPanel() = default;
    virtual bool online() const = 0;  // the update switch
    virtual long rate() const = 0;    // milliseconds between polls
    virtual bool calibration() const = 0;
    virtual std::array<double, 3> calibration_coeff() const = 0;  // A, B, C of A + Bx + Cx^2
    virtual std::string filename() const = 0;                      // the data file shown
    // Each given value replaces the shown one (rules in SpecScanModel).
    virtual void configure(const SpecScanConfig& values) = 0;
};

// The labels of an `axistitles` text: blanks separate, braces keep blanks inside a label.
// (SPEC's own name for it has double underscores, which C++ reserves.)
std::vector<std::string> buildlist(const std::string& text);

// The page's point count from an environment `nopts` text (the index of SPEC's last point):
// that index + 1, or 0 when the text is empty or not a non-negative integer.
long pointCount(const std::string& nopts);

// The X range of a new scan from `xbeg`, `xend` and `scantype`; none when the scan has no
// fixed range ("16") or either bound is not a number.
std::optional<std::pair<double, double>> scanRange(const std::string& xbeg, const std::string& xend,
                                                   const std::string& scantype);

// The texts of the column settings of a plain array.
struct ColumnEntries {
    std::string x, xlabel, y, ylabel;
};

class ShmPage : public SourcePage {
public:
    // The most points of one scan the page draws; a scan announcing more is refused with a reason.
    static constexpr long kMaxPoints = 1'000'000;

    using EventSink = FilePage::EventSink;
    using InfoSink = FilePage::InfoSink;
    using ErrorSink = FilePage::ErrorSink;
    using OpenFile = std::function<void(const std::string& path)>;  // a data file named by SPEC

    // `shmenv`: the array's environment, none when it has none.
    ShmPage(std::string spec, std::string shm, std::optional<std::string> shmenv, EventSink events,
            InfoSink info, ErrorSink error, OpenFile openfile);

    // The panel and the counter list belong to the body's widgets; the panel is replaced when
    // its tab is rebuilt. Either may be null (nothing is shown then).
    void setPanel(ShmPanel* panel) { panel_ = panel; }
    void setCounters(CounterSelection* counters) { counters_ = counters; }

    // Scan array: labels, SPEC's plot list and X from the environment, as when its counter list
    // is built (`justupdate` 1: refreshed). Side effects: forgets the scan drawn last, so the
    // next poll draws anew; an empty point count shows "Empty counters list. Type shareddata
    // on spec appli".
    void scan_counters();
    // Plain array: "Cols", nmax = columns - 1.
    void column_settings();
    void toggle_plot_choice();
    // "Plot !": X, Y and their labels from the entries, then a redraw from scratch. An error
    // box and no change on a bad entry.
    void columnplot(const ColumnEntries& entries);

    void xscan_cntcom(const std::string& name, int index, int select);
    void yscan_cntcom(const std::string& name, int index, int select);
    void monscan_cntcom(const std::string& name, int index, int select);

    void scan_redraw(int reset = 1);
    // The panel's sizes, type, scan, point count and file; opens a data file SPEC names anew.
    void update_info();
    // A new scan: its range, labels, and the X, Y and monitor carried over from the last one.
    void update_counter_selection();
    // One poll of the survey. `mapped`: the body is on screen. See Costs above.
    void poll(bool mapped);

    // What it shows: the version, the scan number from the title (the array's name without an
    // environment), the table's columns; a running SPEC has no header and no motor names.
    std::string source() const override { return spec_; }
    std::optional<std::string> scan() override;
    CounterChoice choice() const override;
    std::optional<std::vector<std::string>> header() override { return std::nullopt; }
    std::optional<std::vector<double>> motorPositions() override { return valuesAt(0); }
    std::optional<std::vector<std::string>> motorNames() override { return std::nullopt; }
    std::optional<std::vector<std::string>> columnNames() override;
    std::optional<std::vector<std::vector<double>>> columns() override;
    std::optional<std::vector<double>> xdata() override;
    std::optional<std::vector<double>> ydata() override;
    std::optional<ActiveCurve> activeCurve(const std::string& name) override;
    void make_arithmetic(const std::string& name);
    void showerror(const std::string& message = "");

    const std::string& spec() const { return spec_; }
    const std::string& shm() const { return shm_; }
    const std::optional<std::string>& shmenv() const { return shmenv_; }
    bool isScan() const { return shm_ == "SCAN_D" && shmenv_.has_value(); }
    long nopts() const { return nopts_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::pair<double, double>>& range() const { return range_; }
    const std::string& plot_choice() const { return plot_choice_; }
    long nmax() const { return nmax_; }
    const std::optional<std::pair<int, std::string>>& X_counter_sel() const { return X_counter_sel_; }
    const YSelection& Y_counter_sel() const { return Y_counter_sel_; }
    const std::optional<std::pair<int, std::string>>& Mon_counter_sel() const { return Mon_counter_sel_; }
    bool running() const { return running_; }

private:
    struct Table;  // one consistent read of the rows in use
    Table read(long first, long count) const;
    Table readAll() const;
    // Any array but the scan array may be plotted by rows, whether it has an environment or not.
    bool byRows() const { return !isScan() && plot_choice_ == "Rows"; }
    std::vector<std::string> labels() const;
    // The table's line at `pos` (the point numbers for -1), read as columnNames() lists them.
    std::vector<double> valuesAt(int pos) const;
    void fire(dataevents::AnyDataEvent e);
    void state(const std::string& s);
    std::string xName() const;
    std::vector<double> calibrated(std::vector<double> x);
    void sendMonitor(const Table& t, bool update);
    bool checkRunning();
    void newPoints(long count);
    // Why the scan array cannot be drawn as its environment describes it (`count` points);
    // none when it can.
    std::optional<std::string> shapeProblem(long count) const;
    void refuse(const std::string& why);

    std::string spec_, shm_;
    std::optional<std::string> shmenv_;
    EventSink events_;
    InfoSink info_;
    ErrorSink error_;
    OpenFile openfile_;
    ShmPanel* panel_ = nullptr;
    CounterSelection* counters_ = nullptr;

    long nopts_ = 0;
    std::optional<std::string> title_;
    std::optional<std::string> refused_;  // why the scan array is refused, while it is
    std::optional<std::pair<double, double>> range_;
    std::string plot_choice_ = "Cols";
    long nmax_ = 0;
    std::optional<std::pair<int, std::string>> X_counter_sel_;
    YSelection Y_counter_sel_;  // in the order the counters were chosen
    std::optional<std::pair<int, std::string>> Mon_counter_sel_;
    bool x_sel_made_ = false;
    bool y_sel_made_ = false;
    bool running_ = true;
    bool calibrationFailed_ = false;
};

}  // namespace quarvel
