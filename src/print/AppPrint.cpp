/*
 * Prints the application page: named parts laid out in a grid on a PostScript canvas under a
 * title, with an optional comment and borders, plus the dialogs that edit title, comment, part
 * selection and amplification. The AppPrint constructor runs the print task with printps as its
 * page writer and AppPrnDlg as its dialog. printps takes the part writers out of the config entry,
 * writes each selected part to a file of its own, makes it embeddable EPSI, measures it, and then
 * places and draws all the parts. The part files are deleted on return or exception, and the
 * stored parts are cleared when printing fails.
 */
#include "print/AppPrint.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "tk/Blt.hpp"
#include "graph/FontMap.hpp"
#include "print/PrintOutput.hpp"
#include "tk/Interp.hpp"
#include "base/UserError.hpp"

namespace quarvel::print {

namespace fs = std::filesystem;

namespace {

// Removes every part file and its companions when the page is done or abandoned.
struct PartFiles {
    std::vector<fs::path> files;
    ~PartFiles() {
        // The error_code overload ignores files that were never made and keeps the destructor from
        // throwing.
        std::error_code ec;
        for (const fs::path& p : files)
            for (const char* suffix : {"", ".tmp", ".epsi"}) fs::remove(p.string() + suffix, ec);
    }
};

tk::Options options(const std::vector<std::pair<std::string, std::string>>& pairs) {
    tk::Options o;
    for (const auto& [name, value] : pairs) o.push_back({name, value});
    return o;
}

// Writes the canvas as a page of the record, its fonts mapped to PostScript fonts.
void write_canvas(const tk::Window& canvas, const PrintConfig& c, const fs::path& fname, double amplification,
                  std::initializer_list<const char*> fonts) {
    // The font map gets every given font and is added after the page options.
    graph::FontMap map(canvas.interp());
    for (const char* f : fonts) map.add(f);
    tk::Options o = options(text_page_options(c, fname, amplification));
    o.push_back({"fontmap", map});
    canvas.call("postscript", o);
}

}  // namespace

void write_text_page(const tk::Window& master, const PrintConfig& c, const std::string& text,
                     const std::string& font, const fs::path& fname) {
    // The canvas matches the printable area in millimetres; the text is anchored at its top-left
    // corner.
    auto [w, h] = printable(c);
    tk::PsCanvas canvas(master, {{"width", mm(w)}, {"height", mm(h)}});
    canvas.call("create", "text", 0, 0, "-text", text, "-anchor", "nw", "-font", font);
    write_canvas(canvas, c, fname, 1.0, {font.c_str()});
}

// ---- AppPrint ----------------------------------------------------------------------------------

AppPrint::AppPrint(const tk::Window& master, const std::string& text, bool borders, const Parts& parts,
                   PrintConfig& prnconf)
    : master_(master), borders_(borders) {
    start_composite(prnconf.childstc[appEntry], text, parts);
    // The print task runs on the master's toplevel window.
    const tk::Window top(master.interp(), master.winfo("toplevel").str());
    try {
        result_ = do_print_task(
            top, prnconf, [this](PrintConfig& c, const fs::path& f) { return printps(c, f); },
            [](const tk::Window& m, PrintConfig& c) { return std::make_unique<AppPrnDlg>(m, c); },
            // Redraw only while a program runs: no input, so no second print starts meanwhile.
            [&top] { top.interp().update_idletasks(); });
    } catch (const UserError&) {
        // A UserError passes on unchanged; any other exception is rethrown as a UserError prefixed
        // "Printing failed: ". Both clear the stored parts first.
        prnconf.childstc[appEntry].parts.reset();
        throw;
    } catch (const std::exception& e) {
        prnconf.childstc[appEntry].parts.reset();
        throw UserError(std::string("Printing failed: ") + e.what());
    }
}

bool AppPrint::printps(PrintConfig& c, const fs::path& fname) {
    ChildEntry& e = c.childstc[appEntry];
    // The writers are moved out and the entry cleared, so each stored set is used at most once.
    Parts parts = e.parts ? std::move(*e.parts) : Parts{};
    e.parts.reset();
    std::vector<std::string> names;
    // Kept in selection order; selected names without a writer are skipped, and none left means
    // nothing is printed.
    for (const std::string& n : selected_parts(e))
        if (parts.count(n)) names.push_back(n);
    if (names.empty()) return false;

    PartFiles files;
    for (const std::string& n : names) {
        // The path is stored before the writer runs, so PartFiles removes the file even when
        // writing throws.
        files.files.push_back(fname.string() + "." + n);
        parts.at(n)(files.files.back());
    }

    auto [pw, ph] = printable(c);
    tk::PsCanvas canvas(master_, {{"width", mm(pw)}, {"height", mm(ph)}});
    tk::Interp& in = canvas.interp();
    // Converts the printable size from millimetres to canvas pixels.
    const double W = in.call("winfo", "fpixels", canvas, mm(pw)).as_double();
    const double H = in.call("winfo", "fpixels", canvas, mm(ph)).as_double();
    const CellGrid grid = cell_grid(int(names.size()), W, H, c.pglandscape, e.amplification);

    // The drop makes room for the title's line height; an empty title gives 0.
    const double drop =
        part_drop(e.title.empty() ? 0 : in.call("font", "metrics", labelFont, "-linespace").as_double());
    // Every part's own size first: where a part goes depends on all of them.
    std::vector<Extent> own;
    for (std::size_t k = 0; k < files.files.size(); ++k) {
        const fs::path& part = files.files[k];
        // The box around the part's marks is all the page needs of it: ps2epsi (a Ghostscript
        // run of its own per part, and a preview the page never shows) only when there is none.
        const std::optional<PageBox> marks = ink_box(part);
        if (!marks) make_epsi(part);
        embeddable_epsi(part, marks);
        // A probe item at the origin reads the part's natural size from its bounding box and is
        // deleted again; anything other than four numbers means the part has no size.
        const auto probe = canvas.create_eps(0, 0, {{"file", part.string() + ".epsi"}, {"anchor", "nw"}});
        const std::vector<double> box = canvas.call("bbox", probe).as_doubles();
        canvas.call("delete", probe);
        if (box.size() != 4) throw UserError("Printing failed: the part " + names[k] + " has no size");
        own.push_back({box[2] - box[0], box[3] - box[1]});
    }
    const std::vector<Placement> places = place_parts(grid, own, c.pglandscape, drop);
    // x2 ends as the right edge of the last part placed, and bottom as the lowest printed edge of
    // any part.
    double x2 = 0, bottom = 0;
    for (std::size_t k = 0; k < files.files.size(); ++k) {
        const Placement& p = places[k];
        x2 = p.x + own[k].w;
        // Each part is drawn below its cell's top by the title drop, scaled to the size
        // place_parts chose.
        const auto item = canvas.create_eps(p.x, p.y + drop,
                                            {{"file", files.files[k].string() + ".epsi"},
                                             {"anchor", "nw"},
                                             {"width", p.size.w},
                                             {"height", p.size.h}});
        bottom = std::max(bottom, canvas.call("bbox", item).as_doubles().at(3));
        // The border follows the cell, not the drop-shifted part.
        if (borders_) canvas.call("create", "rectangle", p.x, p.y, p.x + p.dx, p.y + p.dy);
    }
    // With borders the title is centred over the placed parts, else over the page width.
    canvas.call("create", "text", borders_ ? x2 / 2 : W / 2, 1, "-anchor", "n", "-text", e.title, "-font",
                labelFont);
    // Under the lowest part as printed: a part shrunk to its cell, or one beside a taller one,
    // would otherwise have the comment run into a part or off the page.
    if (!e.comment.empty())
        canvas.call("create", "text", 0, comment_top(bottom), "-anchor", "nw", "-text", "Comment: " + e.comment,
                    "-font", labelFont);
    // The page is written with the entry's amplification and only the label font mapped.
    write_canvas(canvas, c, fname, e.amplification, {labelFont});
    return true;
}

// ---- AppPrnDlg -------------------------------------------------------------------------------

AppPrnDlg::AppPrnDlg(const tk::Window& master, PrintConfig& prnconf, Config config)
    : PrintDlg(master, prnconf,
               [](PrintDlg& d, Config c) { return std::make_unique<AppPageSetupDlg>(d, std::move(c)); },
               std::move(config)),
      title(interp(), prnconf.childstc[appEntry].title),
      comment(interp(), prnconf.childstc[appEntry].comment) {}

AppPrnDlg::~AppPrnDlg() = default;

// Checkbuttons are built only when the entry has a selection; each variable starts at its stored
// flag and is kept by part name.
void AppPrnDlg::usrbody(std::map<std::string, ChildEntry>& usrdict) {
    ChildEntry& e = usrdict[appEntry];
    tk::Window f = get_frame();
    add(f, "label", {{"text", "Title:"}}).grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    title_entry_ = add(f, "entry", {{"width", 25}, {"textvariable", title}});
    title_entry_->grid({{"row", 0}, {"column", 1}, {"sticky", "w"}, {"padx", 5}});
    tk::Window checks = add(f, "frame", {});
    checks.grid({{"row", 1}, {"column", 0}, {"columnspan", 2}, {"sticky", "w"}});
    if (e.selection) {
        for (const auto& [name, on] : *e.selection) {
            auto var = std::make_unique<tk::IntVar>(interp(), on);
            tk::Window b = add(checks, "checkbutton", {{"text", name}, {"variable", *var}});
            b.pack({{"side", "left"}});
            part_buttons_.emplace(name, b);
            selection.emplace(name, std::move(var));
        }
    }
    add(f, "label", {{"text", "Comment:"}}).grid({{"row", 2}, {"column", 0}, {"sticky", "w"}});
    comment_entry_ = add(f, "entry", {{"width", 25}, {"textvariable", comment}});
    comment_entry_->grid({{"row", 2}, {"column", 1}, {"sticky", "w"}, {"padx", 5}});
}

// The selection is written back only when checkbuttons were built; a checked box stores 1 and an
// unchecked one 0.
void AppPrnDlg::usrapply(std::map<std::string, ChildEntry>& usrdict) {
    ChildEntry& e = usrdict[appEntry];
    e.title = title.get();
    e.comment = comment.get();
    if (!selection.empty()) {
        if (!e.selection) e.selection.emplace();
        for (const auto& [name, var] : selection) (*e.selection)[name] = var->get() ? 1 : 0;
    }
}

// ---- AppPageSetupDlg ---------------------------------------------------------------------------

AppPageSetupDlg::AppPageSetupDlg(PrintDlg& prndlg, Config config)
    : PageSetupDlg(prndlg, std::move(config)),
      amplification(true, prndlg.prnconf.childstc[appEntry].amplification, "%.3f", {}, this,
                    NumEntry::Range{0.01, 100}) {}

AppPageSetupDlg::~AppPageSetupDlg() = default;

void AppPageSetupDlg::usrbody(std::map<std::string, ChildEntry>&) {
    tk::Window f = get_frame();
    add(f, "label", {{"text", "Amplification factor:"}}).grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    amplification.create_entry(f, {{"width", 8}}).grid({{"row", 0}, {"column", 1}, {"padx", 5}});
}

// Stores the amplification, which its entry limits to 0.01..100.
void AppPageSetupDlg::usrapply(std::map<std::string, ChildEntry>& usrdict) {
    usrdict[appEntry].amplification = amplification.get();
}

}  // namespace quarvel::print
