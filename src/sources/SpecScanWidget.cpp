/*
 * Builds the Tk panel that displays a SpecScanModel. The constructor picks, by the model, either
 * the array panel or the scan panel. The array panel shows sizes and type, the update switch, the
 * rate and calibration A, B and C. The scan panel shows the current scan, state, sizes, points and
 * data file, the update switch and the rate. Every widget created is owned by `widgets_`, and each
 * value label is also registered by name in `fields_`, which showValues walks to copy the model's
 * shown texts. Edits flow back through entries and check buttons that validate and call the
 * model's setters, while configure pushes outside values into the model and then refreshes the
 * widgets once built_ is set.
 */
#include "sources/SpecScanWidget.hpp"

#include <algorithm>
#include <charconv>

#include "sources/SPSenv.hpp"
#include "sources/spswrap.hpp"

namespace quarvel {

namespace {
constexpr const char* kBar = "#000099";
constexpr const char* kEntryBackground = "#eec";

// Entries are read-only until the user presses on one.
void lock(const tk::Window& e) {
    // Disabled entries take no typing but still show their text in the disabled colours that entry
    // sets.
    e.configure({{"state", "disabled"}, {"justify", "right"}, {"highlightthickness", 0}});
}
void unlock(const tk::Window& e) {
    e.configure({{"state", "normal"}, {"justify", "left"}, {"highlightthickness", 1}});
}

std::optional<std::int64_t> integer(const std::string& text) {
    std::int64_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Unlike the model's parsers there is no trimming: " 12" and "" give none, and a nopts key
    // that fails here is simply not given.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return n;
}
}  // namespace

SpecScanWidget::SpecScanWidget(const tk::Window& master, std::string spec, std::string shm,
                               std::optional<std::string> shmenv, const tk::Options& options)
    : tk::Frame(master, options, {{"highlightthickness", 0}}),
      model_(std::move(spec), std::move(shm), std::move(shmenv)),
      online_(interp(), 1),
      useCalibration_(interp(), 0) {
    if (model_.scanPanel()) buildScanPanel();
    else buildArrayPanel();
}

tk::Widget& SpecScanWidget::add(std::string_view command, const tk::Options& options) {
    // Each widget is a child of this frame. The returned reference stays valid as more are added,
    // because the vector holds pointers and only the pointers move.
    widgets_.push_back(std::make_unique<tk::Widget>(window(), command, options));
    return *widgets_.back();
}

void SpecScanWidget::bar(int row, const char* title) {
    // The bar spans the three content columns 0 to 2.
    add("label", {{"text", title}, {"relief", "ridge"}, {"bd", 2}, {"background", kBar}, {"foreground", "white"}})
        .grid({{"row", row}, {"column", 0}, {"columnspan", 3}, {"sticky", "ew"}});
}

void SpecScanWidget::caption(int row, int column, const char* text) {
    add("label", {{"text", text}}).grid({{"row", row}, {"column", column}, {"sticky", "w"}});
}

tk::Widget& SpecScanWidget::value(int row, std::string_view name, const tk::Options& extra) {
    tk::Options o{{"relief", "ridge"}, {"bd", 1}, {"background", "white"}};
    // Extra options go after the defaults, so the scan panel's wrap options add to the ridge look.
    o.insert(o.end(), extra.begin(), extra.end());
    auto& w = add("label", o);
    w.grid({{"row", row}, {"column", 2}, {"sticky", "ew"}});
    // The name must match one in showValues' table, or the label is never filled.
    fields_.emplace_back(std::string(name), &w);
    return w;
}

void SpecScanWidget::setEntryText(const tk::Window& e, const std::string& text) {
    // A disabled entry ignores delete and insert, so the state is lifted for the edit and then
    // restored to whatever it was, locked or not.
    const std::string state = e.cget("state").str();
    e.configure({{"state", "normal"}});
    e.call("delete", 0, "end");
    e.call("insert", 0, text);
    e.configure({{"state", state}});
}

tk::Widget& SpecScanWidget::entry(int row, int width, const std::string& text,
                                  std::function<bool(const std::string&)> accept) {
    auto& e = add("entry", {{"width", width},
                            {"background", kEntryBackground},
                            {"disabledbackground", kEntryBackground},
                            {"disabledforeground", "black"},
                            {"relief", "sunken"}});
    // Text is inserted before lock, since a disabled entry would ignore it.
    e.call("insert", 0, text);
    lock(e);
    e.grid({{"row", row}, {"column", 2}, {"sticky", "w"}});
    // The bindings hold a reference to the entry, which keeps one address for the panel's life
    // because widgets_ owns it by pointer.
    e.bind("<Button-1>", [&e] { unlock(e); });
    e.bind("<Return>", [this, &e, accept = std::move(accept)] {
        // On Return the whole text is validated. If it is accepted the entry locks again. If not,
        // an error box is shown, the text is cleared and the entry stays editable, while the model
        // keeps its previous value.
        if (accept(e.call("get").str())) {
            lock(e);
            return;
        }
        tk::error_box(*this, "Error", "Only digits are expected");
        e.call("delete", 0, "end");
    });
    return e;
}

tk::Widget& SpecScanWidget::checkbutton(int row, tk::IntVar& var, std::function<void()> onClick) {
    // Tk toggles the variable before running the command, so onClick reads the new value.
    auto& b = add("checkbutton", {{"variable", var}, {"selectcolor", "red"}, {"command", callback(std::move(onClick))}});
    b.grid({{"row", row}, {"column", 2}, {"sticky", "w"}});
    return b;
}

// Rows 0-11 and columns 0-2 keep their size; row 12 and column 3 take the rest. A BLT tab set
// gives its page 8 pixels less than the page asks for, and the panel sits in two (the source's
// and the body's): column 3 asks for that room, and is the first to give it up, so the value
// fields are never clipped.
void SpecScanWidget::layOut() {
    for (int r = 0; r <= 11; ++r) interp().call("grid", "rowconfigure", window(), r, "-weight", 0);
    interp().call("grid", "rowconfigure", window(), 12, "-weight", 1);
    for (int c = 0; c <= 2; ++c) interp().call("grid", "columnconfigure", window(), c, "-weight", 0);
    interp().call("grid", "columnconfigure", window(), 3, "-weight", 1);
    // The 16-pixel frame is the room column 3 asks for, and its height of 1 keeps row 12 nearly
    // empty.
    add("frame", {{"width", 16}, {"height", 1}}).grid({{"row", 12}, {"column", 3}});
}

void SpecScanWidget::buildArrayPanel() {
    bar(0, "Infos");
    caption(1, 0, "Size : ");
    caption(1, 1, "Rows : ");
    value(1, "row");
    caption(2, 1, "Columns : ");
    value(2, "col");
    caption(3, 0, "Type : ");
    value(3, "type");
    caption(4, 0, "Total size :");
    value(4, "total_size");
    bar(5, "Options");
    caption(6, 0, "Update : ");
    // The pointer points into widgets_ and stays valid as later widgets are added.
    updateSwitch_ = &checkbutton(6, online_, [this] { model_.setOnline(online_.get() != 0); });
    caption(7, 0, "Update rate :");
    rateEntry_ = &entry(7, 6, std::to_string(model_.rate()), [this](const std::string& text) {
        const auto ms = parseRate(text);
        if (ms) model_.setRate(*ms);
        return ms.has_value();
    });
    caption(8, 0, "Use    Calibration : ");
    calibrationSwitch_ =
        &checkbutton(8, useCalibration_, [this] { model_.setUseCalibration(useCalibration_.get() != 0); });
    static const char* const names[] = {"A in A + Bx + Cx^2 : ", "B in A + Bx + Cx^2 : ", "C in A + Bx + Cx^2 : "};
    for (int i = 0; i < 3; ++i) {
        caption(9 + i, 0, names[i]);
        // Each entry captures its own index, so Return in the B entry sets coefficient 1 only. The
        // entries start empty and are filled by readCalibration.
        coeffEntries_[std::size_t(i)] = &entry(9 + i, 10, "", [this, i](const std::string& text) {
            const auto v = parseCoefficient(text);
            if (v) model_.setCoefficient(i, *v);
            return v.has_value();
        });
    }
    layOut();
    // From here configure also refreshes the widgets. readCalibration must follow the loop above
    // because it writes into coeffEntries_.
    built_ = true;
    readCalibration();
    showValues();
}

// Side effects: an unreadable key shows the box "Error getting calibration coefs"; the
// coefficients read before the bad part are kept.
void SpecScanWidget::readCalibration() {
    // Without an environment nothing is read, and the switch and entries show the model's values,
    // off and 0, 1, 0 at start.
    if (model_.shmenv()) {
        const auto keys = spswrap::getkeylist(model_.spec(), *model_.shmenv());
        if (std::find(keys.begin(), keys.end(), "calibration") != keys.end()) {
            const Calibration c = parseCalibration(SPSenv::getenv(model_.spec(), *model_.shmenv(), "calibration"));
            // Even a bad key is applied: the switch goes off and the coefficients read before the
            // bad part replace the model's. For example, "2:oops" sets A 2, B 1 and C 0.
            model_.configure({.calibration = c.ok, .calibration_coeff = c.coeff});
            if (!c.ok) tk::error_box(*this, "Error", "Error getting calibration coefs");
        }
    }
    useCalibration_.set(model_.useCalibration() ? 1 : 0);
    // The entries are locked, so they are written through setEntryText.
    for (std::size_t i = 0; i < 3; ++i) setEntryText(*coeffEntries_[i], shortestText(model_.coefficients()[i]));
}

void SpecScanWidget::buildScanPanel() {
    const std::string& spec = model_.spec();
    const std::string& env = *model_.shmenv();
    // An environment without keys leaves the panel empty. Nothing is built and built_ stays false,
    // so later configure calls change only the model.
    if (spswrap::getkeylist(spec, env).empty()) return;
    const std::string title = SPSenv::getenv(spec, env, "title");
    const auto nopts = integer(SPSenv::getenv(spec, env, "nopts"));
    const std::string datafile = SPSenv::getenv(spec, env, "datafile");
    // The file goes in already in its shown form, so an empty name or /dev/null is stored as
    // "None". An empty title is not given and leaves the current scan blank.
    model_.configure({.current_scan = title, .nopts = nopts,
                      .filename = SpecScanModel::fileShown(datafile)});

    // Long texts wrap instead of widening the source pane over the graph.
    const tk::Options wrapped{{"wraplength", 160}, {"justify", "left"}, {"anchor", "w"}};
    bar(0, "Infos");
    caption(1, 0, "Current :");
    value(1, "current_scan", wrapped);
    caption(2, 0, "State :");
    value(2, "state");
    caption(3, 0, "Size :");
    caption(3, 1, "Rows :");
    value(3, "row");
    caption(4, 1, "Columns :");
    value(4, "col");
    caption(5, 0, "Nb points :");
    value(5, "nopts");
    caption(6, 0, "Type :");
    value(6, "type");
    caption(7, 0, "Total size :");
    value(7, "total_size");
    caption(8, 0, "Datafile :");
    value(8, "filename", wrapped);
    bar(9, "Options");
    caption(10, 0, "Update data :");
    updateSwitch_ = &checkbutton(10, online_, [this] {
        model_.setOnline(online_.get() != 0);
        // setOnline rewrites the state, which this panel shows, so the labels are refreshed at
        // once.
        showValues();
    });
    caption(11, 0, "Update rate :");
    rateEntry_ = &entry(11, 6, std::to_string(model_.rate()), [this](const std::string& text) {
        const auto ms = parseRate(text);
        if (ms) model_.setRate(*ms);
        return ms.has_value();
    });
    layOut();
    built_ = true;
    showValues();
}

const tk::Window* SpecScanWidget::field(std::string_view name) const {
    // A linear search that gives nullptr for a name the panel lacks, such as "state" on the array
    // panel.
    for (const auto& [n, w] : fields_)
        if (n == name) return w;
    return nullptr;
}

// Side effects: every label whose text differs from the model's is set.
void SpecScanWidget::showValues() {
    const auto& s = model_.shown();
    const std::pair<const char*, const std::string*> texts[] = {
        {"current_scan", &s.current_scan}, {"state", &model_.state()}, {"row", &s.row},
        {"col", &s.col}, {"nopts", &s.nopts}, {"type", &s.type},
        {"total_size", &s.total_size}, {"filename", &s.filename}};
    for (const auto& [name, text] : texts)
        if (const tk::Window* w = field(name); w && w->cget("text").str() != *text) w->configure({{"text", *text}});
}

void SpecScanWidget::configure(const SpecScanConfig& values, const tk::Options& frameOptions) {
    if (!frameOptions.empty()) tk::Window::configure(frameOptions);
    // The old rate is kept so the entry is rewritten only when configure actually changed the
    // period.
    const long rate = model_.rate();
    const auto error = model_.configure(values);
    if (built_) {
        showValues();
        if (rateEntry_ && model_.rate() != rate) setEntryText(*rateEntry_, std::to_string(model_.rate()));
        // The switch and coefficient entries follow the model only when this call gave those
        // values. Only the array panel builds coefficient entries.
        if (values.calibration) useCalibration_.set(model_.useCalibration() ? 1 : 0);
        if (values.calibration_coeff && coeffEntries_[0])
            for (std::size_t i = 0; i < 3; ++i) setEntryText(*coeffEntries_[i], shortestText(model_.coefficients()[i]));
    }
    // The box comes after the refresh, so the other new values already show. The model reports an
    // unknown constant again only after a different one was reported in between.
    if (error) tk::error_box(*this, "Type error", *error);
}

}  // namespace quarvel
