#pragma once
// The print dialog (PrintDlg), the page set-up dialog (PageSetupDlg) and the print task that
// runs them: ask where the page goes, let the client write it, and hand it to the printer, the
// previewer, a named PostScript file or a PDF file. Both dialogs edit a PrintConfig record;
// clients extend them through the usrbody/usrapply hooks and their entry in `childstc`.
//
// Files: a page is always written into a temporary file of its own first. Printing and previews
// send that file and remove it; "Write to a file" copies it over the named file (or converts it
// to PDF there) only once it is complete, so a failing writer never leaves a half page under the
// user's name. No temporary file outlives its task, whatever fails.
//
// Errors: failing programs and writers throw UserError (the caller's action shows the box);
// nothing is printed then.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "print/PrintConfig.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"
#include "widgets/dialogbox.hpp"

namespace quarvel::print {

class PageSetupDlg;

// Dialog "classes": a factory each, so clients can hand their own subclass to the task.
using PageSetupClass = std::function<std::unique_ptr<PageSetupDlg>(PrintDlg& prndlg, MyDialog::Config config)>;
using PrintDlgClass = std::function<std::unique_ptr<PrintDlg>(const tk::Window& master, PrintConfig& prnconf)>;

class PrintDlg : public MyDialog {
public:
    PrintDlg(const tk::Window& master, PrintConfig& prnconf, PageSetupClass psdlgclass = {}, Config config = {});
    ~PrintDlg() override;

    // Closes the dialog like "Print", with the result 2.
    void preview();
    // Runs the page set-up dialog modally. What it applies is in the record at once.
    void pagesetup();

    PrintConfig& prnconf;
    tk::BoolVar file;   // "Write to a file"
    tk::BoolVar pdf;    // "Print to PDF": the named file is PDF
    tk::StringVar pname, fname;
    // The label, the entry, and a button or check button by its text.
    tk::Window label() const { return *label_; }
    tk::Window entry() const { return *entry_; }
    tk::Window button(const std::string& text) const;

protected:
    std::optional<tk::Window> body() override;
    void apply() override;
    // Hooks for clients: add a frame of their own at the end of the body; store what it edits.
    virtual void usrbody(std::map<std::string, ChildEntry>& usrdict);
    virtual void usrapply(std::map<std::string, ChildEntry>& usrdict);
    tk::Widget& add(const tk::Window& master, const char* cls, const tk::Options& options);

private:
    void fileToggled();
    PageSetupClass psdlgclass_;
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
    std::map<std::string, tk::Window> buttons_;
    std::optional<tk::Window> label_, entry_;
};

class PageSetupDlg : public MyDialog {
public:
    PageSetupDlg(PrintDlg& prndlg, Config config = {});
    ~PageSetupDlg() override;

    // A paper type's button: copies its size into the entries unless it is Personal.
    void choose(const std::string& type);

    PrintDlg& prndlg;
    tk::StringVar pgtype;
    NumEntry width, height;
    tk::IntVar landscape;
    NumEntry up, down, left, right;
    tk::IntVar colormode;  // position in `colormodes`
    tk::Window radio(const std::string& label) const;

protected:
    std::optional<tk::Window> body() override;
    bool validate() override;
    void apply() override;
    virtual void usrbody(std::map<std::string, ChildEntry>& usrdict);
    virtual void usrapply(std::map<std::string, ChildEntry>& usrdict);
    tk::Widget& add(const tk::Window& master, const char* cls, const tk::Options& options);
    // A "label [entry] mm" row of a numeric entry.
    void numrow(const tk::Window& master, NumEntry& e, const char* text, int row, int column);

private:
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
    std::map<std::string, tk::Window> radios_;
};

// Makes the print dialog over `master` and runs it modally; the result (0 dismissed, 1 print,
// 2 preview) is also kept in prndlgact. While a dialog of this record is open, no second one
// is made and the result is 0. Side effects: the record, as the dialogs apply.
int do_prndlg_modal(const tk::Window& master, PrintConfig& prnconf, const PrintDlgClass& dlgclass = {});

// Writes one page: returns false when it wrote nothing (then nothing is printed).
using PageWriter = std::function<bool(PrintConfig& prnconf, const std::filesystem::path& file)>;

// One print task: the dialog, then the page written by `writer` and sent where the dialog
// said. Returns the dialog's result. `idle` runs while a program is waited for.
int do_print_task(const tk::Window& master, PrintConfig& prnconf, const PageWriter& writer,
                  const PrintDlgClass& dlgclass = {}, const std::function<void()>& idle = {});

}  // namespace quarvel::print
