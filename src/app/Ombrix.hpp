#pragma once
// The main window: owns the application's event bus and every panel, lays them out, and offers
// the operations the menu bar and tool bar call.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/ManipDialog.hpp"
#include "analysis/ScanInfoWidget.hpp"
#include "analysis/SpecFunctions.hpp"
#include "analysis/ScanShowWidget.hpp"
#include "app/CommandLine.hpp"
#include "app/WMenubar.hpp"
#include "app/WToolbar.hpp"
#include "events/EventHandler.hpp"
#include "graph/SpecGraph.hpp"
#include "print/PrintConfig.hpp"
#include "sources/WSource.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class Dravik;

// What the fit window is given: the active curve of the graph and where it comes from.
struct FitRequest {
    std::optional<std::string> source{}, scan{};
    RealArray xdata{}, ydata{};
    double xmin = 0, xmax = 0;  // the X range now shown
    std::optional<std::string> yname{}, xname{};
    std::string moncounter = "none";
    RealArray mondata{};  // empty when moncounter is "none"
};

class Ombrix : public tk::Frame {
public:
    // A frame of class "Ombrix" packed into `master` (the root window).
    explicit Ombrix(const tk::Window& master, const tk::Options& options = {});
    ~Ombrix() override;

    static constexpr std::string_view version = versionText;

    // Opens the initial source and sets up the top-level window.
    void run(const StartOptions& options);

    void openfile();
    // Asks the event loop to end; the program then exits with status 0.
    void exit();
    bool exitRequested() const { return exit_requested_; }

    void hide_src();
    void unhide_src();
    void hide_scaninfo();
    void unhide_scaninfo();
    void logX();
    void logY();
    // Opens the fit window on the active curve, or raises the open one and hands it the
    // current active curve and zoom range. Nothing happens on an empty or all-zero curve.
    void fit();
    // Hands the open fit window the current active curve and zoom range (its pretreat).
    void fitupdate();
    // The fit hand-over's gathering; none when the active curve is empty or all zero.
    std::optional<FitRequest> fitrequest();

    // Operations of the source manager and the graph under the main window's names; each does
    // nothing while its panel is not there.
    void prev();
    void next();
    void last();
    void mark();
    void extract();
    void close();
    void openspec(const std::string& spec, const std::optional<std::string>& shm = std::nullopt);
    void reset();
    void gridon();
    void crosshairs();
    void zoomplus();
    void zoomminus();
    void resetzoom();
    std::optional<std::string> zorvagraph_cget(const std::string& option);
    void printgraph() { printps(); }
    // The composite print of the graph, the scan summary and, while a fit window is open, the
    // fit results, titled with the selected source and scan. Nothing without a source.
    // Side effects: prnconf (its "App" entry is made with Graph and ScanInfo ticked).
    void printps();
    // Writes the scan summary page (source, scan header, H K L, the finished fit's peaks).
    void printscaninfo(const std::string& fname);
    print::PrintConfig prnconf;  // shared with the fit window
    print::PrintConfig graphprnconf;  // the plot's own Print entry
    // ---- Curve operations of the Maths menu and the tool bar --------------------------------
    // Each reads the active curve (or every curve) of the graph and hands it to `mathfuns`,
    // whose events add or replace curves in the graph. Any failure shows its error box; an
    // empty or all-zero active curve does nothing (f(y) still opens its dialog).
    void smooth();
    void derive();
    void forceymintozero();
    void swapsign();
    // First call: opens the f(y) dialog only. While it is open: raises it and applies it.
    void manipulate();
    void average();
    void substract();

    std::unique_ptr<SpecFunctions> mathfuns;  // made on the first curve operation
    std::unique_ptr<ManipDialog> manipwin;    // open while its window exists
    // ---- end of curve operations -----------------------------------------------------------

    // The statistics panel's configure, through which the source pages update it.
    void scaninfo_widget_configure(const ScanInfoValues& values);

    EventHandler eh;
    tk::Window root;

    // The panels, in construction order. Until their own components replace them they are
    // empty frames holding their places in the grid.
    std::unique_ptr<ScanInfoWidget> scan_info;
    std::unique_ptr<quarvel::graph::SpecGraph> graph;
    std::unique_ptr<WSource> wsrc;
    std::unique_ptr<WMenubar> mbar;
    std::unique_ptr<WToolbar> toolbar;
    // The fit window; it counts as open only while its Tk window exists.
    std::unique_ptr<Dravik> fitwin;

    // Shows the open-file dialog with these options; returns the chosen file, "" on cancel.
    // Tests replace it.
    std::function<std::string(const tk::Options&)> chooseFile;
    // Called by exit() after the request is noted.
    std::function<void()> onExit;

    // The scan viewers of the Scan menu, on the current scan of the selected source. Each
    // raises the open viewer of its kind, then opens a new one and keeps it as the newest of
    // its kind (headerwin, motorwin, datawin); earlier ones stay until the user closes them.
    // Nothing happens when the source has no such values (no source, or a shared-memory
    // source's header). show_data opens the X column, then the Y columns in selection order.
    void show_file_scan_header();
    void show_motor_position();
    void show_data();
    ScanShowWidget* headerwin = nullptr;
    ScanShowWidget* motorwin = nullptr;
    ScanShowWidget* datawin = nullptr;
    // Every viewer still open (closed ones are dropped when the next one opens).
    std::vector<std::unique_ptr<ScanShowWidget>> viewers;

private:
    void build();
    SpecFunctions& functions();
    void curveAction(const std::string& errortext, bool withReason, const std::function<void()>& action);

    bool exit_requested_ = false;
};

// The Tk variable holding the directory where the open-file dialog starts.
inline constexpr const char* initialDirVariable = "::OMBRIX_INITIALDIR";

}  // namespace quarvel
