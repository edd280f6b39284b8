/*
 * Holds the print dialog, its page set-up and the print task that runs them. do_print_task opens a
 * PrintDlg through do_prndlg_modal, which records it in prnconf.prndlg so that only one is open at
 * a time. The dialog's Tk variables start from the record, and apply writes them back before
 * usrapply lets subclasses store their own childstc entries. Page Setup opens a PageSetupDlg made
 * by psdlgclass_, which edits the paper, borders, orientation and colour mode of the same record.
 * For a result of 1 or 2 the page is written to a temporary file, removed on return, then copied,
 * converted to PDF, printed or previewed.
 */
#include "print/PrintDlg.hpp"

#include <cstdio>
#include <system_error>

#include "print/PrintOutput.hpp"
#include "tk/Interp.hpp"
#include "base/FileWrite.hpp"
#include "base/UserError.hpp"

namespace quarvel::print {

namespace fs = std::filesystem;

namespace {

MyDialog::Config printDefaults(MyDialog::Config c) {
    if (!c.title) c.title = "Print";
    // A field is replaced only while it still equals Config's default, so a caller's own text or
    // width is kept.
    if (c.oktext == MyDialog::Config{}.oktext) c.oktext = "Print";
    if (c.btwidth == MyDialog::Config{}.btwidth) c.btwidth = 8;
    return c;
}

MyDialog::Config pageSetupDefaults(MyDialog::Config c) {
    if (!c.title) c.title = "Page setup";
    return c;
}

// Removes a file when it goes out of scope, whatever happened meanwhile.
struct RemoveLater {
    fs::path file;
    // Errors are swallowed through the error_code, so the destructor cannot throw; an empty path
    // removes nothing.
    ~RemoveLater() {
        std::error_code ec;
        if (!file.empty()) fs::remove(file, ec);
    }
};

}  // namespace

// ---- PrintDlg --------------------------------------------------------------------------------

PrintDlg::PrintDlg(const tk::Window& master, PrintConfig& prnconf_, PageSetupClass psdlgclass, Config config)
    : MyDialog(master, printDefaults(std::move(config))),
      prnconf(prnconf_),
      file(interp(), prnconf_.file),
      pdf(interp(), prnconf_.pdf),
      pname(interp(), prnconf_.pname),
      fname(interp(), prnconf_.fname),
      psdlgclass_(std::move(psdlgclass)) {
    // With no factory given, Page Setup opens a plain PageSetupDlg.
    if (!psdlgclass_)
        psdlgclass_ = [](PrintDlg& d, Config c) { return std::make_unique<PageSetupDlg>(d, std::move(c)); };
}

PrintDlg::~PrintDlg() = default;

tk::Widget& PrintDlg::add(const tk::Window& master, const char* cls, const tk::Options& options) {
    // The widgets are owned here for the dialog's lifetime. The returned reference stays valid as
    // the vector grows, because the unique_ptr targets do not move.
    widgets_.push_back(std::make_unique<tk::Widget>(master, cls, options));
    return *widgets_.back();
}

// std::map::at throws std::out_of_range for a text that has no button.
tk::Window PrintDlg::button(const std::string& text) const { return buttons_.at(text); }

std::optional<tk::Window> PrintDlg::body() {
    tk::Window f = get_frame();
    label_ = add(f, "label", {{"text", "Printer"}, {"anchor", "w"}});
    label_->grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    // Column 0 is at least as wide as "File name" in the label's font plus 8, so it keeps its
    // width when the label switches between "Printer" and "File name".
    interp().call("grid", "columnconfigure", f, 0, "-minsize",
                  interp().call("font", "measure", label_->cget("font"), "File name").as_int() + 8);
    entry_ = add(f, "entry", {{"width", 30}});
    entry_->grid({{"row", 0}, {"column", 1}, {"sticky", "ew"}, {"padx", 5}});
    auto button = [&](const char* text, std::function<void()> fn, int row) {
        tk::Window b = add(f, "button", {{"text", text}, {"width", 10}});
        b.configure({{"command", b.callback(std::move(fn))}});
        b.grid({{"row", row}, {"column", 2}, {"sticky", "ew"}, {"pady", 2}});
        buttons_.emplace(text, b);
    };
    button("Page Setup", [this] { pagesetup(); }, 0);
    button("Preview", [this] { preview(); }, 1);

    tk::Window checks = add(f, "frame", {});
    checks.grid({{"row", 1}, {"column", 0}, {"columnspan", 2}, {"sticky", "w"}});
    tk::Window tofile = add(checks, "checkbutton", {{"text", "Write to a file"}, {"variable", file}});
    tofile.configure({{"command", tofile.callback([this] { fileToggled(); })}});
    tofile.pack({{"side", "left"}});
    buttons_.emplace("Write to a file", tofile);
    tk::Window topdf = add(checks, "checkbutton", {{"text", "Print to PDF"}, {"variable", pdf}});
    topdf.configure({{"command", topdf.callback([this] {
                          // Ticking PDF also ticks "Write to a file", since PDF only goes to a
                          // file.
                          if (pdf.get()) file.set(true);
                          fileToggled();
                      })}});
    topdf.pack({{"side", "left"}, {"padx", 10}});
    buttons_.emplace("Print to PDF", topdf);
    // Sets the label and the entry's variable from the starting value before the user touches
    // anything.
    fileToggled();

    // Subclass rows are added after the common ones.
    usrbody(prnconf.childstc);
    return *entry_;
}

// The label and what the entry edits follow "Write to a file"; PDF goes only to a file.
void PrintDlg::fileToggled() {
    const bool toFile = file.get();
    if (!toFile) pdf.set(false);
    label_->configure({{"text", toFile ? "File name" : "Printer"}});
    // Rebinding the variable lets the printer name and the file name each keep their own text
    // while the user toggles.
    entry_->configure({{"textvariable", toFile ? fname : pname}});
}

void PrintDlg::usrbody(std::map<std::string, ChildEntry>&) {}
void PrintDlg::usrapply(std::map<std::string, ChildEntry>&) {}

// Closes the dialog with result 2, which do_print_task sends to print_file as a preview.
void PrintDlg::preview() { ok(2); }

void PrintDlg::pagesetup() {
    Config c;
    c.padx = config().padx;
    c.pady = config().pady;
    c.bd = config().bd;
    c.bdrelief = config().bdrelief;
    {
        // Only padding and border settings are passed on; the title comes from pageSetupDefaults.
        // The block destroys the page set-up before the grab is taken back.
        std::unique_ptr<PageSetupDlg> ps = psdlgclass_(*this, c);
        ps->do_modal();
    }
    // The page set-up took the grab; the print dialog is modal again.
    if (exists()) {
        try {
            interp().call("grab", "set", *this);
        } catch (const tk::TclError&) {
            // Another application holds a grab: the dialog works on without one.
        }
    }
}

void PrintDlg::apply() {
    prnconf.file = file.get();
    // PDF is stored only together with writing to a file. Only the active name is stored, and the
    // other keeps its record value.
    prnconf.pdf = prnconf.file && pdf.get();
    if (prnconf.file) prnconf.fname = fname.get();
    else prnconf.pname = pname.get();
    usrapply(prnconf.childstc);
}

// ---- PageSetupDlg ----------------------------------------------------------------------------

PageSetupDlg::PageSetupDlg(PrintDlg& prndlg_, Config config)
    : MyDialog(prndlg_, pageSetupDefaults(std::move(config))),
      prndlg(prndlg_),
      pgtype(interp(), prndlg_.prnconf.pgtype),
      width(true, prndlg_.prnconf.pgsize[0], "%.1f", [this] { pgtype.set(std::string(personal)); }, this,
            NumEntry::Range{50, 1000}),
      height(true, prndlg_.prnconf.pgsize[1], "%.1f", [this] { pgtype.set(std::string(personal)); }, this,
             NumEntry::Range{50, 1000}),
      landscape(interp(), prndlg_.prnconf.pglandscape ? 1 : 0),
      up(true, prndlg_.prnconf.pgborders[0], "%.1f", {}, this, NumEntry::Range{5, 500}),
      down(true, prndlg_.prnconf.pgborders[1], "%.1f", {}, this, NumEntry::Range{5, 500}),
      left(true, prndlg_.prnconf.pgborders[2], "%.1f", {}, this, NumEntry::Range{5, 500}),
      right(true, prndlg_.prnconf.pgborders[3], "%.1f", {}, this, NumEntry::Range{5, 500}),
      colormode(interp(), 1) {
    // An unknown colour mode leaves the start value 1, which is gray.
    for (std::size_t i = 0; i < colormodes.size(); ++i)
        if (colormodes[i] == prndlg.prnconf.colormode) colormode.set(int(i));
}

PageSetupDlg::~PageSetupDlg() = default;

tk::Widget& PageSetupDlg::add(const tk::Window& master, const char* cls, const tk::Options& options) {
    widgets_.push_back(std::make_unique<tk::Widget>(master, cls, options));
    return *widgets_.back();
}

tk::Window PageSetupDlg::radio(const std::string& label) const { return radios_.at(label); }

// Places the label, a 7-wide entry and "mm" in three grid columns starting at `column`.
void PageSetupDlg::numrow(const tk::Window& master, NumEntry& e, const char* text, int row, int column) {
    add(master, "label", {{"text", text}}).grid({{"row", row}, {"column", column}, {"sticky", "w"}});
    e.create_entry(master, {{"width", 7}}).grid({{"row", row}, {"column", column + 1}, {"padx", 3}});
    add(master, "label", {{"text", "mm"}}).grid({{"row", row}, {"column", column + 2}, {"sticky", "w"}, {"padx", 4}});
}

std::optional<tk::Window> PageSetupDlg::body() {
    tk::Window f = get_frame();
    // Paper types in table order, three rows filled column by column.
    tk::Window types = add(f, "frame", {});
    types.grid({{"row", 0}, {"column", 0}, {"sticky", "nw"}, {"padx", 5}});
    add(types, "label", {{"text", "Paper size:"}}).grid({{"row", 0}, {"column", 0}, {"columnspan", 2}, {"sticky", "w"}});
    int k = 0;
    for (const Paper& p : pagedim()) {
        tk::Window r = add(types, "radiobutton", {{"text", p.name}, {"variable", pgtype}, {"value", p.name}});
        const std::string name = p.name;
        r.configure({{"command", r.callback([this, name] { choose(name); })}});
        // Six papers in three rows give A3, A4, A5 in column 0 and Letter, Legal, Personal in
        // column 1.
        r.grid({{"row", 1 + k % 3}, {"column", k / 3}, {"sticky", "w"}});
        radios_.emplace(p.name, r);
        ++k;
    }
    tk::Window size = add(f, "frame", {});
    size.grid({{"row", 0}, {"column", 1}, {"sticky", "nw"}, {"padx", 5}, {"pady", 15}});
    numrow(size, width, "Width", 0, 0);
    numrow(size, height, "Height", 1, 0);
    tk::Window orient = add(f, "frame", {});
    orient.grid({{"row", 0}, {"column", 2}, {"sticky", "nw"}, {"padx", 5}});
    add(orient, "label", {{"text", "Paper orientation:"}}).grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    int row = 1;
    for (const char* o : {"Portrait", "Landscape"}) {
        // Portrait has the value 0 and Landscape the value 1, as apply reads them.
        tk::Window r = add(orient, "radiobutton", {{"text", o}, {"variable", landscape}, {"value", row - 1}});
        r.grid({{"row", row++}, {"column", 0}, {"sticky", "w"}});
        radios_.emplace(o, r);
    }

    tk::Window b = get_frame(Side::top, Side::left, true);
    add(b, "label", {{"text", "Borders:"}}).grid({{"row", 0}, {"column", 0}, {"columnspan", 3}, {"sticky", "w"}});
    numrow(b, up, "Up", 1, 0);
    numrow(b, down, "Down", 2, 0);
    numrow(b, left, "Left", 1, 3);
    numrow(b, right, "Right", 2, 3);

    tk::Window c = get_frame(Side::top, Side::left, true);
    add(c, "label", {{"text", "Color mode:"}}).grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    for (std::size_t i = 0; i < colormodes.size(); ++i) {
        std::string text(colormodes[i]);
        // Capitalises the first letter, so the radios read and are keyed as "Mono", "Gray",
        // "Color".
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
        tk::Window r = add(c, "radiobutton", {{"text", text}, {"variable", colormode}, {"value", int(i)}});
        r.grid({{"row", int(i) + 1}, {"column", 0}, {"sticky", "w"}});
        radios_.emplace(text, r);
    }
    usrbody(prndlg.prnconf.childstc);
    return *width.entry();
}

void PageSetupDlg::choose(const std::string& type) {
    pgtype.set(type);
    auto p = paper(type);
    // Personal, or a name not in the table, leaves the sizes as typed.
    if (!p || type == personal) return;
    width.set(p->width);
    height.set(p->height);
}

bool PageSetupDlg::validate() {
    // Checks the size as entered against the borders. On failure it shows the message and returns
    // false.
    if (borders_fit({width.get(), height.get()}, {up.get(), down.get(), left.get(), right.get()})) return true;
    tk::info_box(*this, "Page Setup", bordersTooBig);
    return false;
}

void PageSetupDlg::apply() {
    PrintConfig& c = prndlg.prnconf;
    c.pgtype = pgtype.get();
    c.pgsize = {width.get(), height.get()};
    c.pglandscape = landscape.get() != 0;
    const int m = colormode.get();
    // An out-of-range radio value keeps the record's colour mode.
    if (m >= 0 && std::size_t(m) < colormodes.size()) c.colormode = std::string(colormodes[std::size_t(m)]);
    c.pgborders = {up.get(), down.get(), left.get(), right.get()};
    usrapply(c.childstc);
}

void PageSetupDlg::usrbody(std::map<std::string, ChildEntry>&) {}
void PageSetupDlg::usrapply(std::map<std::string, ChildEntry>&) {}

// ---- the task ----------------------------------------------------------------------------------

int do_prndlg_modal(const tk::Window& master, PrintConfig& prnconf, const PrintDlgClass& dlgclass) {
    // While a dialog is open, a second request returns 0 without opening another.
    if (prnconf.prndlg) return 0;
    std::unique_ptr<PrintDlg> dlg =
        dlgclass ? dlgclass(master, prnconf) : std::make_unique<PrintDlg>(master, prnconf);
    prnconf.prndlg = dlg.get();
    std::optional<int> r;
    try {
        r = dlg->do_modal();
    } catch (...) {
        // Clearing the pointer before rethrowing keeps a failed dialog from blocking every later
        // print.
        prnconf.prndlg = nullptr;
        throw;
    }
    prnconf.prndlg = nullptr;
    // A dialog closed without a result counts as 0, dismissed.
    prnconf.prndlgact = r.value_or(0);
    return prnconf.prndlgact;
}

int do_print_task(const tk::Window& master, PrintConfig& prnconf, const PageWriter& writer,
                  const PrintDlgClass& dlgclass, const std::function<void()>& idle) {
    const int r = do_prndlg_modal(master, prnconf, dlgclass);
    if (r == 0) return 0;
    // Only printing to a file needs a name; a preview with "Write to a file" ticked still goes to
    // print_file.
    if (prnconf.file && r == 1 && prnconf.fname.empty())
        throw UserError("Write to a file: no file name given");
    // The temporary page is removed on every way out, including throws from the writer or the
    // converters.
    RemoveLater page{get_tmp_filename()};
    // A writer that writes nothing (e.g. nothing selected) still returns the dialog's result.
    if (!writer(prnconf, page.file)) return r;
    if (prnconf.file && r == 1) {
        if (prnconf.pdf) {
            ps_to_pdf(page.file, prnconf.fname, idle);
        } else {
            copy_whole(page.file, prnconf.fname);
        }
    } else {
        print_file(page.file, {prnconf.pname, prnconf.pgtype}, true, r == 2, idle);
    }
    return r;
}

}  // namespace quarvel::print
