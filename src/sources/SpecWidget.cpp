/*
 * Builds and runs the body of a file source page: Spec_Widget opens the SPEC file, then creates
 * the counter list, the FilePage that turns choices into bus events, and the file browser, and
 * shows them as two tabs of its own BLT tab set with a navigation bar and an auto-follow switch
 * below. The page is created after the counter list, whose model it needs, and before the browser,
 * whose callbacks reach it. Navigation calls go to the browser and do nothing until
 * create_file_widget has succeeded. Auto-follow is a one-shot timer that re-arms itself after each
 * tick while the switch is on. SPSSelect holds one Spec_Widget for a file, built under a busy
 * hold; its protected constructor sets spec_, and while spec_ is set, navigation stays inert.
 */
#include "sources/SpecWidget.hpp"

#include <chrono>
#include <filesystem>

#include <specfile/specfile.hpp>

#include "tk/Blt.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/SpecExtract.hpp"
#include "sources/SpecFileWidget.hpp"
#include "sources/SpecScanFile.hpp"
#include "sources/WSource.hpp"
#include "base/Output.hpp"
#include "base/UserError.hpp"

namespace fs = std::filesystem;

namespace quarvel {

namespace {
// The period between two auto-follow ticks. Each tick arms the next timer with it, so ticks never
// overlap.
constexpr auto followPeriod = std::chrono::milliseconds(1000);
}

// ---- Spec_Widget ---------------------------------------------------------------------------

Spec_Widget::Spec_Widget(const tk::Window& master, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
                         const tk::Options& options)
    : tk::Frame(master, options, {{"highlightthickness", 0}}),
      eh_(eventhandler),
      scaninfo_widget_configure_(std::move(scaninfo)),
      follow_(interp(), 0) {
    // BLT is loaded here because the tab set created next is a BLT widget.
    tk::_loadBlt(window());
    tabset_ = std::make_unique<tk::Tabset>(
        window(), tk::Options{{"relief", "flat"}, {"tiers", 3}, {"highlightthickness", 0}});
    // Row 0 and column 0 get weight 1, so the tab set takes all the spare room. Rows 1 and 2 keep
    // their natural height for the navigation bar and the auto-follow switch.
    tabset_->grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "rowconfigure", *this, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);
    // The listener is keyed by name and by this, so the destructor withdraws exactly this body's
    // listener.
    dataevents::listen<dataevents::NewActiveElementEvent>(
        eh_, "make_arithmetic", this, [this](const dataevents::NewActiveElementEvent& e) { make_arithmetic(e); });
}

Spec_Widget::~Spec_Widget() {
    // Withdrawn first, so no event reaches make_arithmetic while members are torn down. The timer
    // is cancelled next, so no tick runs on a destroyed body.
    dataevents::unlisten<dataevents::NewActiveElementEvent>(eh_, "make_arithmetic", this);
    followTimer_.cancel();
    // The extraction windows were built from the browser's text and the scan file, so they go
    // before both.
    extractwins_.clear();
    // The browser refers to the counter list's model through the page: widgets first.
    file_widget_.reset();
    page_.reset();
    file_counter_widget_.reset();
}

void Spec_Widget::showerror(const std::string& message) {
    if (page_) page_->showerror(message);
    else tk::error_box(*this, "Error", "Error :\n" + message + " in ??? of ???");
}

bool Spec_Widget::create_file_widget(const std::string& filename, int scanno) {
    // An index file of another reader beside the data file is left alone: this reader keeps
    // no index on disk, and the file is not ours to delete.
    std::error_code ec;
    // The error_code form does not throw: an unreadable path counts as missing and gets the box.
    if (!fs::exists(filename, ec)) {
        tk::error_box(*this, "Error", "Spec file " + filename + " does not exist");
        return false;
    }
    try {
        // If the reader throws, specfile_ is left as it was and no widget is built.
        specfile_ = std::make_unique<SpecScanFile>(filename);
    } catch (const ScanFileError& e) {
        say(std::string("SPSSelect: ") + e.what());
        // The reader's text starts with the file name, which the box has just said.
        std::string reason = e.what();
        // For example, with filename "/d/a.spec" and reason "/d/a.spec: bad header", the box gets
        // only "bad header".
        if (reason.starts_with(filename + ": ")) reason.erase(0, filename.size() + 2);
        tk::error_box(*this, "Error", withReason("Spec file " + filename + " is not correct", reason));
        return false;
    }
    const int nscans = specfile_->scanno();
    // A negative scanno picks the last scan. With 12 scans, -1 becomes 11 (zero-based); the
    // browser then gets 12, because it counts from one.
    if (scanno < 0) scanno = nscans - 1;

    // These callbacks go through page_, which is only created on the next step. They must not run
    // before that.
    file_counter_widget_ = std::make_unique<SpecCounterWidget>(
        tabset_->window(),
        [this](const std::string& n, int i, int s) { page_->xfile_cntcom(n, i, s); },
        [this](const std::string& n, int i, int s) { page_->yfile_cntcom(n, i, s); },
        [this](const std::string& n, int i, int s) { page_->monfile_cntcom(n, i, s); });
    page_ = std::make_unique<FilePage>(
        *specfile_, file_counter_widget_->model(), [this](dataevents::AnyDataEvent&& e) { dataevents::fire(eh_, std::move(e)); },
        [this](const ScanInfoValues& v) {
            // The statistics panel's configure may be empty; it is then skipped.
            if (scaninfo_widget_configure_) scaninfo_widget_configure_(v);
        },
        [this](const std::string& text) { tk::error_box(*this, "Error", text); });
    page_->setScanno(scanno);

    // The browser's scan numbers start at one, so it gets scanno + 1.
    file_widget_ = std::make_unique<SpecFileWidget>(
        tabset_->window(), filename, *specfile_, scanno + 1, window(),
        [this](int p, int r) { page_->file_scan_select(p, r); }, [this](int p) { page_->remove_file_scan(p); },
        [this] { return page_->file_counter_selection(); });
    file_widget_->browser().clearcommand = [this] { page_->clear_view(); };
    file_widget_->standardExtract = [this](const std::string& outname, const std::vector<long>& numbers) {
        openExtract(outname, numbers);
    };
    // The tab's name is internal; a base name such as "Counters" or "end" must not clash
    // with the other tab or with BLT's index words.
    tabset_->insert("end", "file", {{"text", page_->basename()}, {"window", file_widget_->path()},
                                    {"fill", "both"}});
    tabset_->insert("end", "Counters", {{"text", "Counters"}, {"window", file_counter_widget_->path()},
                                        {"fill", "both"}});
    // Index 0 is the file tab, inserted first, so the body opens on the browser.
    tabset_->invoke(tk::Obj(0));
    file_widget_->open();
    file_widget_->navframe().grid({{"row", 1}, {"column", 0}, {"sticky", "ew"}});

    followButton_ = std::make_unique<tk::Widget>(
        window(), "checkbutton", tk::Options{{"text", "auto-follow"}, {"variable", follow_}, {"anchor", "w"}});
    // The command is set after creation because the callback belongs to the widget itself. When it
    // runs, the checkbutton has already written follow_, so following() reads the new state.
    followButton_->configure({{"command", followButton_->callback([this] { set_follow(following()); })}});
    followButton_->grid({{"row", 2}, {"column", 0}, {"sticky", "w"}});
    return true;
}

void Spec_Widget::file_redraw(int reset) {
    if (page_) page_->file_redraw(reset);
}

void Spec_Widget::make_arithmetic(const dataevents::NewActiveElementEvent& e) {
    if (page_ && e.element) page_->make_arithmetic(*e.element);
}

void Spec_Widget::next() {
    if (file_widget_) file_widget_->next();
}
void Spec_Widget::prev() {
    if (file_widget_) file_widget_->prev();
}
void Spec_Widget::last() {
    if (file_widget_) file_widget_->last();
}
void Spec_Widget::mark() {
    // Marks the page's current scan, given one-based like the browser's numbers.
    if (file_widget_) file_widget_->mark(page_->scanno() + 1);
}
void Spec_Widget::extract() {
    if (file_widget_) file_widget_->extract();
}

// Every request opens a window of its own with the marks of that moment; windows still open keep
// what the user typed in them. Side effects: forgets the windows closed since.
void Spec_Widget::openExtract(const std::string& outname, const std::vector<long>& numbers) {
    // The browser's long scan numbers are narrowed to int for the extraction window.
    std::vector<int> marks(numbers.begin(), numbers.end());
    // Windows the user has closed no longer exist and are dropped here, so the list only grows by
    // open windows.
    std::erase_if(extractwins_, [](const auto& w) { return !w->exists(); });
    extractwins_.push_back(std::make_unique<SpecExtract>(file_widget_->text(), *specfile_, outname, marks));
}

void Spec_Widget::set_follow(bool on) {
    // Written only when it differs, so a call from code brings the checkbutton in line without
    // rewriting a value it already has.
    if (follow_.get() != (on ? 1 : 0)) follow_.set(on ? 1 : 0);
    if (on) {
        // The pending check keeps a second timer chain from starting when following is switched on
        // twice.
        if (!followTimer_.pending()) schedule();
    } else {
        followTimer_.cancel();
    }
}

void Spec_Widget::schedule() {
    followTimer_ = interp().after(followPeriod, [this] {
        follow_tick();
        // follow_tick may have switched following off; the chain then ends here.
        if (following()) schedule();
    });
}

void Spec_Widget::follow_tick() {
    if (!file_widget_) return;
    // A file that went away would give an error box every second: stop following instead.
    std::error_code ec;
    // This is false for a missing path, a directory, or a query error.
    if (!fs::is_regular_file(page_->filename(), ec)) {
        set_follow(false);
        tk::error_box(*this, "Error", "Error :\nfile " + page_->filename() + " is gone; auto-follow stopped");
        return;
    }
    // A file the reader refuses (binary data written into it) would give its box every second.
    if (!file_widget_->follow()) set_follow(false);
}

// ---- SPSSelect -----------------------------------------------------------------------------

SPSSelect::SPSSelect(const tk::Window& master, WSource& owner, EventHandler& eventhandler,
                     ScanInfoConfigure scaninfo, std::string spec, const tk::Options& options)
    : tk::Frame(master, options, {{"highlightthickness", 0}}),
      master_object_(owner),
      eh_(eventhandler),
      scaninfo_widget_configure_(std::move(scaninfo)),
      spec_(std::move(spec)) {}

SPSSelect::SPSSelect(const tk::Window& master, WSource& owner, const std::string& filename, int scanno,
                     EventHandler& eventhandler, ScanInfoConfigure scaninfo, const tk::Options& options)
    : tk::Frame(master, options, {{"highlightthickness", 0}}),
      master_object_(owner),
      eh_(eventhandler),
      scaninfo_widget_configure_(std::move(scaninfo)) {
    // The body gets the same statistics configure as this page.
    current_ = std::make_unique<Spec_Widget>(window(), eh_, scaninfo_widget_configure_);
    current_->grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "rowconfigure", *this, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);

    // The whole window waits while the file is indexed and its list written.
    tk::Window top(interp(), interp().call("winfo", "toplevel", *this).str());
    // The hold is taken only where BLT's busy command exists; Release then does nothing.
    const bool busy = tk::havebltbusy(window());
    if (busy) tk::busy_hold(top);
    // Release runs on every way out of the constructor, including an exception from
    // create_file_widget. Its update lets pending events run before the hold is lifted. It
    // swallows errors because a destructor must not throw.
    struct Release {
        tk::Window top;
        bool busy;
        ~Release() {
            if (!busy) return;
            try {
                top.interp().update();
                if (top.exists()) tk::busy_release(top);
            } catch (...) {
            }
        }
    } release{top, busy};
    // The update makes the hold and the grid show on screen before the long indexing starts.
    interp().update();
    // On failure the body is dropped, so built() reports false and the owner discards the page.
    if (!current_->create_file_widget(filename, scanno)) current_.reset();
}

SPSSelect::~SPSSelect() = default;

void SPSSelect::redraw(int reset) {
    if (current_) current_->file_redraw(reset);
}

SourcePage* SPSSelect::sourcePage() { return current_ ? current_->sourcePage() : nullptr; }

// spec_ is set only by the protected constructor, so these operations reach the body only on a
// file page.
void SPSSelect::next() {
    if (current_ && !spec_) current_->next();
}
void SPSSelect::prev() {
    if (current_ && !spec_) current_->prev();
}
void SPSSelect::last() {
    if (current_ && !spec_) current_->last();
}
void SPSSelect::mark() {
    if (current_ && !spec_) current_->mark();
}
void SPSSelect::extract() {
    if (current_ && !spec_) current_->extract();
}

// Goes to the owner, so the file becomes a source tab of its own.
void SPSSelect::openfile(const std::string& filename, int scanno) { master_object_.openfile(filename, scanno); }

}  // namespace quarvel
