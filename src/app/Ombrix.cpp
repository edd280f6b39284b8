// Before the Tk headers: the fit core brings Eigen, which X11 macros would break.
#include "fit/QuarvelDravik.hpp"

#include "app/Ombrix.hpp"

#include <algorithm>
#include <filesystem>

namespace quarvel {

Ombrix::Ombrix(const tk::Window& master, const tk::Options& options)
    : tk::Frame(master, options, {{"class", "Ombrix"}}), root(master) {
    // The open-file dialog starts where the program was started, for the whole process.
    if (!interp().getvar_if(initialDirVariable)) {
        std::error_code ec;
        interp().setvar(initialDirVariable, std::filesystem::current_path(ec).string());
    }
    chooseFile = [this](const tk::Options& opts) {
        return interp().call("tk_getOpenFile", opts).str();
    };
    interp().call("wm", "protocol", root, "WM_DELETE_WINDOW",
                  register_callback(tk::make_callback([this] { exit(); }), "exit"));
    build();
    pack({{"fill", "both"}, {"expand", 1}});
    interp().call("wm", "deiconify", root);
    // Control-f anywhere in the main window asks for a fit of the active curve.
    bind_to(root.path(), "<Control-f>", tk::make_callback([this] { fit(); }));
}

Ombrix::~Ombrix() = default;

void Ombrix::build() {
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

    wsrc = std::make_unique<WSource>(
        *this, eh, [this](const ScanInfoValues& v) { scaninfo_widget_configure(v); },
        tk::Options{{"relief", "ridge"}, {"borderwidth", 1}, {"background", "#ffffff"}, {"highlightthickness", 0}});
    unhide_src();

    mbar = std::make_unique<tk::Frame>(*this, tk::Options{{"relief", "raise"}, {"borderwidth", 1}});
    mbar->grid({{"row", 0}, {"column", 0}, {"columnspan", 2}, {"sticky", "ew"}});
    toolbar = std::make_unique<tk::Frame>(*this, tk::Options{{"relief", "raise"}, {"borderwidth", 1}});
    toolbar->grid({{"row", 1}, {"column", 0}, {"columnspan", 2}, {"sticky", "ew"}});
}

void Ombrix::run(const StartOptions& options) {
    if (options.spec)
        openspec(*options.spec, options.shm);
    else if (options.inputfile)
        wsrc->openfile(*options.inputfile, int(options.scanno));
    interp().call("wm", "geometry", root, "800x500");
    interp().call("wm", "title", root, "QuarVel");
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
    interp().setvar(initialDirVariable, std::filesystem::path(file).parent_path().string());
    wsrc->openfile(file, -1);
}

void Ombrix::exit() {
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
    if (fitwin && fitwin->exists()) {
        interp().call("raise", *fitwin);
        fitupdate();
        return;
    }
    auto r = fitrequest();
    if (!r) return;
    fitwin.reset();
    fitwin = std::make_unique<Dravik>(*this, dravik_data(*r),
                                      DravikOptions{.eh = &eh,
                                                    .dataupdate = [this] { fitupdate(); },
                                                    .resultbox = [this](const std::optional<std::string>& text) {
                                                        fit_resultbox(text);
                                                    }});
}

void Ombrix::fitupdate() {
    if (!fitwin || !fitwin->exists()) return;
    if (auto r = fitrequest()) fitwin->pretreat(dravik_data(*r));
}

void Ombrix::fit_resultbox(const std::optional<std::string>& text) {
    if (!graph || !exists()) return;
    if (resultbox_) {
        try {
            graph->bgraph().marker_delete(*resultbox_);
        } catch (const tk::TclError&) {
            // Already gone with the graph's markers.
        }
        resultbox_.reset();
    }
    if (!text) return;
    resultbox_ = graph->bgraph().marker_create(
        "text", {{"coords", tk::list("-Inf", "Inf")},
                 {"anchor", "nw"},
                 {"text", *text},
                 {"justify", "left"},
                 {"foreground", "red"},
                 {"background", "white"},
                 {"font", tk::list("Helvetica", 9)},
                 {"padx", 4},
                 {"pady", 4}});
}

std::optional<FitRequest> Ombrix::fitrequest() {
    FitRequest r;
    auto text = [](const ConfValue& v) {
        return std::holds_alternative<std::string>(v) ? std::optional(std::get<std::string>(v)) : std::nullopt;
    };
    r.source = text(wsrc->getconf("source"));
    r.scan = text(wsrc->getconf("scan"));
    auto numbers = [&](const char* option) {
        auto v = graph->getactiveconf(option);
        if (!v) return RealArray{};
        if (v->is<RealArray>()) return std::get<RealArray>(v->variant());
        if (v->is<IntArray>()) {
            const auto& i = std::get<IntArray>(v->variant());
            return RealArray(i.begin(), i.end());
        }
        return RealArray{};
    };
    auto name = [&](const char* option) -> std::optional<std::string> {
        auto v = graph->getactiveconf(option);
        if (v && v->is<std::string>()) return std::get<std::string>(v->variant());
        return std::nullopt;
    };
    r.xdata = numbers("xdata");
    r.ydata = numbers("ydata");
    RealArray limits = numbers("x_limits");
    if (limits.size() >= 2) r.xmin = limits[0], r.xmax = limits[1];
    r.yname = name("yname");
    r.xname = name("xname");
    r.moncounter = name("moncounter").value_or("none");
    if (r.moncounter != "none") r.mondata = numbers("mondata");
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
    return state ? std::optional<std::string>(std::to_string(*state)) : std::nullopt;
}
void Ombrix::printps() {}

}  // namespace quarvel
