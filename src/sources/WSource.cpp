/*
 * Keeps the source manager's list of open sources (files and SPEC versions), each a named page in
 * a left-side BLT tab set that is created on the first open and dropped when the last source
 * closes. Opening builds a page, adds it with a generated tab name and selects it. The tab's
 * command records selected_src_ and redraws the page, except for the page just built, which fresh_
 * marks because it has drawn already. Closing removes the selected source and selects another;
 * with none left, it fires ResetEvent and drops the tab set. Navigation and configuration queries
 * go to the selected page.
 */
#include "sources/WSource.hpp"

#include <filesystem>

#include "tk/Blt.hpp"
#include "sources/SPSenv.hpp"
#include "base/Output.hpp"
#include "base/UserError.hpp"
#include "sources/ShmSelect.hpp"

namespace fs = std::filesystem;

namespace quarvel {

WSource::WSource(const tk::Window& master, EventHandler& eventhandler, ScanInfoConfigure scaninfo_widget_configure,
                 const tk::Options& options)
    : tk::Frame(master, options), eh_(eventhandler), scaninfo_widget_configure_(std::move(scaninfo_widget_configure)) {
    tk::_loadBlt(window());
    // The default factory for SPEC-version pages builds a ShmSelect. openspec checks that the
    // factory is set before calling it.
    makeSpecPage = [this](const tk::Window& parent, WSource& owner, const std::string& spec,
                          const std::optional<std::string>& shm) -> std::unique_ptr<SPSSelect> {
        return std::make_unique<ShmSelect>(parent, owner, spec, shm, eh_, scaninfo_widget_configure_,
                                           tk::Options{{"highlightthickness", 0}});
    };
}

WSource::~WSource() {
    // Pages before the tab set that shows them.
    sources_.clear();
    tabset_.reset();
}

void WSource::error(const std::string& text) { tk::error_box(*this, "Error", text); }

std::vector<std::string> WSource::sources() const {
    std::vector<std::string> names;
    for (const auto& s : sources_) names.push_back(s.name);
    return names;
}

// Linear search by name: a file's full path or a SPEC version's name.
WSource::Source* WSource::find(const std::string& name) {
    for (auto& s : sources_)
        if (s.name == name) return &s;
    return nullptr;
}

const WSource::Source* WSource::find(const std::string& name) const {
    for (const auto& s : sources_)
        if (s.name == name) return &s;
    return nullptr;
}

SPSSelect* WSource::page(const std::string& name) const {
    const Source* s = find(name);
    return s ? s->page.get() : nullptr;
}

// selected_src_ may name a source already closed; page() then yields null.
SPSSelect* WSource::selectedPage() const { return selected_src_ ? page(*selected_src_) : nullptr; }

std::optional<std::string> WSource::sourceAt(int tabindex) const {
    if (!tabset_) return std::nullopt;
    std::string tab;
    try {
        // get throws TclError for an index past the last tab; this gives no source.
        tab = tabset_->get(tk::Obj(tabindex));
    } catch (const tk::TclError&) {
        return std::nullopt;
    }
    for (const auto& s : sources_)
        if (s.tab == tab) return s.name;
    return std::nullopt;
}

void WSource::maketabset() {
    // Calling it again is harmless: an existing tab set is kept.
    if (tabset_) return;
    tabset_ = std::make_unique<tk::Tabset>(
        window(), tk::Options{{"relief", "flat"},
                              {"background", "#ffffff"},
                              {"side", "left"},
                              {"slant", "both"},
                              {"rotate", 90},
                              {"tiers", 5},
                              {"highlightthickness", 0}});
    tabset_->pack({{"fill", "both"}, {"expand", 1}});
    // A Control-click passes the pointer's x and y to addToGraph. The trailing break stops the tab
    // set's own bindings, so the click does not select the tab.
    std::string add = tabset_->callback([this](const tk::Args& a) { addToGraph(a.as_int(0), a.as_int(1)); });
    interp().call("bind", *tabset_, "<Control-ButtonPress-1>",
                  tk::Window::binding_script(add, {"%x", "%y"}) + "\nbreak");
    // The release is broken off too, so a Control-click never reaches the tab set's own handling.
    interp().call("bind", *tabset_, "<Control-ButtonRelease-1>", "break");
}

// Side effects: drops the tab set when no source is open; notes on standard output when the
// SPEC version opened last has stopped meanwhile (its page, if open, stays and shows "Off line").
void WSource::errorCleanup() {
    // spec_ is the SPEC version opened last; only that one is checked.
    if (spec_ && !SPSenv::specrunning(*spec_)) say("SPEC version " + *spec_ + " is not running any more");
    if (!sources_.empty() || !tabset_) return;
    tabset_.reset();
}

void WSource::addSource(const std::string& name, const std::string& text, std::unique_ptr<SPSSelect> page) {
    // Tab names are ours: a path such as "-x" or "3" would read as an option or an index.
    std::string tab = "src" + std::to_string(++serial_);
    tabset_->insert("end", tab,
                    {{"text", text},
                     {"window", page->path()},
                     {"fill", "both"},
                     {"command", tabset_->callback([this, name] { selectSource(name); })}});
    sources_.push_back({name, tab, std::move(page)});
}

void WSource::invoke(const std::string& name) {
    const Source* s = find(name);
    if (!s || !tabset_) return;
    // Walk the tabs by index: names are never read as indices.
    for (int i = 0;; ++i) {
        std::string tab;
        try {
            tab = tabset_->get(tk::Obj(i));
        } catch (const tk::TclError&) {
            return;
        }
        if (tab.empty()) return;
        if (tab == s->tab) {
            // BLT's invoke runs the tab's command only: the panel must show the page too.
            tabset_->call("select", i);
            tabset_->invoke(tk::Obj(i));
            return;
        }
    }
}

void WSource::selectSource(const std::string& name) {
    selected_src_ = name;
    // A page just built has drawn its first scan already.
    if (fresh_ == name) {
        fresh_.reset();
        return;
    }
    if (SPSSelect* p = page(name)) p->redraw(1);
}

void WSource::addToGraph(int x, int y) {
    if (!tabset_) return;
    // Finds the tab under the pointer and redraws its page with reset 0, where a plain selection
    // uses 1.
    std::string tab = tabset_->call("nearest", x, y).str();
    for (const auto& s : sources_)
        if (s.tab == tab) s.page->redraw(0);
}

void WSource::openfile(const std::string& filename, int scanno) {
    maketabset();
    // A file already open is only selected again.
    if (!find(filename)) {
        std::error_code ec;
        if (!fs::exists(filename, ec)) {
            error(withReason("Error : file doesn't exist", filename));
            errorCleanup();
            return;
        }
        std::unique_ptr<SPSSelect> page;
        try {
            // An exception from building the page gets a generic box, and the empty tab set is
            // dropped.
            page = std::make_unique<SPSSelect>(tabset_->window(), *this, filename, scanno, eh_,
                                               scaninfo_widget_configure_, tk::Options{{"highlightthickness", 0}});
        } catch (const std::exception& e) {
            say(std::string("WSource: ") + e.what());
            page.reset();
            error("Error opening file");
            errorCleanup();
            return;
        }
        // Spec_Widget has already shown its box; here only the page and, if it was the only one,
        // the tab set go.
        if (!page->built()) {
            page.reset();
            errorCleanup();
            return;
        }
        // The tab shows the base name, so "/data/run.spec" reads "run.spec", while the source
        // keeps the full path as its name.
        addSource(filename, fs::path(filename).filename().string(), std::move(page));
        fresh_ = filename;
    }
    invoke(filename);
    // Cleared here as well, in case the tab's command did not run and consume it.
    fresh_.reset();
}

void WSource::openspec(const std::string& spec, const std::optional<std::string>& shm) {
    maketabset();
    if (!find(spec)) {
        std::vector<std::string> arrays = SPSenv::getarraylist(spec);
        if (!SPSenv::specrunning(spec)) {
            error("This spec version is not" + std::string(43, ' ') + "running");
            errorCleanup();
            return;
        }
        if (arrays.empty()) {
            error("Error : no shm or you are" + std::string(44, ' ') + "not owner of this spec version");
            errorCleanup();
            return;
        }
        if (!makeSpecPage) {
            say("WSource: pages of SPEC versions are not available in this build");
            errorCleanup();
            return;
        }
        // Recorded before the page is built; errorCleanup reads spec_ on a later failure.
        spec_ = spec;
        shm_ = shm;
        std::unique_ptr<SPSSelect> page = makeSpecPage(tabset_->window(), *this, spec, shm);
        if (!page) {
            errorCleanup();
            return;
        }
        addSource(spec, spec, std::move(page));
        auto has = [&](const char* a) { return std::find(arrays.begin(), arrays.end(), a) != arrays.end(); };
        // When the version has both arrays, its data file is opened as a file source as well,
        // except an empty name or "/dev/null". The spec tab is invoked last, so it stays shown.
        if (has("SCAN_D") && has("SCAN_D_ENV")) {
            std::string datafile = SPSenv::getenv(spec, "SCAN_D_ENV", "datafile");
            if (!datafile.empty() && datafile != "/dev/null") openfile(datafile);
        }
    }
    invoke(spec);
}

void WSource::close() {
    if (!selected_src_) return;
    // The statistics panel is reset before its source goes.
    if (scaninfo_widget_configure_) scaninfo_widget_configure_({.reset = true});
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.name == *selected_src_; });
    if (it != sources_.end()) {
        // The page is moved out first, so its tab is deleted while the page still exists; the page
        // goes after, as in the destructor.
        std::unique_ptr<SPSSelect> page = std::move(it->page);
        std::string tab = it->tab;
        sources_.erase(it);
        if (auto i = tabset_->index(tab)) tabset_->delete_tab(tk::Obj(*i));
        page.reset();
    }
    // Lets the tab set settle its own selection before it is queried.
    interp().update();
    if (!sources_.empty()) {
        std::optional<std::int64_t> sel;
        try {
            // With no tab selected the query throws; index 0 is used instead.
            sel = tabset_->index("select");
        } catch (const tk::TclError&) {
        }
        std::optional<std::string> name = sourceAt(sel ? int(*sel) : 0);
        // If the index maps to no source, the first source in the list is selected.
        if (!name) name = sources_.front().name;
        selected_src_ = name;
        invoke(*name);
        return;
    }
    // The last source is gone: listeners reset, then the tab set goes. The next open rebuilds it
    // through maketabset.
    dataevents::fire(eh_, dataevents::ResetEvent{});
    interp().update();
    selected_src_.reset();
    tabset_->forget();
    tabset_.reset();
}

SourcePage* WSource::sourcePage() const {
    SPSSelect* p = selectedPage();
    return p ? p->sourcePage() : nullptr;
}

ConfValue WSource::getconf(const std::string& option) {
    SourcePage* p = sourcePage();
    // With no page selected, the answer is an empty monostate.
    if (!p) return std::monostate{};
    return quarvel::getconf(*p, option);
}

void WSource::next() {
    if (SPSSelect* p = selectedPage()) p->next();
}
void WSource::prev() {
    if (SPSSelect* p = selectedPage()) p->prev();
}
void WSource::last() {
    if (SPSSelect* p = selectedPage()) p->last();
}
void WSource::mark() {
    if (SPSSelect* p = selectedPage()) p->mark();
}
void WSource::extract() {
    if (SPSSelect* p = selectedPage()) p->extract();
}
void WSource::reset() {
    if (SPSSelect* p = selectedPage()) p->reset();
}

}  // namespace quarvel
