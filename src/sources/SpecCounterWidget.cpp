/*
 * Draws the rows of a CounterSelection as a scrollable grid of name labels, X and monitor
 * radiobuttons and Y checkbuttons. The model's changed hook runs sync(), which adds, places, hides
 * or drops rows to match the model's counter list. Clicks go back to the model through clickX,
 * clickY and clickMon, and the model's next change is drawn by the same sync(). The X and monitor
 * radiobuttons of all rows share one Tcl variable each, so setting that variable to a label
 * selects that row's button.
 */
#include "sources/SpecCounterWidget.hpp"

#include "widgets/BalloonWidget.hpp"

namespace quarvel {

// Bytes that are not UTF-8 continuation bytes (10xxxxxx) start a character. A 13-character ASCII
// label gives 13 starts, more than 12, so starts[11] = 11 keeps 11 characters plus the ellipsis:
// 12 characters in all.
std::string SpecCounterWidget::shownLabel(const std::string& label) {
    // Counted in characters, not bytes: a cut never splits one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < label.size(); ++i)
        if ((static_cast<unsigned char>(label[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= labelChars) return label;
    return label.substr(0, starts[labelChars - 1]) + "\u2026";
}

SpecCounterWidget::~SpecCounterWidget() = default;

SpecCounterWidget::SpecCounterWidget(const tk::Window& master, CounterSelection::Callback xcntcom,
                                     CounterSelection::Callback ycntcom, CounterSelection::Callback moncntcom,
                                     const tk::Options& options)
    : tk::Frame(master, options),
      model_(std::move(xcntcom), std::move(ycntcom), std::move(moncntcom)),
      xselec_(interp(), "none"),
      monselec_(interp(), "none") {
    // The rows live in a frame embedded in a canvas so that the scrollbar can scroll them.
    canvas_ = std::make_unique<tk::Widget>(window(), "canvas", tk::Options{{"background", "white"},
                                                                          {"highlightthickness", 0}});
    scrollbar_ = std::make_unique<tk::Widget>(window(), "scrollbar", tk::Options{{"orient", "vertical"}});
    scrollbar_->configure({{"command", tk::list(canvas_->path(), "yview")}});
    canvas_->configure({{"yscrollcommand", tk::list(scrollbar_->path(), "set")}});
    scrollbar_->pack({{"side", "right"}, {"fill", "y"}});
    canvas_->pack({{"side", "left"}, {"fill", "both"}, {"expand", 1}});
    inner_ = std::make_unique<tk::Widget>(*canvas_, "frame", tk::Options{{"background", "white"}});
    canvas_->call("create", "window", 0, 0, "-anchor", "nw", "-window", inner_->path());
    int col = 0;
    balloon_ = std::make_unique<BalloonWidget>(window());
    // Every row's name takes labelChars: the table is as wide for every file.
    for (const char* text : {"Label", "X", "Y", "Mon", ""}) {
        tk::Options o{{"text", text}, {"foreground", "#33c"}, {"background", "white"}};
        if (col == 0) o.push_back({"width", int(labelChars)}), o.push_back({"anchor", "w"});
        if (!*text) o.push_back({"width", 6});
        auto l = std::make_unique<tk::Widget>(*inner_, "label", o);
        l->grid({{"row", 0}, {"column", col++}});
        header_.push_back(std::move(l));
    }
    // Whenever the inner frame is resized, the canvas takes its width and the scroll region is set
    // to the bounding box of its contents, or to 0 0 250 498 while the box is empty.
    inner_->bind("<Configure>", [this] {
        canvas_->configure({{"width", inner_->winfo("width")}});
        tk::Obj box = canvas_->call("bbox", "all");
        canvas_->configure({{"scrollregion", box.str().empty() ? tk::list(0, 0, 250, 498) : box},
                            {"yscrollincrement", "0.1i"}});
    });
    model_.changed = [this] { sync(); };
}

// Throws std::out_of_range for a label that has no row; any `which` other than "x" or "y" answers
// the monitor button.
tk::Window SpecCounterWidget::button(const std::string& label, const std::string& which) const {
    const Row& r = rows_.at(label);
    return which == "x" ? r.x->window() : which == "y" ? r.y->window() : r.mon->window();
}

// Rows are keyed by label, so a counter kept by the model keeps its widgets and its Y variable
// from one sync to the next.
void SpecCounterWidget::sync() {
    // Rows discarded by the model go; the others are made, placed or hidden.
    for (auto it = rows_.begin(); it != rows_.end();) {
        bool kept = false;
        // Linear search of the model's list for each row: the number of rows times the number of
        // counters comparisons.
        for (const auto& c : model_.cntlist()) kept |= c.label == it->first;
        it = kept ? std::next(it) : rows_.erase(it);
    }
    for (const auto& c : model_.cntlist()) {
        auto [it, made] = rows_.try_emplace(c.label);
        Row& r = it->second;
        if (made) {
            // The label is copied so the callbacks below keep it after the model's list changes.
            const std::string label = c.label;
            r.selected = std::make_unique<tk::IntVar>(interp(), 0);
            tk::Options look{{"background", "white"}, {"selectcolor", "yellow"}, {"highlightthickness", 0}};
            r.name = std::make_unique<tk::Widget>(
                *inner_, "label",
                tk::Options{{"text", shownLabel(label)}, {"background", "white"}, {"anchor", "w"},
                            {"width", int(labelChars)}});
            // Only a cut label gets a balloon with the whole name.
            if (shownLabel(label) != label) balloon_->bind(*r.name, label);
            r.x = std::make_unique<tk::Widget>(*inner_, "radiobutton",
                                               tk::merge(look, {{"variable", xselec_}, {"value", label}}));
            r.x->configure({{"command", r.x->callback([this, label] { model_.clickX(label); })}});
            r.y = std::make_unique<tk::Widget>(*inner_, "checkbutton", tk::merge(look, {{"variable", *r.selected}}));
            r.y->configure({{"command", r.y->callback([this, label] {
                                 // Tk has already toggled the checkbutton's variable when the
                                 // command runs, so it holds the new state.
                                 model_.clickY(label, rows_.at(label).selected->get() != 0);
                             })}});
            r.mon = std::make_unique<tk::Widget>(*inner_, "radiobutton",
                                                 tk::merge(look, {{"variable", monselec_}, {"value", label}}));
            r.mon->configure({{"command", r.mon->callback([this, label] { model_.clickMon(label); })}});
        }
        // A counter marked notused has its widgets forgotten from the grid but kept, so showing it
        // again needs no new widgets.
        if (c.notused) {
            for (auto* w : {r.name.get(), r.x.get(), r.y.get(), r.mon.get()}) w->forget();
        } else {
            r.name->grid({{"row", c.row}, {"column", 0}, {"sticky", "w"}});
            r.x->grid({{"row", c.row}, {"column", 1}});
            r.y->grid({{"row", c.row}, {"column", 2}});
            r.mon->grid({{"row", c.row}, {"column", 3}});
        }
        // The Y box follows the model's active flag and is written only when it differs.
        if (r.selected->get() != int(c.active)) r.selected->set(c.active ? 1 : 0);
    }
    // With no X or monitor counter the shared variable is set to "none", which selects no row's
    // button unless a counter carries that label.
    std::string x = model_.xcounter().value_or("none");
    if (xselec_.get() != x) xselec_.set(x);
    std::string m = model_.moncounter().value_or("none");
    if (monselec_.get() != m) monselec_.set(m);
}

}  // namespace quarvel
