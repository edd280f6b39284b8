/*
 * Lays out the viewers with Tk: BasicWidget wraps a read-only text area, ShowDataWidget pairs a
 * name selector with one BasicWidget column, and ScanShowWidget holds either one header or motor
 * view or the data view's columns inside a ScrollFrame. Every data column reads the ScanShowData
 * kept in the toplevel by reference. A vertical scroll in one column is reported through onYView
 * to scrollColumnsTo, which moves the others; the scrolling_ flag keeps those moves from reporting
 * back in a loop.
 */
#include "analysis/ScanShowWidget.hpp"

#include <algorithm>

#include "base/Output.hpp"

namespace quarvel {

BasicWidget::BasicWidget(const tk::Window& master, const std::string& title, const tk::Options& options)
    : tk::Frame(master, options),
      title_(*this, "label",
             {{"text", title}, {"relief", "raise"}, {"borderwidth", 1}, {"anchor", "w"}, {"justify", "left"}}),
      text_(*this, "text", options,
            {{"background", "#ffffff"}, {"wrap", "none"}, {"relief", "ridge"}, {"borderwidth", 2},
             {"state", "disabled"}}),
      ysb_(*this, "scrollbar", {{"orient", "vertical"}, {"command", tk::list(text_.path(), "yview")}}),
      xsb_(*this, "scrollbar", {{"orient", "horizontal"}, {"command", tk::list(text_.path(), "xview")}}) {
    // Feeds the scrollbar as a plain "set" command would, then reports the first visible fraction
    // (a[0]) so the other columns can follow.
    text_.configure({{"yscrollcommand", callback([this](const tk::Args& a) {
                          ysb_.call("set", a[0], a[1]);
                          if (onYView) onYView(a.as_double(0));
                      })},
                     {"xscrollcommand", tk::list(xsb_.path(), "set")}});
    title_.grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    text_.grid({{"row", 1}, {"column", 0}, {"sticky", "nsew"}});
    ysb_.grid({{"row", 1}, {"column", 1}, {"sticky", "ns"}});
    xsb_.grid({{"row", 2}, {"column", 0}, {"sticky", "ew"}});
    // Only row 1 and column 0 take extra room, so the text area grows while the title and scroll
    // bars keep their size.
    interp().call("grid", "rowconfigure", *this, 1, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);
}

void BasicWidget::insert(const std::string& line) {
    // A disabled Tk text ignores inserts, even from the program, so the state is opened around
    // each change.
    text_.configure({{"state", "normal"}});
    text_.call("insert", "end", line + "\n");
    text_.configure({{"state", "disabled"}});
}

void BasicWidget::clear() {
    text_.configure({{"state", "normal"}});
    text_.call("delete", "1.0", "end");
    text_.configure({{"state", "disabled"}});
}

void BasicWidget::configure(const OptText& title, const tk::Options& frameOptions) {
    if (!frameOptions.empty()) tk::Window::configure(frameOptions);
    if (title) title_.configure({{"text", *title}});
}

void BasicWidget::yviewMoveto(double first) const {
    // Skipping a move to where the text already is keeps the yscrollcommand it would fire from
    // starting another round of relayed scrolls.
    if (text_.call("yview").as_doubles().at(0) != first) text_.call("yview", "moveto", first);
}

// "end - 1 chars" leaves out the line break that a Tk text always keeps at its end.
std::string BasicWidget::text() const { return text_.call("get", "1.0", "end - 1 chars").str(); }

ShowDataWidget::ShowDataWidget(const tk::Window& master, const ScanShowData& values, const OptText& show)
    : tk::Frame(master, {}, {{"relief", "ridge"}, {"borderwidth", 2}}),
      values_(values),
      selector_(*this, values.label(), {}, [this](const std::string& name) { select_col(name); }),
      delete_(*this, "button", {{"text", "Delete"}, {"command", callback([this] { del_col(); })}}),
      column_(*this, values.label().empty() ? "" : values.label().front(), {{"width", 20}}) {
    selector_.grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    delete_.grid({{"row", 0}, {"column", 1}, {"sticky", "w"}});
    column_.grid({{"row", 1}, {"column", 0}, {"columnspan", 2}, {"sticky", "nsew"}});
    interp().call("grid", "rowconfigure", *this, 1, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 1, "-weight", 1);
    // When choose gives none (an unknown `show` or no names), nothing is selected and the column
    // stays empty.
    if (auto name = values_.choose(show)) selector_.show_item(*name);
}

void ShowDataWidget::select_col(const std::string& label) {
    column_.clear();
    // A column without values stays empty rather than showing one blank line.
    if (std::string text = values_.text(label); !text.empty()) column_.insert(text);
    column_.configure(label);
}

// Only the window goes; the object stays in the viewer's columns_ until the next add_col drops it,
// which is why callers check exists().
void ShowDataWidget::del_col() { destroy(); }

ScanShowWidget::ScanShowWidget(const tk::Window& master) : tk::Toplevel(master) {}

ScanShowWidget::~ScanShowWidget() = default;

// Side effects: the window manager's title of this window is `title` on one line.
void ScanShowWidget::setTitle(std::string title) {
    std::string line;
    for (char c : title) {
        if (c == '\n') {
            // Each line break becomes one space unless the text so far is empty or already ends in
            // one, e.g. "Motor positions in scan \n12 in f" becomes "Motor positions in scan 12 in
            // f".
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    interp().call("wm", "title", *this, line);
}

void ScanShowWidget::fillWindow(const tk::Window& w) {
    w.grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "rowconfigure", *this, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);
}

void ScanShowWidget::show_header(const TextList& data, const OptText& file, const OptText& scan) {
    view_ = std::make_unique<BasicWidget>(*this, headerTitle(file, scan));
    setTitle(headerTitle(file, scan));
    if (!data.empty()) view_->insert(joinLines(data));
    fillWindow(*view_);
}

void ScanShowWidget::show_motor(const RealArray& data, const std::optional<TextList>& labels, const OptText& who,
                                const OptText& scan) {
    view_ = std::make_unique<BasicWidget>(*this, motorTitle(who, scan), tk::Options{{"width", 20}});
    setTitle(motorTitle(who, scan));
    auto lines = motorLines(data, labels);
    // Returning before fillWindow means the view is never gridded, so the window stays empty.
    if (!lines) {
        say("Little problem");
        return;
    }
    if (!lines->empty()) view_->insert(joinLines(*lines));
    fillWindow(*view_);
}

void ScanShowWidget::show_data(ArrayList data, TextList label, const OptText& who, const OptText& scan,
                               const TextList& toview) {
    // The columns keep a reference to this member, so it is set before any add_col below.
    data_ = ScanShowData(std::move(data), std::move(label));
    setTitle(dataTitle(who, scan));
    title_ = std::make_unique<tk::Widget>(
        *this, "label", tk::Options{{"text", dataTitle(who, scan)}, {"relief", "raise"}, {"borderwidth", 1}});
    title_->grid({{"row", 0}, {"column", 0}, {"columnspan", 2}, {"sticky", "w"}});
    add_ = std::make_unique<tk::Widget>(
        *this, "button", tk::Options{{"text", "Add column"}, {"command", callback([this] { add_col(); })}});
    add_->grid({{"row", 1}, {"column", 0}, {"sticky", "w"}});
    scrollframe_ = std::make_unique<ScrollFrame>(*this);
    scrollframe_->grid({{"row", 2}, {"column", 0}, {"columnspan", 2}, {"sticky", "nsew"}});
    interp().call("grid", "rowconfigure", *this, 2, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 1, "-weight", 1);
    // add_col returns nullptr for a name with no column, so such names are passed over.
    for (const auto& name : toview) add_col(name);
}

ShowDataWidget* ScanShowWidget::add_col(const OptText& show) {
    // Before show_data there is no scroll frame, so nothing can be added.
    if (!scrollframe_ || !data_.choose(show)) return nullptr;
    // Columns the user deleted are gone from the screen; drop them now, outside their callback.
    std::erase_if(columns_, [](const auto& c) { return !c->exists(); });
    auto& col = columns_.emplace_back(std::make_unique<ShowDataWidget>(*scrollframe_, data_, show));
    col->pack({{"side", "left"}, {"fill", "both"}});
    // One scroll for all columns: the rows of a scan stay side by side. A new column starts
    // where the others are.
    if (columns_.size() > 1) {
        // Brings the new column's layout up to date before it is scrolled to match.
        interp().update_idletasks();
        // The erase above leaves only live columns, so the front one can give the shared position.
        col->column().yviewMoveto(columns_.front()->column().textarea().call("yview").as_doubles().at(0));
    }
    // Hooked up once it shows the others' rows: its first report must not move them.
    col->column().onYView = [this](double first) { scrollColumnsTo(first); };
    // col_no_ counts every column added, including ones deleted since.
    ++col_no_;
    return col.get();
}

void ScanShowWidget::scrollColumnsTo(double first) {
    // Each yviewMoveto below fires that column's onYView, which lands back here and returns at
    // once.
    if (scrolling_) return;
    scrolling_ = true;
    for (const auto& c : columns_)
        if (c->exists()) c->column().yviewMoveto(first);
    scrolling_ = false;
}

std::vector<const ShowDataWidget*> ScanShowWidget::columns() const {
    std::vector<const ShowDataWidget*> out;
    // Columns destroyed by Delete but not yet erased are left out.
    for (const auto& c : columns_)
        if (c->exists()) out.push_back(c.get());
    return out;
}

}  // namespace quarvel
