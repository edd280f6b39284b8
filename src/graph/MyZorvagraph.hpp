#pragma once
// The plot widget: a frame holding one BLT graph with a coordinate read-out and a status line
// under it. It zooms with a rubber band, shows a read-out of the active curve or crosshairs,
// toggles grid, log axes, points and lines from its right-button menu, reports button-1
// gestures in export mode, and writes the graph's PostScript. Its curves are a CurveSet whose
// columns are BLT vectors.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events/EventHandler.hpp"
#include "tk/Blt.hpp"
#include "graph/CurveSet.hpp"
#include "graph/Readout.hpp"
#include "graph/ZoomStack.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"

namespace quarvel::graph {

// Asks for a text in a modal dialog; nullopt when cancelled. Tests replace it.
using AskStringFn = std::function<std::optional<std::string>(const tk::Window& parent, const std::string& title,
                                                              const std::string& prompt)>;
std::optional<std::string> askString(const tk::Window& parent, const std::string& title, const std::string& prompt);
void setAskStringHook(AskStringFn hook);  // empty: the real dialog

// The BLT element of a curve. Curve names are data (a counter label may be "-label" or "--"),
// but BLT reads an element name starting with '-' as an option and refuses it: such a name
// gets a '=' before it, and so does one starting with '=', which keeps the mapping one to one.
// The legend shows the curve's own name all the same (-label).
inline std::string bltElementName(const std::string& curve) {
    return !curve.empty() && (curve.front() == '-' || curve.front() == '=') ? "=" + curve : curve;
}

class Zorvagraph : public tk::Frame, protected CurveSetView {
public:
    using ActiveElementCom = std::function<void(const std::string&)>;

    // `eh`: the bus to use; a private one is made when null.
    Zorvagraph(const tk::Window& master, ActiveElementCom act_elnt_com = {}, const tk::Options& options = {},
               EventHandler* eh = nullptr);
    ~Zorvagraph() override;

    // Zoom.
    void zoomplus();
    void zoomminus();
    void zoomreset();
    void zoomset(int button);
    void reset_scale();
    // Look.
    void crosshairs();
    void gridon();
    void setlog(const std::string& axis);
    void pointsoff();
    void linesoff();
    // "crosshairs", "points", "lines", "grid", "logx", "logy", "logy2"; nullopt for others.
    std::optional<int> cget(const std::string& option) const;
    // The graph's PostScript into `fname`, without decorations, fonts mapped to the PostScript
    // fonts matching the screen.
    void printps(const std::string& fname);
    // What the menu's Print entry runs: given by the window that owns the plot, which knows
    // how to print (the plot knows only how to write its PostScript). Without one the entry
    // does nothing.
    void setPrintAction(std::function<void()> action) { print_action_ = std::move(action); }
    // Right-button menu.
    void menupopup(int rootx, int rooty);
    void update_menu();
    void zorvagraph_menuconf(const std::string& key, bool state);
    const std::map<std::string, int>& menuIndex() const { return menu_index_; }
    std::string menuPath() const;
    // Export mode of button 1 (the handler of GraphExportButton1).
    void exportbutton1();

    // Curve-set data operations.
    CurveSet& curves() { return curves_; }
    const CurveSet& curves() const { return curves_; }

    // Parts for tests and for the composite print.
    tk::Graph& bgraph() { return *bgraph_; }
    const tk::Graph& bgraph() const { return *bgraph_; }
    EventHandler& eh() { return *eh_; }
    const ZoomStack& zoomStack() const { return zoom_; }
    int zoomButton() const { return zoom_button_; }
    std::string readout(const std::string& which) const;  // xlabel ylabel coorx coory usemon status
    void setXLabel(const std::string& text);
    // A text box in the plot's top-left corner that belongs to the curve `curve` (the fit
    // window's result box): it goes when the curve goes. Results: none. Side effects: replaces
    // the box shown before, whichever its curve; nullopt, or a curve that is not on the graph,
    // only removes it.
    void curveNote(const std::string& curve, const std::optional<std::string>& text);
    // Draws the curve `name` as a computed line (a fitted model): it keeps its symbol, but BLT
    // draws at most kComputedSymbols of them, evenly spread along it, so a model evaluated at
    // thousands of points costs about what its line costs. A curve of fewer points looks as
    // before. Nothing happens for a name that is not on the graph. Side effects: the BLT
    // element's -maxsymbols, for as long as the curve lives (BLT keeps thinning even when the
    // option is set back to 0). Given a line (x, y: the model on a finer grid), the element
    // draws that line instead of the curve's points, which stay the curve's data (readouts,
    // export, statistics); a later call brings the next line.
    void computedCurve(const std::string& name, std::span<const double> x = {}, std::span<const double> y = {});
    static constexpr int kComputedSymbols = 100;
    // The size of every curve's symbols and of the active pen's.
    static constexpr const char* kSymbolPixels = "0.1c";
    // The curve the box belongs to and the marker showing it; nullopt when there is none.
    const std::optional<std::pair<std::string, std::string>>& curveNoteMarker() const { return note_; }
    // Pointer handlers (window coordinates of the graph), also driven by bindings.
    void motion(int x, int y);
    void curvePopup(const std::string& name, int rootx, int rooty);
    std::string curveMenuPath(const std::string& name) const;

protected:
    // CurveSetView
    std::shared_ptr<Column> makeColumn() override;
    void elementCreated(const Graphelement& e, bool points, bool lines) override;
    void elementDeleted(const std::string& name) override;
    void elementActivated(const std::string& name, bool on) override;
    void elementMapped(const std::string& name, const std::string& axis) override;
    void axisTitle(const std::string& axis, const std::string& title) override;
    // The title as it fits along the axis at the graph's present height.
    std::string fittedTitle(const std::string& axis, const std::string& title) const;
    void refitTitles();
    std::map<std::string, std::string> titles_;  // by axis: the whole title of the curves
    std::string refitCommand_, refitId_;         // the pending idle refit
    void y2Shown(bool shown) override;
    void clearXTitleIf(const std::string& name) override;
    void status(const std::string& text) override;
    void usemon(const std::string& text) override;
    void ylabel(const std::string& text) override;
    void activeChanged(const std::string& name) override;
    void forgetReadout();
    void errorBox(const std::string& title, const std::string& text) override;

private:
    struct ElementLook;  // remembered symbols and line widths, curve menu
    // Sets the element's own symbol size for the state its look `l` records (active, computed).
    // Side effects: the BLT element's -pixels and l.pixels.
    void coverOwnSymbols(const std::string& name, ElementLook& l);
    // Puts the curve's box (showing `text`) in the plot corner its curves cross least.
    // Side effects: the marker's coordinates and anchor; runs pending idle layout.
    void placeNote(const std::string& text);
    void buildLayout();
    void buildMenu();
    void bindMouse();
    void applyZoom(const ZoomAction& a);
    AxisMap axisMap(const std::string& axis) const;
    Range xshown() const;
    Range yshown() const;
    std::optional<Point> clamped(int x, int y) const;
    bool inside(int x, int y) const;
    Point toGraph(int x, int y) const;
    void setBox(const std::string& marker, Point a, Point b);
    void press(int button, int x, int y);
    void drag(int button, int x, int y);
    void release(int button, int x, int y);
    void zoomPress(int x, int y);
    void zoomDrag(int x, int y);
    void zoomRelease(int x, int y);
    void exportPress(int x, int y);
    void exportDrag(int x, int y);
    void exportRelease(int x, int y);
    void fireButton1();
    void elementPoints(const std::string& name, bool on);
    void elementLines(const std::string& name, bool on);
    void cloneCurve(const std::string& name);
    void relabelLegend();
    void placeLegend();
    void decorateElement(const Graphelement& e, bool points, bool lines);

    std::unique_ptr<EventHandler> own_eh_;
    EventHandler* eh_;
    ActiveElementCom active_element_com_;
    std::unique_ptr<tk::Graph> bgraph_;
    std::function<void()> print_action_;
    CurveSet curves_{*this};
    bool points_on_ = true;
    bool lines_on_ = true;

    tk::StringVar xlabel_, ylabel_, coorx_, coory_, usemon_, status_;
    EventHandle button1_event_;

    // Zoom gesture.
    ZoomStack zoom_;
    int zoom_button_ = 1;
    bool zoom_abort_ = false;
    Point zoom_press_, zoom_drag_;
    std::optional<std::string> zoom_marker_;
    bool crosshair_tracking_ = false;

    // Export gesture.
    bool export_pressed_ = false;
    bool export_abort_ = false;
    Point x0_, xy_, x2_;
    std::optional<std::string> export_marker_;

    std::string menu_;
    std::map<std::string, int> menu_index_;
    std::string element_cmd_;  // one command for every curve's legend bindings and menu entries
    std::map<std::string, std::unique_ptr<ElementLook>> looks_;
    std::optional<std::pair<std::string, std::string>> note_;  // curve, marker
    long space_width_ = 0;
    bool legendBeside_ = false;  // the legend stands right of the plot, not under it
};

}  // namespace quarvel::graph
