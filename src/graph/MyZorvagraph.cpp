#include "graph/MyZorvagraph.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graph/BltColumn.hpp"
#include "graph/FontMap.hpp"
#include "graph/Readout.hpp"
#include "base/Output.hpp"
#include "base/Text.hpp"

namespace quarvel::graph {

namespace {

constexpr bool kDebug = false;

// Fonts are passed as Tcl lists of family and point size.
tk::Obj titleFont() { return tk::list("Helvetica", 16); }
tk::Obj tickFont() { return tk::list("Helvetica", 14); }
// Named explicitly so the legend measures, draws and prints in one known font.
tk::Obj legendFont() { return tk::list("Helvetica", 12); }
tk::Obj noteFont() { return tk::list("Helvetica", 9); }

// A binding script calling `command` with fixed words: the words are list-quoted and their '%'
// doubled, so no text of a curve name is ever substituted or evaluated.
std::string bindingScript(const std::string& command, std::initializer_list<std::string_view> words,
                          std::string_view fields = "") {
    // The list form quotes each word. Every '%' is then doubled, because Tk's bind substitutes
    // %-sequences before it evaluates the script. A curve named "a%b" becomes a%%b, which bind
    // turns back into a%b.
    std::vector<tk::Obj> list{tk::Obj(command)};
    for (auto w : words) list.emplace_back(w);
    std::string script;
    for (char c : tk::Obj::list_of(list).str()) {
        script += c;
        if (c == '%') script += '%';
    }
    // Fields are appended after the doubling, so requested sequences such as "%X %Y" are still
    // substituted.
    if (!fields.empty()) script += " " + std::string(fields);
    return script;
}

// A function-local static, built on first use and empty by default. While it is empty, askString
// builds its own dialog.
AskStringFn& askHook() {
    static AskStringFn hook;
    return hook;
}

// `on` is the label shown while the option is on, `off` while it is off, as chosen by
// zorvagraph_menuconf.
struct MenuEntry {
    const char* key;
    const char* on;
    const char* off;
};
// The right-button menu; nullptr keys are separators.
constexpr MenuEntry kMenu[] = {
    {"zoom+", "Zoom +", "Zoom +"},
    {"zoom-", "Zoom -", "Zoom -"},
    {"reset_zoom", "Reset Zoom", "Reset Zoom"},
    {nullptr, nullptr, nullptr},
    {"crosshairs", "Crosshairs off", "Crosshairs on"},
    {"points", "Hide points", "Show points"},
    {"lines", "Hide lines", "Show lines"},
    {nullptr, nullptr, nullptr},
    {"logx", "Linear X", "Log X"},
    {"logy", "Linear Y", "Log Y"},
    {"logy2", "Linear Y2", "Log Y2"},
    {nullptr, nullptr, nullptr},
    {"grid", "Grid off", "Grid on"},
    {nullptr, nullptr, nullptr},
    {"print", "Print", "Print"},
};

}  // namespace

// ---- text dialog -------------------------------------------------------------------------

void setAskStringHook(AskStringFn hook) { askHook() = std::move(hook); }

// Builds a modal toplevel with an entry, grabs input and waits in tkwait until the window is
// destroyed. It returns the entry text, possibly empty, after OK or Return. It returns nullopt
// after Cancel, Escape or the window manager's close.
std::optional<std::string> askString(const tk::Window& parent, const std::string& title, const std::string& prompt) {
    if (askHook()) return askHook()(parent, title, prompt);
    tk::Interp& in = parent.interp();
    tk::Toplevel top(parent, {{"class", "Dialog"}});
    top.call("configure", "-padx", 8, "-pady", 8);
    in.call("wm", "title", top, title);
    in.call("wm", "transient", top, parent.winfo("toplevel"));
    tk::StringVar text(in, std::string());
    bool ok = false;
    const std::string label = top.child_path("prompt");
    in.call("label", label, "-text", prompt, "-anchor", "w");
    const std::string entry = top.child_path("entry");
    in.call("entry", entry, "-textvariable", text, "-width", 30);
    const std::string buttons = top.child_path("buttons");
    in.call("frame", buttons);
    // Closes without setting ok; Cancel, Escape and WM_DELETE_WINDOW all share it.
    const std::string done = top.callback([&] { in.call("destroy", top); });
    const std::string accept = top.callback([&] {
        ok = true;
        in.call("destroy", top);
    });
    in.call("button", buttons + ".ok", "-text", "OK", "-width", 6, "-default", "active", "-command", accept);
    in.call("button", buttons + ".cancel", "-text", "Cancel", "-width", 6, "-command", done);
    in.call("pack", buttons + ".ok", buttons + ".cancel", "-side", "left", "-padx", 6);
    in.call("pack", label, entry, buttons, "-side", "top", "-fill", "x", "-pady", 3);
    in.call("bind", top, "<Return>", accept);
    in.call("bind", top, "<Escape>", done);
    in.call("wm", "protocol", top, "WM_DELETE_WINDOW", done);
    in.call("focus", entry);
    // The window must be viewable before grab, so idle tasks run first to map it.
    in.update_idletasks();
    in.call("grab", top);
    in.call("tkwait", "window", top);
    // The text comes from the Tcl variable, which still holds the value after the entry widget is
    // gone.
    if (!ok) return std::nullopt;
    return text.get();
}

// ---- construction ------------------------------------------------------------------------

struct Zorvagraph::ElementLook {
    // The last real symbol of the element, restored when points are shown again.
    std::string symbol;
    // Likewise for the shared active pen.
    std::string pensymbol;
    // Restored when lines are shown again.
    std::string linewidth = "1";
    std::string penlinewidth = "1";
    // Used by relabelLegend to pad every label to a common width.
    long labelWidth = 0;  // of the name in the legend font, in pixels
    // The last -label sent, so that unchanged labels are not configured again.
    std::string label;
    std::unique_ptr<tk::Widget> menu;
    // Mirrors the BLT activation, for coverOwnSymbols.
    bool active = false;
    bool computed = false;               // symbols thinned (-maxsymbols)
    // The last -pixels sent, so that a repeated call costs no configure.
    std::string pixels = kSymbolPixels;  // the element's own symbol size as configured
    // Set by computedCurve. While set, the element draws from these vectors instead of the curve's
    // columns.
    std::optional<tk::Vector> modelx, modely;  // the finer line a computed curve is drawn with
};

// Without a given event handler the graph makes and owns one. eh_ points to whichever handler is
// in use.
Zorvagraph::Zorvagraph(const tk::Window& master, ActiveElementCom act_elnt_com, const tk::Options& options,
                       EventHandler* eh)
    : tk::Frame(master, options),
      own_eh_(eh ? nullptr : std::make_unique<EventHandler>()),
      eh_(eh ? eh : own_eh_.get()),
      active_element_com_(std::move(act_elnt_com)),
      xlabel_(interp(), "X"),
      ylabel_(interp(), "Y"),
      coorx_(interp(), kNoReadout),
      coory_(interp(), kNoReadout),
      usemon_(interp(), "Off"),
      status_(interp(), "Ready") {
    // A modest requested height: the graph expands into whatever the window leaves, and a
    // larger request would squeeze the rows below it in the main window's usual size.
    bgraph_ = std::make_unique<tk::Graph>(
        *this, tk::Options{}, tk::Options{{"topmargin", 0}, {"title", ""}, {"bufferelements", 0}, {"height", 200}});
    auto& g = *bgraph_;
    for (const char* axis : {"x", "y", "y2"})
        g.call("axis", "configure", axis, "-titlefont", titleFont(), "-tickfont", tickFont());
    g.call("legend", "configure", "-hide", 0, "-anchor", "sw", "-position", "bottom", "-relief", "raised", "-padx", 4,
           "-foreground", "#000", "-background", "#eec", "-activerelief", "flat", "-activebackground", "#eeeeee",
           "-activeforeground", "#00f", "-font", legendFont());
    // One pen is shared by every element through -activepen. The points and lines toggles
    // therefore save and restore its symbol and width along with each element's own.
    g.call("pen", "create", "activepen", "-pixels", kSymbolPixels, "-symbol", "circle", "-color", "#00f");
    g.bind("<Motion>", [this](const tk::Args& a) { motion(int(a.as_int(0)), int(a.as_int(1))); }, {"%x", "%y"});
    // A resize changes the plot's extent, so the axis titles are fitted again.
    g.bind("<Configure>", [this] { refitTitles(); });
    // Run at idle from axisTitle. Clearing refitId_ first lets the next axisTitle schedule a fresh
    // refit.
    refitCommand_ = callback([this] {
        refitId_.clear();
        refitTitles();
    }, "refit");

    button1_event_ = eh_->create("GraphButton1Interaction");
    // Lets other code switch button 1 into export mode. The destructor unregisters the same name
    // and owner.
    eh_->register_("GraphExportButton1", Callback::onFire("exportbutton1", this, [this] { exportbutton1(); }));

    // The one command behind the legend bindings and every curve menu. Its words are an action, a
    // curve name and, for popup, the root x and y. Unknown actions do nothing.
    element_cmd_ = g.callback(
        [this](const tk::Args& a) {
            const std::string action = a.str(0), name = a.str(1);
            if (action == "select") curves_.select(name);
            else if (action == "popup") curvePopup(name, int(a.as_int(2)), int(a.as_int(3)));
            else if (action == "away") curves_.away(name);
            else if (action == "y") curves_.mapCurve(name, "y");
            else if (action == "y2") curves_.mapCurve(name, "y2");
            else if (action == "clone") cloneCurve(name);
        },
        "curve");

    buildLayout();
    // Button 1 zooms at first; export mode starts only through exportbutton1.
    zoomset(1);
    bindMouse();
    buildMenu();
    g.bind("<ButtonPress-3>",
           [this](const tk::Args& a) {
               // The menu opens only when the press falls inside the plot area.
               if (inside(int(a.as_int(0)), int(a.as_int(1)))) menupopup(int(a.as_int(2)), int(a.as_int(3)));
           },
           {"%x", "%y", "%X", "%Y"}, true);
}

// A pending idle refit is cancelled so that refitCommand_ does not run after the graph is gone.
// Errors are ignored, since the interpreter may already be torn down.
Zorvagraph::~Zorvagraph() {
    eh_->unregister("GraphExportButton1", Callback("exportbutton1", this));
    if (tk::Interp* in = interp_ref().get()) {
        try {
            if (!refitId_.empty()) in->call("after", "cancel", refitId_);
        } catch (...) {
        }
    }
}

void Zorvagraph::buildLayout() {
    auto& in = interp();
    const std::string sep = child_path("sep");
    in.call("frame", sep, "-height", 2, "-bd", 2, "-relief", "ridge");

    const std::string coords = child_path("coords");
    in.call("frame", coords);
    in.call("label", coords + ".xl", "-textvariable", xlabel_);
    in.call("label", coords + ".xv", "-textvariable", coorx_, "-background", "white", "-bd", 1, "-relief", "ridge");
    in.call("label", coords + ".yl", "-textvariable", ylabel_);
    in.call("label", coords + ".yv", "-textvariable", coory_, "-background", "white", "-bd", 1, "-relief", "ridge");
    // Label and value for x go in columns 0 and 1, those for y in columns 2 and 3.
    int column = 0;
    for (const char* w : {".xl", ".xv", ".yl", ".yv"})
        in.call("grid", coords + w, "-row", 0, "-column", column++, "-sticky", "w");

    const std::string bottom = child_path("bottom");
    in.call("frame", bottom);
    in.call("label", bottom + ".mon", "-text", "Monitor");
    in.call("label", bottom + ".usemon", "-textvariable", usemon_, "-relief", "ridge", "-foreground", "#f00");
    in.call("label", bottom + ".gap", "-width", 3);
    in.call("label", bottom + ".status", "-textvariable", status_, "-anchor", "w", "-bd", 1, "-relief", "sunken");
    in.call("grid", bottom + ".mon", "-row", 0, "-column", 0, "-sticky", "e");
    in.call("grid", bottom + ".usemon", "-row", 0, "-column", 1, "-sticky", "e");
    in.call("grid", bottom + ".gap", "-row", 0, "-column", 2);
    in.call("grid", bottom + ".status", "-row", 0, "-column", 3, "-sticky", "ew");
    // Only column 3 has weight, so the status label takes all extra width.
    in.call("grid", "columnconfigure", bottom, 3, "-weight", 1);
    // Top to bottom: graph, separator, read-out, status. The rows are packed first, from the
    // bottom up, so that a window too small for everything shrinks the graph, not the rows.
    in.call("pack", bottom, "-side", "bottom", "-fill", "x");
    in.call("pack", coords, "-side", "bottom", "-anchor", "w");
    in.call("pack", sep, "-side", "bottom", "-fill", "x");
    bgraph_->pack({{"side", "top"}, {"fill", "both"}, {"expand", 1}});
}

void Zorvagraph::bindMouse() {
    auto& g = *bgraph_;
    // Both buttons report press, drag and release with their number. The handlers decide from
    // zoom_button_ whether that means zoom or export.
    for (int b : {1, 2}) {
        const std::string n = std::to_string(b);
        g.bind("<ButtonPress-" + n + ">", [this, b](const tk::Args& a) { press(b, int(a.as_int(0)), int(a.as_int(1))); },
               {"%x", "%y"});
        g.bind("<B" + n + "-Motion>", [this, b](const tk::Args& a) { drag(b, int(a.as_int(0)), int(a.as_int(1))); },
               {"%x", "%y"});
        g.bind("<ButtonRelease-" + n + ">",
               [this, b](const tk::Args& a) { release(b, int(a.as_int(0)), int(a.as_int(1))); }, {"%x", "%y"});
    }
}

void Zorvagraph::buildMenu() {
    auto& in = interp();
    menu_ = child_path("menu");
    in.call("menu", menu_, "-tearoff", 0);
    // The index also counts separators, because entryconfigure indexes count them too:
    // "crosshairs" is index 4, after three commands and one separator.
    int index = 0;
    for (const auto& e : kMenu) {
        if (!e.key) {
            in.call(menu_, "add", "separator");
        } else {
            const std::string key = e.key;
            const std::string cmd = callback(
                [this, key] {
                    if (key == "zoom+") zoomplus();
                    else if (key == "zoom-") zoomminus();
                    else if (key == "reset_zoom") zoomreset();
                    else if (key == "crosshairs") crosshairs();
                    else if (key == "points") pointsoff();
                    else if (key == "lines") linesoff();
                    else if (key == "logx") setlog("x");
                    else if (key == "logy") setlog("y");
                    else if (key == "logy2") setlog("y2");
                    else if (key == "grid") gridon();
                    else if (key == "print" && print_action_) print_action_();
                },
                "menu");
            // Every entry starts with its off label; update_menu corrects the labels before each
            // popup.
            in.call(menu_, "add", "command", "-label", e.off, "-command", cmd);
            menu_index_[key] = index;
        }
        ++index;
    }
}

std::string Zorvagraph::menuPath() const { return menu_; }

std::string Zorvagraph::readout(const std::string& which) const {
    if (which == "xlabel") return xlabel_.get();
    if (which == "ylabel") return ylabel_.get();
    if (which == "coorx") return coorx_.get();
    if (which == "coory") return coory_.get();
    if (which == "usemon") return usemon_.get();
    if (which == "status") return status_.get();
    // An unknown name gives empty text.
    return {};
}

void Zorvagraph::setXLabel(const std::string& text) {
    // Sets both the axis title and the read-out label. -loose 0 ends the axis at the data range.
    bgraph_->call("xaxis", "configure", "-loose", 0, "-titlecolor", "red", "-title", text);
    xlabel_.set(text);
}

// ---- geometry helpers --------------------------------------------------------------------

bool Zorvagraph::inside(int x, int y) const { return bgraph_->call("inside", x, y).as_int() != 0; }

Point Zorvagraph::toGraph(int x, int y) const {
    // Converts window pixels to values of the x and y axes; y2 is not used.
    const auto v = bgraph_->call("invtransform", x, y).as_doubles();
    return {v.at(0), v.at(1)};
}

Range Zorvagraph::xshown() const {
    const auto v = bgraph_->call("xaxis", "limits").as_doubles();
    return {v.at(0), v.at(1)};
}

Range Zorvagraph::yshown() const {
    const auto v = bgraph_->call("yaxis", "limits").as_doubles();
    return {v.at(0), v.at(1)};
}

void Zorvagraph::setBox(const std::string& marker, Point p, Point d) {
    // A closed outline of the rectangle with opposite corners p and d, given as four segments of
    // two points each and ending back at p.
    bgraph_->call("marker", "configure", marker, "-coords",
                  std::vector<double>{p.x, p.y, p.x, d.y, p.x, d.y, d.x, d.y, d.x, d.y, d.x, p.y, d.x, p.y, p.x, p.y});
}

// ---- zoom --------------------------------------------------------------------------------

void Zorvagraph::applyZoom(const ZoomAction& a) {
    switch (a.kind) {
    case ZoomAction::Kind::Nothing: break;
    case ZoomAction::Kind::SelfScale: reset_scale(); break;
    case ZoomAction::Kind::Apply:
        // Only x and y are limited; y2 keeps its own scaling.
        bgraph_->call("xaxis", "configure", "-min", a.rect.xmin, "-max", a.rect.xmax);
        bgraph_->call("yaxis", "configure", "-min", a.rect.ymin, "-max", a.rect.ymax);
        break;
    }
}

void Zorvagraph::zoomplus() { applyZoom(zoom_.plus(xshown(), yshown())); }
void Zorvagraph::zoomminus() { applyZoom(zoom_.minus()); }
void Zorvagraph::zoomreset() { applyZoom(zoom_.reset()); }
// Any value but 2 puts the zoom on button 1.
void Zorvagraph::zoomset(int button) { zoom_button_ = button == 2 ? 2 : 1; }

void Zorvagraph::reset_scale() {
    // Empty limits return the axes to autoscaling.
    bgraph_->call("xaxis", "configure", "-min", "", "-max", "");
    bgraph_->call("yaxis", "configure", "-min", "", "-max", "");
}

void Zorvagraph::press(int button, int x, int y) {
    // Button 1 exports only while the zoom is on button 2. While the zoom is on button 1, button 2
    // does nothing.
    if (button == zoom_button_) zoomPress(x, y);
    else if (button == 1) exportPress(x, y);
}

void Zorvagraph::drag(int button, int x, int y) {
    if (button == zoom_button_) zoomDrag(x, y);
    else if (button == 1) exportDrag(x, y);
}

void Zorvagraph::release(int button, int x, int y) {
    if (button == zoom_button_) zoomRelease(x, y);
    else if (button == 1) exportRelease(x, y);
}

std::optional<Point> Zorvagraph::clamped(int x, int y) const {
    return clampPoint(toGraph(x, y), xshown(), yshown());
}

void Zorvagraph::zoomPress(int x, int y) {
    zoom_abort_ = false;
    // A press outside the plot sets zoom_abort_, so the drag and release that follow are ignored.
    if (!inside(x, y)) {
        zoom_abort_ = true;
        return;
    }
    zoom_press_ = *clamped(x, y);
    zoom_drag_ = zoom_press_;
    // Any earlier rubber box is removed, so at most one exists.
    if (zoom_marker_) bgraph_->call("marker", "delete", *zoom_marker_);
    zoom_marker_ = bgraph_->call("marker", "create", "line", "-linewidth", 2).str();
}

void Zorvagraph::zoomDrag(int x, int y) {
    if (zoom_abort_ || !zoom_marker_) return;
    zoom_drag_ = *clamped(x, y);
    setBox(*zoom_marker_, zoom_press_, zoom_drag_);
}

void Zorvagraph::zoomRelease(int x, int y) {
    if (zoom_abort_ || !zoom_marker_) return;
    // The box goes before the zoom is applied. zoom_ decides from the press and release points
    // whether to zoom, self-scale or do nothing.
    bgraph_->call("marker", "delete", *zoom_marker_);
    zoom_marker_.reset();
    applyZoom(zoom_.release(zoom_press_, *clamped(x, y)));
}

// ---- export mode of button 1 -------------------------------------------------------------

void Zorvagraph::exportbutton1() { zoomset(2); }

void Zorvagraph::fireButton1() {
    // button1 is 1 while the button is held and 0 on the release event. x0/y0 is the press point,
    // x/y the last point inside the plot during the drag, and x2/y2 the latest point, which is the
    // release point at the end.
    Payload data{{"button1", export_pressed_ ? 1 : 0}, {"x0", x0_.x}, {"y0", x0_.y}, {"x", xy_.x},
                 {"y", xy_.y},  {"x2", x2_.x},  {"y2", x2_.y}};
    eh_->event(button1_event_, std::move(data));
}

void Zorvagraph::exportPress(int x, int y) {
    // Stays true for a press outside the plot, so the release then only returns the zoom to button
    // 1.
    export_abort_ = true;
    if (!inside(x, y)) return;
    export_abort_ = false;
    export_pressed_ = true;
    x0_ = xy_ = x2_ = toGraph(x, y);
    if (export_marker_) bgraph_->call("marker", "delete", *export_marker_);
    export_marker_ = bgraph_->call("marker", "create", "line", "-linewidth", 2).str();
    fireButton1();
}

void Zorvagraph::exportDrag(int x, int y) {
    if (!export_pressed_) return;
    // Outside the plot the last inside point is kept. The box is drawn from the ordered corners,
    // so any drag direction gives the same outline.
    if (inside(x, y)) {
        xy_ = x2_ = toGraph(x, y);
        fireButton1();
    }
    if (export_marker_)
        setBox(*export_marker_, {std::min(x0_.x, xy_.x), std::min(x0_.y, xy_.y)},
               {std::max(x0_.x, xy_.x), std::max(x0_.y, xy_.y)});
}

void Zorvagraph::exportRelease(int x, int y) {
    if (!export_abort_) {
        export_pressed_ = false;
        if (inside(x, y)) {
            // Only x2_ takes the release point; xy_ keeps the last drag point.
            x2_ = toGraph(x, y);
            fireButton1();
        }
        if (export_marker_) bgraph_->call("marker", "delete", *export_marker_);
        export_marker_.reset();
    }
    // In every case, so export mode lasts a single press and release.
    zoomset(1);
}

// ---- read-out, crosshairs, grid, log, points and lines -----------------------------------

AxisMap Zorvagraph::axisMap(const std::string& axis) const {
    auto& g = *bgraph_;
    const auto lim = g.call("axis", "limits", axis).as_doubles();
    const double p0 = g.call("axis", "transform", axis, lim.at(0)).as_double();
    const double p1 = g.call("axis", "transform", axis, lim.at(1)).as_double();
    // Built from the axis limits and their pixel positions. The log flag makes the mapping work in
    // log space.
    return AxisMap::fromTwo(lim.at(0), p0, lim.at(1), p1, g.call("axis", "cget", axis, "-logscale").as_bool());
}

void Zorvagraph::motion(int x, int y) {
    auto& g = *bgraph_;
    if (const Graphelement* e = curves_.active(); e && inside(x, y)) {
        // The closest data point of the active curve within half an inch, found here rather
        // than by BLT: its closest-element query refuses every element named to it.
        const auto xs = e->xdata()->values();
        const auto ys = e->vectory().values();
        // Half an inch, converted to pixels for this screen.
        const double halo = interp().call("winfo", "fpixels", g, "0.5i").as_double();
        const auto i = closestPoint(xs, ys, axisMap("x"), axisMap(e->yaxis().value_or("y")), x, y, halo);
        coorx_.set(i ? formatPointValue(xs[*i]) : kNoReadout);
        coory_.set(i ? formatPointValue(ys[*i]) : kNoReadout);
    }
    // crosshair_tracking_ is set by the first crosshairs call. Whether they are hidden is asked on
    // every motion.
    if (crosshair_tracking_ && !g.call("crosshairs", "cget", "-hide").as_bool()) {
        g.call("crosshairs", "configure", "-position", "@" + std::to_string(x) + "," + std::to_string(y));
        const Point p = toGraph(x, y);
        coorx_.set(formatCrosshairValue(p.x));
        coory_.set(formatCrosshairValue(p.y));
    }
}

void Zorvagraph::crosshairs() {
    auto& g = *bgraph_;
    g.call("crosshairs", "configure", "-color", "red", "-linewidth", 1);
    crosshair_tracking_ = true;
    g.call("crosshairs", "toggle");
    // Clears the read-out so that values from before the toggle do not remain.
    forgetReadout();
}

void Zorvagraph::gridon() { bgraph_->call("grid", "toggle"); }

void Zorvagraph::setlog(const std::string& axis) {
    const bool log = bgraph_->call("axis", "cget", axis, "-logscale").as_bool();
    bgraph_->call("axis", "configure", axis, "-logscale", !log);
}

void Zorvagraph::pointsoff() {
    points_on_ = !points_on_;
    // The set records the state so that curves created later follow it.
    curves_.points_on = points_on_;
    for (const auto& e : curves_.elements()) elementPoints(e->name(), points_on_);
}

void Zorvagraph::linesoff() {
    lines_on_ = !lines_on_;
    curves_.lines_on = lines_on_;
    for (const auto& e : curves_.elements()) elementLines(e->name(), lines_on_);
}

void Zorvagraph::elementPoints(const std::string& name, bool on) {
    auto it = looks_.find(name);
    if (it == looks_.end()) return;
    ElementLook& l = *it->second;
    auto& g = *bgraph_;
    const std::string sym = g.call("element", "cget", bltElementName(name), "-symbol").str();
    const std::string pensym = g.call("pen", "cget", "activepen", "-symbol").str();
    // An empty -symbol hides the symbols. A reported "none" is never stored, so hiding twice keeps
    // the last real symbol.
    if (!on) {
        if (sym != "none") l.symbol = sym;
        g.call("element", "configure", bltElementName(name), "-symbol", "");
        if (pensym != "none") l.pensymbol = pensym;
        g.call("pen", "configure", "activepen", "-symbol", "");
    } else {
        if (sym != "none") l.symbol = sym;
        g.call("element", "configure", bltElementName(name), "-symbol", l.symbol);
        // The pen symbol is restored only while it is hidden, so a pen already showing keeps its
        // own.
        if (pensym == "none") g.call("pen", "configure", "activepen", "-symbol", l.pensymbol);
    }
}

void Zorvagraph::elementLines(const std::string& name, bool on) {
    auto it = looks_.find(name);
    if (it == looks_.end()) return;
    ElementLook& l = *it->second;
    auto& g = *bgraph_;
    if (!on) {
        const std::string w = g.call("element", "cget", bltElementName(name), "-linewidth").str();
        if (w != "none") l.linewidth = w;
        // Width 0 hides the line. "0" is never stored as the pen's width, so showing lines again
        // gives a visible active line.
        g.call("element", "configure", bltElementName(name), "-linewidth", 0);
        const std::string pw = g.call("pen", "cget", "activepen", "-linewidth").str();
        if (pw != "none" && pw != "0") l.penlinewidth = pw;
        g.call("pen", "configure", "activepen", "-linewidth", 0);
    } else {
        g.call("element", "configure", bltElementName(name), "-linewidth", l.linewidth);
        g.call("pen", "configure", "activepen", "-linewidth", l.penlinewidth);
    }
}

// Menu toggle states as 1 or 0. Keys without a state, such as the zoom entries or print, give
// nullopt; update_menu shows those with their off label, which equals the on label.
std::optional<int> Zorvagraph::cget(const std::string& option) const {
    auto& g = *bgraph_;
    if (option == "crosshairs") return g.call("crosshairs", "cget", "-hide").as_bool() ? 0 : 1;
    if (option == "points") return points_on_ ? 1 : 0;
    if (option == "lines") return lines_on_ ? 1 : 0;
    if (option == "grid") return g.call("grid", "cget", "-hide").as_bool() ? 0 : 1;
    if (option == "logx") return g.call("axis", "cget", "x", "-logscale").as_bool() ? 1 : 0;
    if (option == "logy") return g.call("axis", "cget", "y", "-logscale").as_bool() ? 1 : 0;
    if (option == "logy2") return g.call("axis", "cget", "y2", "-logscale").as_bool() ? 1 : 0;
    return std::nullopt;
}

// ---- menu --------------------------------------------------------------------------------

void Zorvagraph::zorvagraph_menuconf(const std::string& key, bool state) {
    for (const auto& e : kMenu)
        if (e.key && key == e.key) interp().call(menu_, "entryconfigure", menu_index_.at(key), "-label", state ? e.on : e.off);
}

void Zorvagraph::update_menu() {
    for (const auto& e : kMenu) {
        if (!e.key) continue;
        const auto state = cget(e.key);
        // Stateless entries count as off.
        zorvagraph_menuconf(e.key, state.value_or(0) != 0);
    }
}

void Zorvagraph::menupopup(int rootx, int rooty) {
    // Labels are refreshed before every popup, so they follow changes made elsewhere.
    update_menu();
    interp().call("tk_popup", menu_, rootx, rooty);
}

// ---- printing ----------------------------------------------------------------------------

void Zorvagraph::printps(const std::string& fname) {
    // Every font the graph draws with goes to the PostScript font of the same family, weight,
    // slant and size, so the page looks like the screen; the map is needed only while writing.
    FontMap map(interp());
    // The map lives until the function returns, after the output below has been written.
    map_graph_fonts(*bgraph_, map);
    bgraph_->postscript_configure({{"decorations", "no"}});
    bgraph_->call("postscript", "output", fname);
}

// ---- curves on the screen ----------------------------------------------------------------

std::shared_ptr<Column> Zorvagraph::makeColumn() { return std::make_shared<BltColumn>(interp()); }

// The columns are BltColumns, since makeColumn made them. If decorating throws, the element and
// its look are removed before rethrowing, so the graph keeps no half-configured element.
void Zorvagraph::elementCreated(const Graphelement& e, bool points, bool lines) {
    auto& g = *bgraph_;
    const std::string& name = e.name();
    const auto& x = static_cast<const BltColumn&>(*e.xdata());
    const auto& y = static_cast<const BltColumn&>(*e.vectoryColumn());
    g.call("element", "create", bltElementName(name), "-xdata", x, "-ydata", y, "-symbol", e.conf().symbol, "-color",
           e.color(), "-pixels", kSymbolPixels);
    try {
        decorateElement(e, points, lines);
    } catch (...) {
        looks_.erase(name);
        g.call("element", "delete", bltElementName(name));
        throw;
    }
    if constexpr (kDebug) say("Zorvagraph: new curve " + name);
}

void Zorvagraph::decorateElement(const Graphelement& e, bool points, bool lines) {
    auto& g = *bgraph_;
    const std::string& name = e.name();
    g.call("element", "configure", bltElementName(name), "-activepen", "activepen");
    g.call("element", "configure", bltElementName(name), "-color", e.color());
    // Both bindings go through bindingScript, so a curve name is never substituted. The popup adds
    // the root coordinates %X %Y.
    g.call("legend", "bind", bltElementName(name), "<ButtonPress-1>", bindingScript(element_cmd_, {"select", name}));
    g.call("legend", "bind", bltElementName(name), "<ButtonPress-3>", bindingScript(element_cmd_, {"popup", name}, "%X %Y"));

    auto look = std::make_unique<ElementLook>();
    look->labelWidth = interp().call("font", "measure", legendFont(), name).as_int();
    look->symbol = g.call("element", "cget", bltElementName(name), "-symbol").str();
    look->pensymbol = g.call("pen", "cget", "activepen", "-symbol").str();
    // A width of "none" or "0" is stored as "1", so that turning lines on later draws a visible
    // line.
    const auto width = [](std::string w) { return (w == "none" || w == "0") ? std::string("1") : w; };
    look->linewidth = width(g.call("element", "cget", bltElementName(name), "-linewidth").str());
    look->penlinewidth = width(g.call("pen", "cget", "activepen", "-linewidth").str());
    look->menu = std::make_unique<tk::Widget>(*this, "menu", tk::Options{{"tearoff", 0}});
    const auto& m = *look->menu;
    const auto entry = [&](const char* label, const char* action) {
        // Menu -command scripts get no %-substitution, so plain list quoting is enough here.
        m.call("add", "command", "-label", label, "-command", tk::list(element_cmd_, action, name));
    };
    entry("Select", "select");
    entry("Remove", "away");
    entry("Map to Y1", "y");
    entry("Map to Y2", "y2");
    m.call("add", "separator");
    entry("Clone", "clone");
    looks_[name] = std::move(look);
    // Applies the current points and lines states, then pads the legend again for the new name.
    elementPoints(name, points);
    elementLines(name, lines);
    relabelLegend();
}

void Zorvagraph::elementDeleted(const std::string& name) {
    auto& g = *bgraph_;
    // The read-out is cleared when the active curve goes, and the note is removed when it belongs
    // to this curve.
    if (curves_.activeelem() == name) forgetReadout();
    g.call("element", "delete", bltElementName(name));
    if (note_ && note_->first == name) curveNote(name, std::nullopt);
    g.call("legend", "bind", bltElementName(name), "<ButtonPress-1>", "");
    g.call("legend", "bind", bltElementName(name), "<ButtonPress-3>", "");
    looks_.erase(name);
    relabelLegend();
}

void Zorvagraph::curveNote(const std::string& curve, const std::optional<std::string>& text) {
    // A new text for the same curve's box (every fit) goes into the marker that shows it: a new
    // marker would load its font afresh, a font-matching pass each time.
    if (note_ && text && note_->first == curve && curves_.find(curve)) {
        bgraph_->marker_configure(note_->second, {{"text", *text}});
        placeNote(*text);
        return;
    }
    // std::exchange clears note_ before the marker is deleted.
    if (note_) bgraph_->marker_delete(std::exchange(note_, std::nullopt)->second);
    if (!text || !curves_.find(curve)) return;
    const std::string marker = bgraph_->marker_create(
        "text", {{"coords", tk::list("-Inf", "Inf")},
                 {"anchor", "nw"},
                 {"text", *text},
                 {"justify", "left"},
                 {"foreground", "red"},
                 {"background", "white"},
                 {"font", noteFont()},
                 {"padx", 4},
                 {"pady", 4}});
    note_.emplace(curve, marker);
    placeNote(*text);
}

// Measures the note in pixels and collects the screen lines of every shown curve, using the finer
// model line of a computed curve. It then asks emptiestCorner for the corner of the plot area the
// curves cover least. South and east corners use -Inf for y and Inf for x; the anchor follows,
// e.g. SouthEast gives "se".
void Zorvagraph::placeNote(const std::string& text) {
    auto& g = *bgraph_;
    Corner corner = Corner::NorthWest;
    try {
        // The axes' limits take the curves just handed over once the graph has laid them out.
        interp().update_idletasks();
        double width = 0, lines = 0;
        for (const auto& line : split(text, '\n')) {
            width = std::max(width, double(interp().call("font", "measure", noteFont(), line).as_int()));
            ++lines;
        }
        // padx and pady of 4 on both sides, plus 4: 12 pixels.
        const double pad = 2 * 4 + 4;  // the marker's padding, and a little air
        const double height = lines * double(interp().call("font", "metrics", noteFont(), "-linespace").as_int()) + pad;
        const AxisMap mx = axisMap("x");
        std::vector<ScreenLine> drawn;
        for (const auto& e : curves_.elements()) {
            if (g.call("element", "cget", bltElementName(e->name()), "-hide").as_bool()) continue;
            const AxisMap my = axisMap(e->yaxis().value_or("y"));
            const auto look = looks_.find(e->name());
            if (look != looks_.end() && look->second->modelx)
                drawn.push_back({look->second->modelx->view(), look->second->modely->view(), mx, my});
            else
                drawn.push_back({e->xdata()->values(), e->vectory().values(), mx, my});
        }
        const auto xl = g.call("axis", "limits", "x").as_doubles(), yl = g.call("axis", "limits", "y").as_doubles();
        const AxisMap my = axisMap("y");
        const auto x0 = mx(xl.at(0)), x1 = mx(xl.at(1)), y0 = my(yl.at(0)), y1 = my(yl.at(1));
        // Any limit that cannot be mapped to pixels leaves the note in the top-left corner.
        if (x0 && x1 && y0 && y1)
            corner = emptiestCorner(drawn, std::min(*x0, *x1), std::min(*y0, *y1), std::max(*x0, *x1),
                                    std::max(*y0, *y1), width + pad, height);
    } catch (const tk::TclError&) {
        // No limits yet (nothing drawn): the top-left corner.
    }
    const bool east = corner == Corner::NorthEast || corner == Corner::SouthEast;
    const bool south = corner == Corner::SouthWest || corner == Corner::SouthEast;
    g.marker_configure(note_->second, {{"coords", tk::list(east ? "Inf" : "-Inf", south ? "-Inf" : "Inf")},
                                       {"anchor", std::string(south ? "s" : "n") + (east ? "e" : "w")}});
}

void Zorvagraph::computedCurve(const std::string& name, std::span<const double> x, std::span<const double> y) {
    if (!curves_.find(name)) return;
    // Thins the symbols even when no usable model line follows.
    bgraph_->call("element", "configure", bltElementName(name), "-maxsymbols", kComputedSymbols);
    auto it = looks_.find(name);
    if (it == looks_.end()) return;
    ElementLook& l = *it->second;
    l.computed = true;
    coverOwnSymbols(name, l);
    // Empty or unequal model arrays leave the element drawing its own data.
    if (x.empty() || x.size() != y.size()) return;
    // Both vectors are made once, on the first call, and refilled on later calls.
    if (!l.modelx) l.modelx.emplace(interp()), l.modely.emplace(interp());
    l.modelx->set(x);
    l.modely->set(y);
    bgraph_->call("element", "configure", bltElementName(name), "-xdata", *l.modelx, "-ydata", *l.modely);
}

void Zorvagraph::coverOwnSymbols(const std::string& name, ElementLook& l) {
    // BLT draws an active curve twice: with its own pen, then with the active pen over it.
    // When both pens draw the same symbol at the same size, the second covers the first
    // exactly, so the curve's own symbols shrink to one pixel at their centres while it is
    // active: the same picture, with a third less for the X server to draw on every redraw.
    // The legend draws the curve's symbol at a size of its own, so it does not change. Not for
    // a computed curve, whose active symbols BLT thins in a different order.
    const std::string pixels = l.active && !l.computed && l.symbol == l.pensymbol ? "1" : kSymbolPixels;
    // The cached size skips a configure when nothing changes.
    if (pixels == l.pixels) return;
    bgraph_->call("element", "configure", bltElementName(name), "-pixels", pixels);
    l.pixels = pixels;
}

// Side effects: the legend's -position and -anchor.
void Zorvagraph::placeLegend() {
    // Under the plot the legend grows upwards with every row of entries and squeezes the plot;
    // beside it, a long list costs width only.
    constexpr std::size_t kEntriesUnderThePlot = 4;
    const bool beside = looks_.size() > kEntriesUnderThePlot;
    // The legend moves only when the count crosses four entries: to the right side, anchored
    // north, or back under the plot, anchored south-west.
    if (beside == legendBeside_) return;
    legendBeside_ = beside;
    bgraph_->call("legend", "configure", "-position", beside ? "right" : "bottom", "-anchor", beside ? "n" : "sw");
}

void Zorvagraph::relabelLegend() {
    placeLegend();
    // BLT gives each column of a multi-column legend the width of its last entry, so longer
    // names above it are overdrawn by the next column. Blanks bring every label to the width of
    // the longest one (plus room for the symbol), which makes every column wide enough.
    if (looks_.empty()) return;
    // No-break spaces: BLT leaves trailing blanks out when it sizes an entry.
    static const std::string pad = "\u00a0";
    // Measured once, and at least 1 so the count below never divides by zero.
    if (space_width_ == 0) space_width_ = std::max<long>(1, interp().call("font", "measure", legendFont(), pad).as_int());
    long widest = 0;
    for (const auto& [name, look] : looks_) widest = std::max(widest, look->labelWidth);
    // Beside the plot the legend is a single column: padding would only narrow the plot.
    const long target = legendBeside_ ? 0 : widest + 8 * space_width_;
    for (const auto& [name, look] : looks_) {
        std::string label = name;
        // The count rounds up: with a widest label of 100 and a space of 4, the target is 132, so
        // a 60-pixel name gets (132-60+3)/4 = 18 spaces. With the target 0 beside the plot the
        // count is never positive, so earlier padding is dropped.
        for (long n = (target - look->labelWidth + space_width_ - 1) / space_width_; n > 0; --n) label += pad;
        if (label != look->label) {
            bgraph_->call("element", "configure", bltElementName(name), "-label", label);
            look->label = label;
        }
    }
}

void Zorvagraph::elementActivated(const std::string& name, bool on) {
    auto& g = *bgraph_;
    if (auto it = looks_.find(name); it != looks_.end()) {
        it->second->active = on;
        coverOwnSymbols(name, *it->second);
    }
    // The element and its legend entry are activated together.
    g.call("element", on ? "activate" : "deactivate", bltElementName(name));
    g.call("legend", on ? "activate" : "deactivate", bltElementName(name));
}

void Zorvagraph::elementMapped(const std::string& name, const std::string& axis) {
    bgraph_->call("element", "configure", bltElementName(name), "-mapy", axis);
}

void Zorvagraph::axisTitle(const std::string& axis, const std::string& title) {
    // The full title is kept so refitTitles can fit it again after resizes. At most one idle refit
    // is pending at a time.
    titles_[axis] = title;
    bgraph_->call("axis", "configure", axis, "-loose", 0, "-titlecolor", "red", "-title", fittedTitle(axis, title));
    // The plot's extent is known once the graph has laid out the new curve and legend entry.
    if (refitId_.empty()) refitId_ = interp().call("after", "idle", refitCommand_).str();
}

std::string Zorvagraph::fittedTitle(const std::string& axis, const std::string& title) const {
    // A title listing many curves would run off the window: names are left out from the end,
    // "..." telling that there are more (the legend lists them all).
    long room = 0;
    try {
        room = bgraph_->call("extents", axis.front() == 'x' ? "plotwidth" : "plotheight").as_int();
    } catch (const tk::TclError&) {
    }
    // The room is the plot width for x axes and the plot height otherwise. It is at least 60
    // pixels, also when extents fails before the first layout.
    room = std::max<long>(room, 60);
    auto width = [&](const std::string& t) { return interp().call("font", "measure", titleFont(), t).as_int(); };
    if (width(title) <= room) return title;
    const bool bracketed = title.size() > 1 && title.front() == '[' && title.back() == ']';
    std::string body = bracketed ? title.substr(1, title.size() - 2) : title;
    const std::string tail = bracketed ? " ... ]" : " ...";
    const std::string head = bracketed ? "[" : "";
    // Names are taken to be separated by two spaces. Each step drops trailing blanks and cuts at
    // the last double space before them. "[a  b  c]" goes "[a  b ... ]", "[a ... ]", then "[ ...
    // ]" until one fits; the last is returned even if it does not fit.
    while (!body.empty()) {
        const auto cut = body.find_last_not_of(' ');
        const auto at = cut == std::string::npos ? std::string::npos : body.rfind("  ", cut);
        body = at == std::string::npos ? std::string() : body.substr(0, at);
        if (width(head + body + tail) <= room) break;
    }
    return head + body + tail;
}

void Zorvagraph::refitTitles() {
    for (const auto& [axis, title] : titles_) {
        const std::string shown = fittedTitle(axis, title);
        // An axis is configured only when its shown title would change.
        if (bgraph_->call("axis", "cget", axis, "-title").str() != shown)
            bgraph_->call("axis", "configure", axis, "-title", shown);
    }
}

void Zorvagraph::y2Shown(bool shown) { bgraph_->call("axis", "configure", "y2", "-hide", !shown); }

void Zorvagraph::clearXTitleIf(const std::string& name) {
    // The x title is cleared only while it still reads that name.
    if (bgraph_->call("xaxis", "cget", "-title").str() == name) bgraph_->call("xaxis", "configure", "-title", "");
}

void Zorvagraph::status(const std::string& text) { status_.set(text); }
void Zorvagraph::usemon(const std::string& text) { usemon_.set(text); }
void Zorvagraph::ylabel(const std::string& text) { ylabel_.set(text); }

// Side effects: both read-outs show "--------" until the pointer moves again.
void Zorvagraph::forgetReadout() {
    coorx_.set(kNoReadout);
    coory_.set(kNoReadout);
}

void Zorvagraph::activeChanged(const std::string& name) {
    // The read-out showed a point of the curve that was active (often of the previous scan).
    forgetReadout();
    // Passes the name on to the callback given at construction, if there is one.
    if (active_element_com_) active_element_com_(name);
}

void Zorvagraph::errorBox(const std::string& title, const std::string& text) {
    // A modal box with the graph as its parent.
    interp().message_box({.icon = tk::BoxIcon::error, .title = title, .message = text, .type = "ok", .parent = path()});
}

std::string Zorvagraph::curveMenuPath(const std::string& name) const {
    auto it = looks_.find(name);
    // Empty for a curve with no look; curvePopup then shows nothing.
    return it == looks_.end() ? std::string() : it->second->menu->path();
}

void Zorvagraph::curvePopup(const std::string& name, int rootx, int rooty) {
    const std::string m = curveMenuPath(name);
    if (!m.empty()) interp().call("tk_popup", m, rootx, rooty);
}

void Zorvagraph::cloneCurve(const std::string& name) {
    // A cancelled dialog or an empty name clones nothing. A taken name gets its error box from the
    // curve set.
    if (const auto newname = askString(*this, "Clone Name", "Enter name."); newname && !newname->empty())
        curves_.clone(name, *newname);
}

}  // namespace quarvel::graph
