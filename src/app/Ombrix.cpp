// Before the Tk headers: the fit core brings Eigen, which X11 macros would break.
#include "fit/QuarvelDravik.hpp"

#include "app/Ombrix.hpp"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "base/Text.hpp"
#include "print/AppPrint.hpp"

namespace quarvel {

// Order matters here: the initial directory is set once per interpreter, the window's close button
// is routed to exit(), the panels are built, and only then is the frame packed and the root window
// shown.
Ombrix::Ombrix(const tk::Window& master, const tk::Options& options)
    : tk::Frame(master, options, {{"class", "Ombrix"}}), root(master) {
    // The open-file dialog starts where the program was started, for the whole process.
    if (!interp().getvar_if(initialDirVariable)) {
        std::error_code ec;
        // When the working directory cannot be read, the error_code overload returns an empty
        // path, and the variable becomes "".
        interp().setvar(initialDirVariable, std::filesystem::current_path(ec).string());
    }
    chooseFile = [this](const tk::Options& opts) {
        return interp().call("tk_getOpenFile", opts).str();
    };
    // The close button only calls exit(), which flags the request and calls onExit; destroying the
    // window is left to that hook.
    interp().call("wm", "protocol", root, "WM_DELETE_WINDOW",
                  register_callback(tk::make_callback([this] { exit(); }), "exit"));
    build();
    pack({{"fill", "both"}, {"expand", 1}});
    interp().call("wm", "deiconify", root);
}

Ombrix::~Ombrix() = default;

void Ombrix::build() {
    // Rows 0 to 2 (menu bar, toolbar, scan info) keep their height; row 3 and column 1 take all
    // extra space. The source panel spans rows 2 and 3 of column 0.
    for (int row : {0, 1, 2}) interp().call("grid", "rowconfigure", *this, row, "-weight", 0);
    interp().call("grid", "rowconfigure", *this, 3, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 0);
    interp().call("grid", "columnconfigure", *this, 1, "-weight", 1);

    // Fixed order: later panels read the earlier ones in their constructors.
    scan_info = std::make_unique<ScanInfoWidget>(*this, tk::Options{{"relief", "groove"}, {"borderwidth", 2}});
    scan_info->grid({{"row", 2}, {"column", 1}, {"sticky", "nsew"}, {"padx", 20}, {"pady", 10}});

    graph = std::make_unique<quarvel::graph::SpecGraph>(
        *this, eh, tk::Options{{"relief", "raise"}, {"borderwidth", 2}, {"highlightthickness", 0}});
    graph->grid({{"row", 3}, {"column", 1}, {"sticky", "nsew"}});
    // The plot's own Print entry: the graph alone through the composite print, with a record
    // of its own.
    graph->setPrintAction([this] {
        // The graph's own print has only the Graph part and its own graphprnconf, so its choices
        // stay separate from the main print's prnconf.
        print::AppPrint(*graph, "", true,
                        {{"Graph", [this](const std::filesystem::path& f) { graph->printps(f.string()); }}},
                        graphprnconf);
    });

    // WSource is given a callback that passes scan values to scan_info, which is why scan_info
    // must already exist.
    wsrc = std::make_unique<WSource>(
        *this, eh, [this](const ScanInfoValues& v) { scaninfo_widget_configure(v); },
        tk::Options{{"relief", "ridge"}, {"borderwidth", 1}, {"background", "#ffffff"}, {"highlightthickness", 0}});
    unhide_src();

    mbar = std::make_unique<WMenubar>(*this, tk::Options{{"relief", "raise"}, {"borderwidth", 1}});
    mbar->grid({{"row", 0}, {"column", 0}, {"columnspan", 2}, {"sticky", "ew"}});
    toolbar = std::make_unique<WToolbar>(*this, nullptr, tk::Options{{"relief", "raise"}, {"borderwidth", 1}});
    toolbar->grid({{"row", 1}, {"column", 0}, {"columnspan", 2}, {"sticky", "ew"}});
}

void Ombrix::run(const StartOptions& options) {
    // A spec connection takes precedence over an input file. The long scan number is narrowed to
    // int, and -1 passes through as the source manager's choice.
    if (options.spec)
        openspec(*options.spec, options.shm);
    else if (options.inputfile)
        wsrc->openfile(*options.inputfile, int(options.scanno));
    interp().call("wm", "geometry", root, "800x500");
    interp().call("wm", "title", root, "QuarVel");
    // An empty value counts as not given, for both hiding and iconifying.
    if (options.hide_src && !options.hide_src->empty()) hide_src();
    if (options.iconify && !options.iconify->empty()) interp().call("wm", "iconify", root);
}

void Ombrix::openfile() {
    std::string dir = interp().getvar(initialDirVariable).str();
    std::string file = chooseFile({{"initialdir", dir},
                                   {"filetypes", tk::list(tk::list("all", "*"),
                                                          tk::list(".spec", "*.spec"),
                                                          tk::list(".dat", "*.dat"))},
                                   {"parent", root}});
    if (file.empty()) return;
    // The dialog gives Tcl's reading of the name: bytes that are not UTF-8 (an older Latin-1
    // name) come back as Latin-1 characters, which name no file; their bytes do.
    std::error_code ec;
    // The Latin-1 reading is tried only when the name as given does not exist, and it is used only
    // if the file it names exists.
    if (!std::filesystem::exists(file, ec))
        if (auto bytes = latin1Bytes(file); bytes && std::filesystem::exists(*bytes, ec)) file = *bytes;
    // The chosen file's directory becomes the start of the next open dialog, for the whole
    // interpreter.
    interp().setvar(initialDirVariable, std::filesystem::path(file).parent_path().string());
    wsrc->openfile(file, -1);
}

void Ombrix::exit() {
    // The flag is set before the hook runs, so onExit can already see that an exit was requested.
    exit_requested_ = true;
    if (onExit) onExit();
}

void Ombrix::hide_src() { wsrc->forget(); }

void Ombrix::unhide_src() {
    wsrc->grid({{"row", 2}, {"column", 0}, {"rowspan", 2}, {"sticky", "nsew"}});
}

void Ombrix::hide_scaninfo() { scan_info->forget(); }

void Ombrix::unhide_scaninfo() {
    scan_info->grid({{"row", 2}, {"column", 1}, {"sticky", "nsew"}, {"padx", 0}, {"pady", 0}});
}

void Ombrix::logX() { graph->setlog("x"); }
void Ombrix::logY() { graph->setlog("y"); }
namespace {
// Missing optional names are passed to the fit window as empty strings.
DravikData dravik_data(const FitRequest& r) {
    return DravikData{.xdata = r.xdata,
                      .ydata = r.ydata,
                      .xmin = r.xmin,
                      .xmax = r.xmax,
                      .source = r.source.value_or(""),
                      .scan = r.scan.value_or(""),
                      .moncounter = r.moncounter,
                      .mondata = r.mondata,
                      .yname = r.yname.value_or(""),
                      .xname = r.xname.value_or("")};
}
}  // namespace

void Ombrix::fit() {
    // An open fit window is raised and refreshed with the current curve instead of a second one
    // being made.
    if (fitwin && fitwin->exists()) {
        interp().call("raise", *fitwin);
        fitupdate();
        return;
    }
    auto r = fitrequest();
    if (!r) return;
    // The old, closed window is destroyed before the new one is built.
    fitwin.reset();
    fitwin = std::make_unique<Dravik>(*this, dravik_data(*r),
                                      DravikOptions{.eh = &eh,
                                                    .dataupdate = [this] { fitupdate(); },
                                                    .resultbox = [this](const std::string& curve,
                                                                        const std::optional<std::string>& text) {
                                                        // Both callbacks check graph, since the fit window
                                                        // can call them while the graph is being torn down.
                                                        if (graph) graph->curveNote(curve, text);
                                                    },
                                                    .fittedcurve =
                                                        [this](const std::string& curve, const std::vector<double>& x,
                                                               const std::vector<double>& y) {
                                                            if (graph) graph->computedCurve(curve, x, y);
                                                        },
                                                    .prnconf = &prnconf});
}

void Ombrix::fitupdate() {
    if (!fitwin || !fitwin->exists()) return;
    // Without a usable curve the fit window keeps its previous data.
    if (auto r = fitrequest()) fitwin->pretreat(dravik_data(*r));
}

std::optional<FitRequest> Ombrix::fitrequest() {
    FitRequest r;
    if (SourcePage* page = wsrc->sourcePage()) {
        r.source = page->source();
        r.scan = page->scan();
    }
    std::tie(r.xmin, r.xmax) = graph->xlimits();
    if (auto a = graph->activeElement()) {
        r.xdata = std::move(a->xdata);
        r.ydata = std::move(a->ydata);
        r.yname = std::move(a->yname);
        r.xname = std::move(a->xname);
        r.moncounter = std::move(a->moncounter);
        // Monitor data is copied only for a real monitor counter; with "none", mondata stays
        // empty.
        if (r.moncounter != "none") r.mondata = std::move(a->mondata);
    }
    // all_of is true on an empty range, so no active curve (empty ydata) and an all-zero curve
    // such as {0,0,0} both give no request.
    if (std::all_of(r.ydata.begin(), r.ydata.end(), [](double y) { return y == 0; })) return std::nullopt;
    return r;
}
void Ombrix::prev() { wsrc->prev(); }
void Ombrix::next() { wsrc->next(); }
void Ombrix::last() { wsrc->last(); }
void Ombrix::mark() { wsrc->mark(); }
void Ombrix::extract() { wsrc->extract(); }
void Ombrix::close() { wsrc->close(); }
void Ombrix::openspec(const std::string& spec, const std::optional<std::string>& shm) { wsrc->openspec(spec, shm); }
void Ombrix::reset() { wsrc->reset(); }
void Ombrix::scaninfo_widget_configure(const ScanInfoValues& values) { scan_info->configure(values); }
void Ombrix::gridon() { graph->gridon(); }
void Ombrix::crosshairs() { graph->crosshairs(); }
void Ombrix::zoomplus() { graph->zoomplus(); }
void Ombrix::zoomminus() { graph->zoomminus(); }
void Ombrix::resetzoom() { graph->zoomreset(); }
std::optional<std::string> Ombrix::zorvagraph_cget(const std::string& option) {
    const auto state = graph->cget(option);
    // A set state is passed back as its decimal text, e.g. 1 becomes "1".
    return state ? std::optional<std::string>(std::to_string(*state)) : std::nullopt;
}
// ---- Printing ---------------------------------------------------------------------------------

namespace {
// The source and scan a print is titled with; empty texts without a source.
std::pair<std::string, std::string> shownNames(WSource& wsrc) {
    SourcePage* page = wsrc.sourcePage();
    if (!page) return {};
    std::string source = page->source();
    return {std::move(source), page->scan().value_or("")};
}
}  // namespace

void Ombrix::printps() {
    // Printing needs a selected source; without one nothing happens.
    if (!wsrc || !wsrc->selected_src()) return;
    const bool fitOpen = fitwin && fitwin->exists();
    print::Parts parts{{"Graph", [this](const std::filesystem::path& f) { graph->printps(f.string()); }},
                       {"ScanInfo", [this](const std::filesystem::path& f) { printscaninfo(f.string()); }}};
    // The fit window's page can be printed only while that window is open.
    if (fitOpen) parts["Dravik"] = [this](const std::filesystem::path& f) { fitwin->printps(f.string()); };
    // The default selection is written only the first time: Graph and ScanInfo on, Dravik off if
    // the fit was open. Later prints keep the user's choices.
    if (!prnconf.childstc.count(print::appEntry)) {
        print::Selection s{{"Graph", 1}, {"ScanInfo", 1}};
        if (fitOpen) s["Dravik"] = 0;
        prnconf.childstc[print::appEntry].selection = s;
    }
    const auto [source, scan] = shownNames(*wsrc);
    // Example: "File: a.spec Scan: 3"; without a page, "File:  Scan: ".
    const std::string title = "File: " + source + " Scan: " + scan;
    print::AppPrint(root, title, false, parts, prnconf);
}

void Ombrix::printscaninfo(const std::string& fname) {
    print::ScanSummary s;
    const std::string source = wsrc->selected_src().value_or("");
    std::error_code ec;
    // A source that is a regular file is printed by file name with its scan header. Any other
    // source is printed by source and scan names.
    if (!source.empty() && std::filesystem::is_regular_file(source, ec)) {
        s.file = source;
        if (SourcePage* page = wsrc->sourcePage()) s.header = page->header().value_or(std::vector<std::string>{});
    } else {
        s.source = source;
        s.scan = shownNames(*wsrc).second;
    }
    s.h = scan_info->hval();
    s.k = scan_info->kval();
    s.l = scan_info->lval();
    const ScanInfoModel& panel = scan_info->model();
    s.peak = panel.number(ScanInfoField::peak);
    s.peakpos = panel.number(ScanInfoField::peakpos);
    s.fwhm = panel.number(ScanInfoField::fwhm);
    s.cfwhm = panel.number(ScanInfoField::cfwhm);
    s.com = panel.number(ScanInfoField::com);
    // The fit section is printed only for a fit window that exists, is in the "Ready" state and
    // has a chi-square.
    if (fitwin && fitwin->exists() && fitwin->state() == "Ready" && fitwin->chisq()) {
        print::FitSummary f{fitwin->core().selected_th(), *fitwin->chisq(), {}};
        for (const auto& n : *fitwin->final_theory())
            f.parameters.push_back({n, fitwin->param_win().table().record(n).fitresult});
        s.fit = std::move(f);
    }
    print::write_text_page(root, prnconf, print::scan_summary_text(s), "Courier 16 bold", fname);
}

// ---- Curve operations -------------------------------------------------------------------------

namespace {

GraphCurve graphCurve(const graph::CurveSet& curves, const graph::Graphelement& e) {
    // Takes a copy of the curve's values and monitor, so later changes to the graph do not alter
    // it.
    return GraphCurve{.name = e.name(), .xname = curves.xnameOf(e), .x = e.getxdata(), .y = e.getydata(),
                      .moncounter = e.moncounter(), .mondata = e.mondata()};
}

// The active curve, none when it is missing or all zero.
std::optional<GraphCurve> activeCurve(const graph::CurveSet& curves) {
    const graph::Graphelement* e = curves.active();
    if (!e) return std::nullopt;
    GraphCurve c = graphCurve(curves, *e);
    // Empty y data also counts as all zero, so such a curve is treated as no active curve.
    if (std::all_of(c.y.begin(), c.y.end(), [](double y) { return y == 0; })) return std::nullopt;
    return c;
}

}  // namespace

SpecFunctions& Ombrix::functions() {
    // Made on first use and kept, so factors and settings persist between operations.
    if (!mathfuns) mathfuns = std::make_unique<SpecFunctions>(&eh);
    return *mathfuns;
}

void Ombrix::curveAction(const std::string& errortext, bool withReason, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        // Only manipulate passes withReason, which adds the exception text on a new line below
        // errortext.
        tk::error_box(*this, "Error", withReason ? errortext + "\n" + e.what() : errortext);
    }
}

void Ombrix::smooth() {
    auto c = activeCurve(graph->curves());
    if (!c) return;
    curveAction("Error smoothing data", false, [&] { functions().smooth(c->x, c->y, c->xname.value_or(""), c->name); });
}

void Ombrix::derive() {
    auto c = activeCurve(graph->curves());
    if (!c) return;
    curveAction("Error calculating derivative", false,
                [&] { functions().numderiv(c->x, c->y, c->xname.value_or(""), c->name); });
}

void Ombrix::forceymintozero() {
    auto c = activeCurve(graph->curves());
    if (!c) return;
    curveAction("Cannot force ymin to zero", false,
                [&] { functions().forceymintozero(c->x, c->y, c->xname.value_or(""), c->name); });
}

void Ombrix::swapsign() {
    auto c = activeCurve(graph->curves());
    if (!c) return;
    curveAction("Error swapping signs", false, [&] { functions().swapsign(c->x, c->y, c->xname.value_or(""), c->name); });
}

void Ombrix::manipulate() {
    // The first call only opens the dialog with the current factor, offset and constant. The
    // dialog's callback calls manipulate again, which then reads the fields and applies them.
    if (!manipwin || !manipwin->exists()) {
        const SpecFunctions& f = functions();
        manipwin = std::make_unique<ManipDialog>(*this, f.manipfactor, f.manipoffset, f.manipconstant,
                                                 [this] { manipulate(); });
        return;
    }
    manipwin->raise();
    // The fields are read even when no active curve follows, so the dialog is raised and read on
    // every call.
    const std::string factor = manipwin->factor(), offset = manipwin->offset(), constant = manipwin->constant();
    auto c = activeCurve(graph->curves());
    if (!c) return;
    curveAction("Error manipulating data", true, [&] {
        functions().manipulate(c->x, c->y, c->xname.value_or(""), c->name, factor, offset, constant);
    });
}

void Ombrix::average() {
    const auto& curves = graph->curves();
    if (curves.elements().empty()) return;
    std::vector<GraphCurve> all;
    // Averaging takes every curve through graphCurve, all-zero ones included, unlike the
    // single-curve operations.
    for (const auto& e : curves.elements()) all.push_back(graphCurve(curves, *e));
    curveAction("Cannot average data", false, [&] { functions().average(all); });
}

void Ombrix::substract() {
    const auto& curves = graph->curves();
    auto b = activeCurve(curves);
    if (!b) return;
    // Curves made by this walk are not in the list; each curve is read when its turn comes,
    // after the graph has taken the differences before it.
    std::vector<std::string> noted;
    // The names are taken before the walk, and each curve is looked up again by name when its turn
    // comes. Names no longer found are skipped.
    for (const auto& e : curves.elements()) noted.push_back(e->name());
    curveAction("Cannot substract data", false, [&] {
        for (const auto& name : noted)
            if (const graph::Graphelement* e = curves.find(name)) functions().substract(*b, graphCurve(curves, *e));
    });
}

// ---- end of curve operations ------------------------------------------------------------------

namespace {
// Raises the open viewer in `newest` and replaces it with a new empty one.
// Side effects: drops the viewers the user closed, clearing the handles that named them.
ScanShowWidget& openViewer(Ombrix& m, ScanShowWidget*& newest) {
    // Handles naming closed viewers are cleared before erase_if destroys those viewers, so no
    // handle is left pointing at a freed object.
    for (auto& v : m.viewers)
        if (!v->exists())
            for (ScanShowWidget** h : {&m.headerwin, &m.motorwin, &m.datawin})
                if (*h == v.get()) *h = nullptr;
    std::erase_if(m.viewers, [](const auto& v) { return !v->exists(); });
    if (newest) m.interp().call("raise", *newest);
    // The new viewer is owned by m.viewers; the handle only points to it and becomes the viewer
    // raised on the next call.
    newest = m.viewers.emplace_back(std::make_unique<ScanShowWidget>(m)).get();
    return *newest;
}
}  // namespace

void Ombrix::show_file_scan_header() {
    SourcePage* page = wsrc->sourcePage();
    if (!page) return;
    auto header = page->header();
    if (!header) return;
    // A header viewer opens only when a page is shown and it has a header.
    openViewer(*this, headerwin).show_header(*header, page->source(), page->scan());
}

void Ombrix::show_motor_position() {
    SourcePage* page = wsrc->sourcePage();
    if (!page) return;
    auto values = page->motorPositions();
    if (!values) return;
    auto names = page->motorNames();
    std::string source = page->source();
    openViewer(*this, motorwin).show_motor(*values, names, source, page->scan());
}

void Ombrix::show_data() {
    SourcePage* page = wsrc->sourcePage();
    if (!page) return;
    auto data = page->columns();
    if (!data) return;
    auto names = page->columnNames().value_or(TextList{});
    std::string source = page->source();
    auto scan = page->scan();
    const CounterChoice choice = page->choice();
    // The columns and names are moved into the viewer, and the page's X and Y counter choice picks
    // what the viewer shows.
    openViewer(*this, datawin).show_data(std::move(*data), std::move(names), source, scan,
                                         ScanShowData::toview(choice.x, choice.y));
}

}  // namespace quarvel
