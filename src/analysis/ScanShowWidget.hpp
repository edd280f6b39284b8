#pragma once
// The scan viewers: read-only windows showing a scan's header lines, its motor positions, or
// its data columns side by side. They copy what they are given when they open and do not
// follow the scan afterwards; only the data view changes, through the user's column choices.
//
// Each text area is filled with one insert of the whole text, so a long scan opens at once.
// The texts and column rules come from ScanShowModel; these classes only lay them out.

#include <functional>
#include <memory>
#include <vector>

#include "analysis/ScanShowModel.hpp"
#include "tk/Window.hpp"
#include "widgets/ScrollFrame.hpp"
#include "widgets/Selector.hpp"

namespace quarvel {

// A title label over a read-only text area with both scroll bars.
class BasicWidget : public tk::Frame {
public:
    // `options` (for example width) go to the frame and to the text area alike.
    BasicWidget(const tk::Window& master, const std::string& title = "", const tk::Options& options = {});

    // Appends `line` and a line break (a `line` holding line breaks is several lines).
    void insert(const std::string& line);
    void clear();
    // Passes `frameOptions` to the frame; shows `title` when given.
    void configure(const OptText& title, const tk::Options& frameOptions = {});
    using tk::Window::configure;

    std::string title() const { return title_.cget("text").str(); }
    // The text shown, without the text widget's own final line break.
    std::string text() const;
    const tk::Widget& textarea() const { return text_; }
    // Shows the text from the fraction `first` of its lines on; nothing when it is there.
    void yviewMoveto(double first) const;
    // Called with the fraction of the first line shown whenever the text scrolls vertically.
    std::function<void(double first)> onYView;

private:
    tk::Widget title_;
    tk::Widget text_;
    tk::Widget ysb_, xsb_;
};

// One column of the data view: a selector of the column names, a "Delete" button and the
// chosen column's values. `values` must outlive it (the viewer owns both).
class ShowDataWidget : public tk::Frame {
public:
    // Shows `show`, or the first column when none; `show` must be a name of `values` (see
    // ScanShowData::choose).
    ShowDataWidget(const tk::Window& master, const ScanShowData& values, const OptText& show = std::nullopt);

    // Shows the values of the column of that name and takes its name as title.
    void select_col(const std::string& label);
    // Removes this column from the view (destroys its window); the others close up.
    void del_col();

    const Selector& selector() const { return selector_; }
    const tk::Widget& deleteButton() const { return delete_; }
    const BasicWidget& column() const { return column_; }
    BasicWidget& column() { return column_; }

private:
    const ScanShowData& values_;
    Selector selector_;
    tk::Widget delete_;
    BasicWidget column_;
};

// A top-level window holding one view, filled by one show_* call, and titled as its view.
class ScanShowWidget : public tk::Toplevel {
public:
    explicit ScanShowWidget(const tk::Window& master);
    ~ScanShowWidget() override;

    // The header lines, one per line.
    void show_header(const TextList& data, const OptText& file = std::nullopt, const OptText& scan = std::nullopt);
    // The motor positions, "name : <tab>value" per motor when named. Names and values of
    // different counts leave the window empty and write "Little problem" on standard output.
    void show_motor(const RealArray& data, const std::optional<TextList>& labels = std::nullopt,
                    const OptText& who = std::nullopt, const OptText& scan = std::nullopt);
    // The data view: `data`[i] is the column named `label`[i]; one column per name of
    // `toview`, in order (unknown names are passed over).
    void show_data(ArrayList data, TextList label, const OptText& who = std::nullopt,
                   const OptText& scan = std::nullopt, const TextList& toview = {});
    // Adds a data column at the right end showing the column `show`, or the first column when
    // none. Returns it; nullptr (and nothing added) when `show` names no column.
    ShowDataWidget* add_col(const OptText& show = std::nullopt);

    // The header or motor view; nullptr before show_header / show_motor.
    const BasicWidget* view() const { return view_.get(); }
    // Data view state: its values, how many columns were added, the columns still shown (left
    // to right), its title label and "Add column" button (nullptr before show_data).
    const ScanShowData& data() const { return data_; }
    int col_no() const { return col_no_; }
    std::vector<const ShowDataWidget*> columns() const;
    const ScrollFrame* scrollframe() const { return scrollframe_.get(); }
    const tk::Widget* titleLabel() const { return title_.get(); }
    const tk::Widget* addButton() const { return add_.get(); }

private:
    void fillWindow(const tk::Window& w);
    void setTitle(std::string title);
    // Side effects: every column's text shows from the fraction `first` of its lines on.
    void scrollColumnsTo(double first);
    bool scrolling_ = false;

    std::unique_ptr<BasicWidget> view_;
    ScanShowData data_;
    int col_no_ = 0;
    std::unique_ptr<tk::Widget> title_, add_;
    std::unique_ptr<ScrollFrame> scrollframe_;
    std::vector<std::unique_ptr<ShowDataWidget>> columns_;  // deleted ones until the next add_col
};

}  // namespace quarvel
