/*
 * Builds the scan list of an open SPEC file: a file name, a read-only entry with the selected
 * scans, a text widget holding one line per scan, and a navigation bar with up, down, last, an
 * extraction method selector and an Extract button. ScanBrowser holds the selection state and
 * calls back into this widget to set or append lines, decorate a line, paint it, change its arrow
 * and show the current scan. The pointer and click bindings on each line tag turn the pointer
 * position into a line number and pass it to the browser. The chosen extraction script is kept in
 * one static string, shared by every instance.
 */
#include "sources/SpecFileWidget.hpp"

#include <unistd.h>

#include <filesystem>

#include "sources/ExtractScript.hpp"
#include "widgets/Selector.hpp"

namespace fs = std::filesystem;

namespace quarvel {

// An empty value means no script has been chosen yet; extract() and set_extract_method() then ask
// for one.
std::string SpecFileWidget::USER_EXTRACT_SCRIPT;

// Finds the program through the /proc/self/exe link, or falls back to the current directory when
// the link cannot be read, then tries three candidate image directories for the probe file.
std::string imagesDir(const std::string& probe) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir = ec ? fs::current_path() : exe.parent_path();
    // Beside the program (build tree), one level up, then where an installation puts them.
    for (const fs::path& d : {dir / "images", dir.parent_path() / "images",
                              dir.parent_path() / "share" / "quarvel" / "images"})
        if (fs::exists(d / probe, ec)) return d.string();
    // With no candidate holding the probe, the build-tree parent directory is answered even though
    // it may not exist.
    return (dir.parent_path() / "images").string();
}

namespace {
// A Tk text index is "line.char"; the line part is parsed, and std::stoi throws on an index
// without a leading number.
int lineOf(const std::string& index) { return std::stoi(index.substr(0, index.find('.'))); }
}  // namespace

SpecFileWidget::SpecFileWidget(const tk::Window& master, std::string inputfilename, ScanFile& inputfile, int scanno,
                               std::optional<tk::Window> navmaster, ScanBrowser::Command command,
                               ScanBrowser::RemoveCommand removecommand, std::function<std::string()> getcounters,
                               const tk::Options& options)
    : tk::Frame(master, options),
      name_(std::move(inputfilename)),
      file_(inputfile),
      browser_(inputfile, *this, scanno),
      getcounters_(std::move(getcounters)) {
    browser_.command = std::move(command);
    browser_.removecommand = std::move(removecommand);
    const std::string dir = imagesDir();
    const char* gifs[3] = {"arrow1.gif", "arrow2.gif", "arrow3.gif"};
    // An image file that cannot be loaded is replaced by a blank 12×12 photo, so all three image
    // names are always set.
    for (int i = 0; i < 3; ++i) {
        try {
            images_[i] = interp().call("image", "create", "photo", "-file", dir + "/" + gifs[i]).str();
        } catch (const tk::TclError&) {
            images_[i] = interp().call("image", "create", "photo", "-width", 12, "-height", 12).str();
        }
    }

    // Top: file name and scan list
    auto top = std::make_unique<tk::Frame>(window());
    top->pack({{"side", "top"}, {"fill", "x"}});
    auto caption = [&](const tk::Window& in, const char* text, int row) {
        auto l = std::make_unique<tk::Widget>(in, "label", tk::Options{{"text", text}, {"anchor", "e"}, {"width", 8}});
        l->grid({{"row", row}, {"column", 0}, {"sticky", "e"}});
        parts_.push_back(std::move(l));
    };
    caption(*top, "File :", 0);
    fileLabel_ = std::make_unique<tk::Widget>(
        *top, "label",
        tk::Options{{"text", fs::path(name_).filename().string()}, {"relief", "sunken"}, {"background", "white"},
                    {"anchor", "w"}, {"width", 8}});
    fileLabel_->grid({{"row", 0}, {"column", 1}, {"sticky", "ew"}});
    caption(*top, "Scans :", 1);
    // Entry and list are kept narrow (they stretch with the column): the main window's second
    // column needs the room for the statistics panel.
    scansEntry_ = std::make_unique<tk::Widget>(
        *top, "entry",
        tk::Options{{"relief", "sunken"}, {"background", "white"}, {"disabledbackground", "white"}, {"width", 16},
                    {"state", "disabled"}});
    // The entry stays disabled so the user cannot type in it; showList enables it just long enough
    // to write.
    scansEntry_->grid({{"row", 1}, {"column", 1}, {"sticky", "ew"}});
    interp().call("grid", "columnconfigure", *top, 1, "-weight", 1);
    parts_.push_back(std::move(top));

    // Body: the list
    auto body = std::make_unique<tk::Frame>(window());
    body->pack({{"side", "top"}, {"fill", "both"}, {"expand", 1}});
    text_ = std::make_unique<tk::Widget>(
        *body, "text", tk::Options{{"background", "white"}, {"width", 20}, {"height", 10}, {"wrap", "none"},
                                   {"cursor", "arrow"}});
    vbar_ = std::make_unique<tk::Widget>(*body, "scrollbar", tk::Options{{"orient", "vertical"}});
    hbar_ = std::make_unique<tk::Widget>(*body, "scrollbar", tk::Options{{"orient", "horizontal"}});
    vbar_->configure({{"command", tk::list(text_->path(), "yview")}});
    hbar_->configure({{"command", tk::list(text_->path(), "xview")}});
    text_->configure({{"xscrollcommand", tk::list(hbar_->path(), "set")},
                      {"yscrollcommand", text_->callback([this](const tk::Args& a) {
                           vbar_->call("set", a.str(0), a.str(1));
                           // Lines scrolled from under a still pointer get no Leave: the
                           // hovered one is given up when the view moves.
                           if (a.str(0) != shownTop_) {
                               // Only a change of the top fraction counts as a scroll; a change of
                               // size alone keeps the hovered line.
                               shownTop_ = a.str(0);
                               hover(0);
                           }
                           auto range = vbar_->call("get").as_doubles();
                           // The browser is told the visible fraction range of the list as the
                           // scrollbar holds it after the set above.
                           if (range.size() >= 2) browser_.scrolled(range[0], range[1]);
                       })}});
    text_->grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    vbar_->grid({{"row", 0}, {"column", 1}, {"sticky", "ns"}});
    hbar_->grid({{"row", 1}, {"column", 0}, {"sticky", "ew"}});
    interp().call("grid", "columnconfigure", *body, 0, "-weight", 1);
    interp().call("grid", "rowconfigure", *body, 0, "-weight", 1);
    parts_.push_back(std::move(body));

    // Fonts: the list's font and its bold form.
    tk::Obj actual = interp().call("font", "actual", text_->cget("font"));
    std::vector<tk::Obj> words{tk::Obj("font"), tk::Obj("create")};
    for (const auto& w : actual.as_list()) words.push_back(w);
    words.push_back(tk::Obj("-weight"));
    words.push_back(tk::Obj("bold"));
    boldFont_ = interp().evalv(words).str();
    text_->call("tag", "configure", "bold", "-font", boldFont_);

    // The line bindings share one command each; the line comes from the pointer position.
    auto lineCmd = [this](auto action) {
        return text_->callback([this, action](const tk::Args& a) { action(lineAt(a)); });
    };
    enterCmd_ = lineCmd([this](int i) { hover(i); });
    leaveCmd_ = lineCmd([this](int i) {
        // Leaving the hovered line clears the hover, which tells the browser; leaving any other
        // line tells the browser directly.
        if (i == hovered_) hover(0);
        else browser_.pointerLeave(i);
    });
    // The list is not text to select: the text widget's own selection (the grey band a
    // Shift-click or a drag leaves) is kept out; the line bindings above do the clicking.
    for (const char* sequence : {"<Button-1>", "<B1-Motion>", "<B1-Leave>", "<Shift-Button-1>", "<Shift-B1-Motion>",
                                 "<Control-Button-1>", "<Double-Button-1>", "<Triple-Button-1>",
                                 "<Shift-Double-Button-1>", "<Shift-Triple-Button-1>"})
        interp().call("bind", *text_, sequence, "break");
    clickCmd_ = lineCmd([this](int i) { browser_.select(i); });
    controlCmd_ = lineCmd([this](int i) { browser_.controlClick(i); });
    shiftCmd_ = lineCmd([this](int i) { browser_.shiftClick(i); });

    // Navigation bar
    tk::Window nav = navmaster ? *navmaster : master;
    // The navigation frame is made inside navmaster when one is given, else in master beside this
    // widget; it is not packed or gridded here.
    navframe_ = std::make_unique<tk::Frame>(nav);
    auto label = std::make_unique<tk::Widget>(*navframe_, "label", tk::Options{{"text", "Current :"}});
    label->grid({{"row", 0}, {"column", 0}, {"rowspan", 2}});
    parts_.push_back(std::move(label));
    current_ = std::make_unique<tk::Widget>(*navframe_, "entry", tk::Options{{"width", 5}, {"background", "#eec"}});
    current_->grid({{"row", 0}, {"column", 1}, {"rowspan", 2}});
    current_->bind("<Return>", [this] {
        // manualSelect handles the typed key, including any refusal box; the lines after it only
        // put the entry back in step.
        browser_.manualSelect(current_->call("get").str());
        // A refused key does not stay shown: the entry goes back to the current scan.
        try {
            const std::string key = file_.key(browser_.currentidx()).text();
            if (current_->call("get").str() != key) showCurrent(browser_.currentidx(), key);
        } catch (const ScanFileError&) {
            // The browser's box already told the reader's reason.
        }
    });
    auto navButton = [&](const char* bitmap, const char* fallback, std::function<void()> fn,
                         const tk::Options& place, const tk::Options& size) {
        // Without its image (a moved installation) the button still works, with a text.
        std::unique_ptr<tk::Widget> b;
        try {
            // Tk reads the "@file" bitmap when the button is made and raises a TclError when the
            // file is missing, which selects the text fallback.
            b = std::make_unique<tk::Widget>(*navframe_, "button",
                                             tk::merge({{"bitmap", "@" + dir + "/" + bitmap}, {"bd", 1}}, size));
        } catch (const tk::TclError&) {
            b = std::make_unique<tk::Widget>(*navframe_, "button",
                                             tk::Options{{"text", fallback}, {"bd", 1}, {"pady", 0}});
        }
        b->configure({{"command", b->callback(std::move(fn))}});
        b->grid(place);
        parts_.push_back(std::move(b));
    };
    navButton("up.xbm", "^", [this] { prev(); }, {{"row", 0}, {"column", 2}}, {{"width", 20}, {"height", 8}});
    navButton("down.xbm", "v", [this] { next(); }, {{"row", 1}, {"column", 2}}, {{"width", 20}, {"height", 8}});
    navButton("last.xbm", "last", [this] { last(); }, {{"row", 1}, {"column", 3}, {"sticky", "ns"}}, {});
    selector_ = std::make_unique<Selector>(*navframe_, std::vector<std::string>{"Standard", "Script", "Set Script"},
                                           std::function<void()>{},
                                           [this](const std::string& c) { set_extract_method(c); });
    // The selector starts on "Script" when a script was chosen earlier in the run, in any
    // instance.
    selector_->value.set(USER_EXTRACT_SCRIPT.empty() ? "Standard" : "Script");
    selector_->grid({{"row", 0}, {"column", 4}, {"sticky", "e"}});
    extractButton_ = std::make_unique<tk::Widget>(*navframe_, "button", tk::Options{{"text", "Extract..."}});
    extractButton_->configure({{"command", extractButton_->callback([this] { extract(); })}});
    extractButton_->grid({{"row", 1}, {"column", 4}, {"sticky", "e"}});
    interp().call("grid", "columnconfigure", *navframe_, 4, "-weight", 1);
}

// Runs only while the interpreter still exists. The arrow labels and the text widget that show the
// images and the bold font go first, then the images and the font are deleted; any error is
// swallowed so the destructor never throws.
SpecFileWidget::~SpecFileWidget() {
    try {
        if (interp_ref()) {
            arrows_.clear();
            text_.reset();
            for (auto& img : images_)
                if (!img.empty()) interp().call("image", "delete", img);
            if (!boldFont_.empty()) interp().call("font", "delete", boldFont_);
        }
    } catch (...) {
    }
}

int SpecFileWidget::lineAt(const tk::Args& a) const {
    // "@x,y" is the character nearest the pointer; only its line is kept.
    return lineOf(text_->call("index", "@" + a.str(0) + "," + a.str(1)).str());
}

void SpecFileWidget::showList(const std::string& listText) {
    scansEntry_->configure({{"state", "normal"}});
    scansEntry_->call("delete", 0, "end");
    scansEntry_->call("insert", 0, listText);
    scansEntry_->configure({{"state", "disabled"}});
}

void SpecFileWidget::insertLines(const ScanListText& lines, bool replace) {
    text_->configure({{"state", "normal"}});
    if (replace) {
        text_->call("delete", "1.0", "end");
        arrows_.clear();
    }
    // The line of the last character before inserting gives how many lines are already there. An
    // empty widget answers "1.0" (base 1, so 0 lines kept); after "a\nb\n" it answers "3.0" (base
    // 3, so 2 lines kept).
    int base = lineOf(text_->call("index", "end-1c").str());
    text_->call("insert", "end", lines.text);
    // The keys are made bold with the rest of a line's decoration: tagging every line of a
    // long file would cost more than reading it.
    if (replace) boldLength_.clear();
    // boldLength_ is indexed by line minus one, so after the resize the new lines' lengths
    // continue it exactly.
    boldLength_.resize(std::size_t(base - 1));
    boldLength_.insert(boldLength_.end(), lines.boldLength.begin(), lines.boldLength.end());
    text_->configure({{"state", "disabled"}});
}

void SpecFileWidget::setLines(const ScanListText& lines) { insertLines(lines, true); }
void SpecFileWidget::appendLines(const ScanListText& lines) { insertLines(lines, false); }

// The tag, the bold range and the arrow window are all added at the moment a line is decorated,
// not when the lines are inserted.
void SpecFileWidget::decorate(int line) {
    const std::string l = std::to_string(line);
    const std::string tag = "scan" + l;
    text_->configure({{"state", "normal"}});
    // The tag spans from the line's third character to its end, the range the hover, click and
    // paint bindings cover.
    text_->call("tag", "add", tag, l + ".2", l + ".0 lineend");
    // Lines without a recorded bold length get no bold range.
    if (line >= 1 && std::size_t(line) <= boldLength_.size())
        text_->call("tag", "add", "bold", l + ".0", l + "." + std::to_string(boldLength_[std::size_t(line - 1)]));
    auto label = std::make_unique<tk::Widget>(*text_, "label",
                                              tk::Options{{"image", images_[0]}, {"bd", 0}, {"background", "white"}});
    // The arrow label is embedded at the line's start, after the tags are added above.
    text_->call("window", "create", l + ".0", "-window", label->path());
    text_->configure({{"state", "disabled"}});
    label->bind("<Button-1>", [this, line] { browser_.mark(line); });
    label->bind("<Shift-Button-1>", [this, line] { browser_.shiftMarkClick(line); });
    label->bind("<Shift-Enter>", [this, line] { browser_.shiftMarkExtend(line); });
    auto bindTag = [&](const char* seq, const std::string& cmd) {
        // The %x and %y in each binding script give lineAt the pointer position within the text
        // widget.
        text_->call("tag", "bind", tag, seq, tk::Window::binding_script(cmd, {"%x", "%y"}));
    };
    bindTag("<Enter>", enterCmd_);
    bindTag("<Leave>", leaveCmd_);
    bindTag("<Button-1>", clickCmd_);
    bindTag("<Control-Button-1>", controlCmd_);
    bindTag("<Shift-Button-1>", shiftCmd_);
    // A line decorated again replaces the label kept for it.
    arrows_[line] = std::move(label);
}

// hover(0) only clears the hover; moving straight from one line to another first leaves the old
// one, then enters the new one.
void SpecFileWidget::hover(int line) {
    if (hovered_ && hovered_ != line) browser_.pointerLeave(hovered_);
    hovered_ = line;
    if (line) browser_.pointerEnter(line);
}

std::optional<tk::Window> SpecFileWidget::arrow_label(int line) const {
    auto it = arrows_.find(line);
    if (it == arrows_.end()) return std::nullopt;
    return it->second->window();
}

void SpecFileWidget::paint(int line, const char* colour) {
    // Colours the whole tagged range of the line; the line must have been decorated for the tag to
    // cover anything.
    text_->call("tag", "configure", "scan" + std::to_string(line), "-background", colour);
}

void SpecFileWidget::arrow(int line, ArrowImage image) {
    auto it = arrows_.find(line);
    // A line without an arrow label is left as it is.
    if (it != arrows_.end()) it->second->configure({{"image", images_[int(image)]}});
}

void SpecFileWidget::showCurrent(int line, const std::string& key) {
    // Scrolls the line into view and puts the scan's key in the Current entry.
    text_->call("see", std::to_string(line) + ".0");
    current_->call("delete", 0, "end");
    current_->call("insert", 0, key);
}

void SpecFileWidget::error(const std::string& text) { tk::error_box(*this, "Error", text); }

std::string SpecFileWidget::extract_method() const { return selector_->value.get(); }

std::string SpecFileWidget::askScript(const std::string& startdir) {
    // tk_getOpenFile answers an empty string on cancel.
    return interp()
        .call("tk_getOpenFile", "-parent", path(), "-initialdir", startdir, "-filetypes",
              tk::list(tk::list("Scripts", tk::list(".sh", ".py", ".pl", ".tcl")), tk::list("All files", "*")))
        .str();
}

void SpecFileWidget::set_extract_method(const std::string& choice) {
    // "Script" asks for a file only when none has been chosen; "Set Script" always asks, starting
    // in the current script's directory. Any other choice, such as "Standard", changes nothing
    // here.
    if (choice == "Script") {
        if (USER_EXTRACT_SCRIPT.empty()) USER_EXTRACT_SCRIPT = askScript(fs::current_path().string());
        selector_->value.set("Script");
    } else if (choice == "Set Script") {
        std::string dir = USER_EXTRACT_SCRIPT.empty() ? fs::current_path().string()
                                                      : fs::path(USER_EXTRACT_SCRIPT).parent_path().string();
        // A cancelled dialog stores the empty answer, so no script is chosen afterwards.
        USER_EXTRACT_SCRIPT = askScript(dir);
        selector_->value.set("Script");
    }
}

void SpecFileWidget::extract() {
    // The standard method does nothing unless standardExtract is set; it passes the browser's
    // proposed output name and the marked scan numbers.
    if (extract_method() == "Standard") {
        if (standardExtract) standardExtract(browser_.proposedOutName(), browser_.markedNumbers());
        return;
    }
    if (USER_EXTRACT_SCRIPT.empty()) USER_EXTRACT_SCRIPT = askScript(fs::current_path().string());
    // Cancelling the dialog ends the extraction without an error.
    if (USER_EXTRACT_SCRIPT.empty()) return;
    // Without a counters getter an empty text is passed, and the flag tells scriptArguments that
    // there was no getter.
    auto args = browser_.scriptArguments(getcounters_ ? getcounters_() : std::string(), bool(getcounters_));
    auto r = runExtractScript(USER_EXTRACT_SCRIPT, args);
    // A failed script run shows its reason in an error box on this widget.
    if (!r.ok()) error(r.error());
}

}  // namespace quarvel
