#include "analysis/ScanInfoWidget.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "widgets/BalloonWidget.hpp"

namespace quarvel {

namespace {
// The panel shares the main window with the source manager and the graph: a smaller face
// and tight padding let every value show whole at the window's usual size.
constexpr const char* panelFont = "QuarvelScanInfoFont";
const tk::Options valueLook{{"relief", "ridge"}, {"bd", 1}, {"background", "#ffffff"}, {"font", panelFont},
                            {"padx", 1}, {"pady", 0}};
// A value that cannot be shown whole is greyed out instead: a number with digits cut off
// would read as another number.
const tk::Options captionLook{{"font", panelFont}, {"padx", 0}, {"pady", 0}};
constexpr const char* hiddenColour = "#c0c0c0";

// The panel's face grows with the room it is given, from this size in pixels up to the size of
// the graph's legend (Helvetica 12 points).
constexpr int smallestFont = 9;
constexpr const char* largestFont = "12p";
// The source wraps at 80 pixels in the smallest face, further in a larger one.
constexpr int sourceWrap = 80;

void createPanelFont(tk::Interp& in) {
    for (const auto& name : in.call("font", "names").as_list())
        if (name.str() == panelFont) return;
    // The graph's family, narrower than the default face of most desktops.
    in.call("font", "create", panelFont, "-family", "Helvetica", "-size", -smallestFont);
}

std::string fullPrecision(double v) { return ScanInfoModel::format("%.12g", v); }

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}
}  // namespace

ScanInfoWidget::ScanInfoWidget(const tk::Window& master, const tk::Options& options) : tk::Frame(master, options) {
    using F = ScanInfoField;
    createPanelFont(interp());
    fontSize_ = int(-interp().call("font", "configure", panelFont, "-size").as_int());
    measureFont_ = interp().call("font", "create", "-family", interp().call("font", "actual", panelFont, "-family"))
                       .str();
    auto sub = [&](int row, int col, int rowspan) -> tk::Window& {
        auto f = std::make_unique<tk::Frame>(window(), tk::Options{{"relief", "groove"}, {"bd", 1}});
        f->grid({{"row", row}, {"column", col}, {"rowspan", rowspan}, {"sticky", "nsew"}});
        frames_.emplace_back(f.get(), col);
        parts_.push_back(std::move(f));
        return *parts_.back();
    };
    auto caption = [&](tk::Window& in, const char* text, int row, int col) {
        auto l = std::make_unique<tk::Widget>(in, "label", tk::merge(captionLook, {{"text", text}}));
        l->grid({{"row", row}, {"column", col}, {"sticky", "nw"}});
        captions_.push_back({l.get(), {&in, col}});
        parts_.push_back(std::move(l));
    };
    auto value = [&](tk::Window& in, F f, int row, int col, const tk::Options& extra = {}) {
        fields_[int(f)] = std::make_unique<tk::Widget>(in, "label", tk::merge(valueLook, extra));
        fields_[int(f)]->grid({{"row", row}, {"column", col}, {"sticky", "nw"}});
        places_[int(f)] = {&in, col};
    };
    auto weights = [&](tk::Window& in, int columns) {
        for (int c = 0; c < columns; ++c) interp().call("grid", "columnconfigure", in, c, "-weight", 1);
    };

    auto& source = sub(0, 0, 1);
    fields_[int(F::kind)] =
        std::make_unique<tk::Widget>(source, "label", tk::merge(captionLook, {{"text", "Source :"}}));
    fields_[int(F::kind)]->grid({{"row", 0}, {"column", 0}, {"sticky", "nw"}});
    captions_.push_back({fields_[int(F::kind)].get(), {&source, 0}});
    value(source, F::source, 0, 1, {{"wraplength", sourceWrap}, {"justify", "left"}});
    caption(source, "Scan : ", 1, 0);
    value(source, F::scan, 1, 1);
    weights(source, 2);

    auto& hkl = sub(1, 0, 1);
    caption(hkl, "H :", 0, 0);
    value(hkl, F::h, 0, 1);
    caption(hkl, "K :", 0, 2);
    value(hkl, F::k, 0, 3);
    caption(hkl, "L :", 0, 4);
    value(hkl, F::l, 0, 5);
    weights(hkl, 6);

    auto& peak = sub(0, 1, 2);
    caption(peak, "Peak : ", 0, 0);
    value(peak, F::peak, 0, 1);
    caption(peak, "at : ", 0, 2);
    value(peak, F::peakpos, 0, 3);
    caption(peak, "Fwhm : ", 1, 0);
    value(peak, F::fwhm, 1, 1);
    caption(peak, "at : ", 1, 2);
    value(peak, F::cfwhm, 1, 3);
    caption(peak, "Com :", 2, 0);
    value(peak, F::com, 2, 1);
    weights(peak, 4);

    auto& stats = sub(0, 2, 3);
    caption(stats, "Mean : ", 0, 0);
    value(stats, F::mean, 0, 1);
    caption(stats, "Max : ", 0, 2);
    value(stats, F::max, 0, 3);
    caption(stats, "STD : ", 1, 0);
    value(stats, F::std, 1, 1);
    caption(stats, "Min : ", 1, 2);
    value(stats, F::min, 1, 3);
    caption(stats, " ", 2, 0);
    caption(stats, "Delta : ", 2, 2);
    value(stats, F::delta, 2, 3);
    weights(stats, 4);

    weights(*this, 3);

    for (const auto& [label, place] : captions_) keepColumn(place);

    // Each value shows its full precision in a balloon; a click puts it in the clipboard.
    balloon_ = std::make_unique<BalloonWidget>(window());
    for (int f = 1; f < scanInfoFieldCount; ++f)
        fields_[f]->bind("<Button-1>", [this, f] { copyValue(ScanInfoField(f)); });

    foreground_ = fields_[int(F::peak)]->cget("foreground").str();
    checkCommand_ = callback([this] { hideCutValues(); }, "fitcheck");
    auto watch = [this](const tk::Window& w) { w.bind("<Configure>", [this] { scheduleCheck(); }); };
    bind("<Configure>", [this] {
        fitFont();
        scheduleCheck();
    });
    fitFont();
    for (const auto& p : parts_)
        if (p->winfo("class").str() == "Frame") watch(*p);
    for (int f = 1; f < scanInfoFieldCount; ++f) watch(*fields_[f]);
}

ScanInfoWidget::~ScanInfoWidget() {
    try {
        if (!checkId_.empty()) interp().call("after", "cancel", checkId_);
        interp().call("font", "delete", measureFont_);
    } catch (const tk::TclError&) {
        // The interpreter is going away.
    }
}

void ScanInfoWidget::scheduleCheck() {
    if (!checkId_.empty()) return;
    checkId_ = interp().call("after", "idle", checkCommand_).str();
}

bool ScanInfoWidget::shownWhole(const tk::Window& w) const {
    auto number = [&](const char* what, const std::string& path) {
        return interp().call("winfo", what, path).as_int();
    };
    const std::string path = w.path();
    if (!number("ismapped", path) || number("width", path) < number("reqwidth", path) ||
        number("height", path) < number("reqheight", path))
        return false;
    const auto left = number("rootx", path), top = number("rooty", path);
    const auto right = left + number("width", path), bottom = top + number("height", path);
    // Every enclosing window up to the top level clips it.
    const std::string toplevel = w.winfo("toplevel").str();
    for (std::string a = w.winfo("parent").str(); !a.empty(); a = interp().call("winfo", "parent", a).str()) {
        const auto x = number("rootx", a), y = number("rooty", a);
        if (left < x || top < y || right > x + number("width", a) || bottom > y + number("height", a)) return false;
        if (a == toplevel) break;
    }
    return true;
}

void ScanInfoWidget::copyValue(ScanInfoField f) {
    const std::string& text = fullText_[int(f)];
    if (text.empty()) return;
    interp().call("clipboard", "clear", "-displayof", *fields_[int(f)]);
    interp().call("clipboard", "append", "-displayof", *fields_[int(f)], "--", text);
}

void ScanInfoWidget::hideCutValues() {
    // Called directly, the check makes a pending one moot (a no-op when it is that one running).
    if (!checkId_.empty()) interp().call("after", "cancel", std::exchange(checkId_, {}));
    for (int f = 1; f < scanInfoFieldCount; ++f) {
        const bool hide = !shownWhole(*fields_[f]);
        if (hide == hidden_[f]) continue;
        hidden_[f] = hide;
        fields_[f]->configure({{"background", hide ? hiddenColour : "#ffffff"},
                               {"foreground", hide ? std::string(hiddenColour) : foreground_}});
    }
}

void ScanInfoWidget::keepWidth(ScanInfoField f) { keepColumn(places_[int(f)]); }

long ScanInfoWidget::labelWidth(const tk::Window& label, int size) const {
    // Measured rather than asked of the label, whose requested size follows a new face only
    // once idle.
    if (size != measureSize_) interp().call("font", "configure", measureFont_, "-size", -size);
    measureSize_ = size;
    long text = interp().call("font", "measure", measureFont_, "-displayof", label, label.cget("text")).as_int();
    if (label.cget("wraplength").as_int() > 0) text = std::min<long>(text, sourceWrap * size / smallestFont);
    const long edges = label.cget("padx").as_int() + label.cget("bd").as_int() + label.cget("highlightthickness").as_int();
    return text + 2 * edges;
}

long ScanInfoWidget::columnWidth(std::pair<tk::Window*, int> place, int size) const {
    const auto [frame, col] = place;
    long width = 0;
    for (int g = 0; g < scanInfoFieldCount; ++g)
        if (places_[g].first == frame && places_[g].second == col) width = std::max(width, labelWidth(*fields_[g], size));
    for (const auto& [label, at] : captions_)
        if (at == place) width = std::max(width, labelWidth(*label, size));
    return width;
}

void ScanInfoWidget::keepColumn(std::pair<tk::Window*, int> place) {
    // The grid narrows columns when room is short: never one below the text of a caption or
    // a value in it.
    if (!place.first) return;
    interp().call("grid", "columnconfigure", *place.first, place.second, "-minsize", columnWidth(place, fontSize_));
}

long ScanInfoWidget::contentWidth(int size) const {
    // Sub-frames in the panel's columns 0 (source over H K L), 1 (peak) and 2 (statistics).
    std::array<long, 3> columns{};
    for (const auto& [frame, panelColumn] : frames_) {
        std::set<int> cols;
        for (const auto& [label, place] : captions_)
            if (place.first == frame) cols.insert(place.second);
        for (const auto& place : places_)
            if (place.first == frame) cols.insert(place.second);
        long width = 2 * frame->cget("bd").as_int();
        for (int c : cols) width += columnWidth({frame, c}, size);
        columns[std::size_t(panelColumn)] = std::max(columns[std::size_t(panelColumn)], width);
    }
    return columns[0] + columns[1] + columns[2];
}

void ScanInfoWidget::fitFont() {
    const long room = winfo("width").as_int() - 2 * cget("bd").as_int();
    if (room <= 1) return;  // not laid out yet
    const int largest = std::max(smallestFont, int(interp().call("winfo", "pixels", *this, largestFont).as_int()));
    int size = largest;
    while (size > smallestFont && contentWidth(size) > room) --size;
    if (size == fontSize_) return;
    fontSize_ = size;
    interp().call("font", "configure", panelFont, "-size", -size);
    fields_[int(ScanInfoField::source)]->configure({{"wraplength", sourceWrap * size / smallestFont}});
    for (const auto& [label, place] : captions_) keepColumn(place);
    for (const auto& place : places_) keepColumn(place);
}

void ScanInfoWidget::configure(const ScanInfoValues& values, const tk::Options& frameOptions) {
    if (!frameOptions.empty()) tk::Window::configure(frameOptions);
    using F = ScanInfoField;
    for (const auto& [f, text] : model_.configure(values)) {
        // The source is a path: its base name is shown, the whole path in the balloon.
        const std::string shown = f == F::source ? baseName(text) : text;
        fields_[int(f)]->configure({{"text", shown}});
        std::string full = text;
        if (const auto* d = std::get_if<double>(&model_.cache(f))) full = fullPrecision(*d);
        fullText_[int(f)] = full;
        if (f != F::kind) {
            if (full.empty()) balloon_->unbind(*fields_[int(f)]);
            else balloon_->bind(*fields_[int(f)], full);
        }
        keepWidth(f);
        ++redraws_;
    }
    fitFont();  // longer values may need a smaller face
}

}  // namespace quarvel
