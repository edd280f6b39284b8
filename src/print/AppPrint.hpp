#pragma once
// The composite print: several parts of the application (graph, scan summary, fit results),
// each written by its own writer into a PostScript file, converted to encapsulated PostScript
// and placed in a grid of cells on one page, with a title above and a comment below. Also the
// text pages (scan summary, fit results): one text in one font on a page of the record.
//
// The geometry is CompositeLayout's; this file only draws it on a canvas that is never shown.
// Part files, their .tmp and .epsi companions are removed by the time the page is written, also
// when a writer or a converter fails.

#include <filesystem>
#include <memory>
#include <string>

#include "print/CompositeLayout.hpp"
#include "print/PrintDlg.hpp"

namespace quarvel::print {

// The composite print's entry in the record's childstc.
inline constexpr const char* appEntry = "App";
// The title and comment of a composite page: a plain font the PostScript fonts have.
inline constexpr const char* labelFont = "Helvetica 12";

class AppPrint {
public:
    // Runs one interactive composite print of `parts` over master's top-level window, proposing
    // the title `text`; `borders`: a frame around each part's cell. Side effects: the record's
    // "App" entry (selection and amplification persist while the offered parts stay the same).
    // Failures show their error box through the caller's action (UserError).
    AppPrint(const tk::Window& master, const std::string& text, bool borders, const Parts& parts,
             PrintConfig& prnconf);

    // The page writer handed to the task: the selected parts on one page written to `fname`.
    // Returns false, writing nothing, when no part is selected.
    bool printps(PrintConfig& prnconf, const std::filesystem::path& fname);

    int result() const { return result_; }

private:
    tk::Window master_;
    bool borders_;
    int result_ = 0;
};

// The print dialog with the composite frame: title, one check button per part, comment.
class AppPrnDlg : public PrintDlg {
public:
    AppPrnDlg(const tk::Window& master, PrintConfig& prnconf, Config config = {});
    ~AppPrnDlg() override;
    tk::StringVar title, comment;
    std::map<std::string, std::unique_ptr<tk::IntVar>> selection;  // by part name
    tk::Window titleEntry() const { return *title_entry_; }
    tk::Window commentEntry() const { return *comment_entry_; }
    tk::Window partButton(const std::string& name) const { return part_buttons_.at(name); }

protected:
    void usrbody(std::map<std::string, ChildEntry>& usrdict) override;
    void usrapply(std::map<std::string, ChildEntry>& usrdict) override;

private:
    std::optional<tk::Window> title_entry_, comment_entry_;
    std::map<std::string, tk::Window> part_buttons_;
};

// The page set-up with the amplification factor.
class AppPageSetupDlg : public PageSetupDlg {
public:
    AppPageSetupDlg(PrintDlg& prndlg, Config config = {});
    ~AppPageSetupDlg() override;
    NumEntry amplification;

protected:
    void usrbody(std::map<std::string, ChildEntry>& usrdict) override;
    void usrapply(std::map<std::string, ChildEntry>& usrdict) override;
};

// Writes `text` in `font` (a Tk font, e.g. {Courier 16 bold}) at the top left of a page of the
// record into `fname`, through a canvas made under `master` and destroyed afterwards.
void write_text_page(const tk::Window& master, const PrintConfig& prnconf, const std::string& text,
                     const std::string& font, const std::filesystem::path& fname);

}  // namespace quarvel::print
