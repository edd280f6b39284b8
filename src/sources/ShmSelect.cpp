/*
 * Builds the shared-memory source view for one running SPEC version: ShmSelect offers the
 * version's arrays in a selector and keeps one ShmBody per array, showing only one at a time in
 * row 1 of its grid. Each ShmBody owns an ShmPage and the Tk widgets that feed it: an info panel
 * tab, plus a Counters tab for the scan array with an environment, or a Columns tab for any other
 * array. Data flows from the page to the graph through the event handler, while a timer chain
 * started by shm_survey calls ShmPage::poll at the panel's rate. create_scan_widget must run
 * before the counter or column widgets, since they call the page it creates.
 */
#include "sources/ShmSelect.hpp"

#include <algorithm>

#include "tk/Blt.hpp"
#include "sources/SPSenv.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/WSource.hpp"
#include "base/Output.hpp"
#include "widgets/Selector.hpp"

namespace quarvel {

namespace {
// Background of the "Settings" and "Commands" bars and of their labels on the Columns tab.
constexpr const char* kBar = "#000099";
// Background of the X, Y and label entries on the Columns tab.
constexpr const char* kEntry = "#eec";
}  // namespace

// ---- ShmBody -------------------------------------------------------------------------------

ShmBody::ShmBody(const tk::Window& master, SPSSelect& owner, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
                 const std::string& spec)
    : tk::Frame(master, {}, {{"highlightthickness", 0}}),
      owner_(owner), eh_(eventhandler), scaninfo_(std::move(scaninfo)), spec_(spec),
      xentry_(interp()), xlabel_(interp()), yentry_(interp()), ylabel_(interp()), choice_(interp(), "Cols"),
      nmax_(interp()) {
    tk::_loadBlt(window());
    tabset_ = std::make_unique<tk::Tabset>(window(), tk::Options{{"relief", "flat"}, {"tiers", 3}, {"highlightthickness", 0}});
    tabset_->grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "rowconfigure", *this, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);
    // A new active curve on the graph is handed to the page; nothing happens before the page
    // exists or when the event carries no element name.
    dataevents::listen<dataevents::NewActiveElementEvent>(
        eh_, "make_arithmetic", this, [this](const dataevents::NewActiveElementEvent& e) {
            if (page_ && e.element) page_->make_arithmetic(*e.element);
        });
}

ShmBody::~ShmBody() {
    // Every registration made in the constructor is undone and the pending poll is cancelled, so
    // no callback reaches this body after it is gone.
    dataevents::unlisten<dataevents::NewActiveElementEvent>(eh_, "make_arithmetic", this);
    timer_.cancel();
    // The panel and counter list are widgets of this body, so the page is left holding no pointer
    // to them.
    if (page_) {
        page_->setPanel(nullptr);
        page_->setCounters(nullptr);
    }
}

void ShmBody::fire(dataevents::AnyDataEvent&& e) { dataevents::fire(eh_, std::move(e)); }

void ShmBody::create_scan_widget(const std::string& shm, const std::optional<std::string>& shmenv, int justupdate) {
    // The page is made on the first call only and kept when the panel is rebuilt, so its scan
    // state and counter choices survive a rebuild.
    if (!page_)
        page_ = std::make_unique<ShmPage>(
            spec_, shm, shmenv, [this](dataevents::AnyDataEvent&& e) { fire(std::move(e)); },
            [this](const ScanInfoValues& v) {
                if (scaninfo_) scaninfo_(v);
            },
            [this](const std::string& text) { tk::error_box(*this, "Error", text); },
            [this](const std::string& path) { owner_.openfile(path, -1); });
    // A fresh panel on every call; with `justupdate` the existing "info" tab is pointed at it
    // before the old panel is released by the assignment below.
    auto panel = std::make_unique<SpecScanWidget>(tabset_->window(), spec_, shm, shmenv);
    page_->setPanel(panel.get());
    if (!justupdate) {
        tabset_->insert("end", "info", {{"text", shm == "SCAN_D" ? "Scan" : shm}, {"window", panel->path()}, {"fill", "both"}});
        tabset_->invoke(tk::Obj(0));
    } else {
        tabset_->tab_configure("info", {{"window", panel->path()}});
    }
    scan_widget_ = std::move(panel);
}

void ShmBody::create_scan_counter_widget(int justupdate) {
    // The counter widget and its tab are built once; its callbacks rely on `page_` already being
    // set by create_scan_widget.
    if (!justupdate) {
        scancounter_widget_ = std::make_unique<SpecCounterWidget>(
            tabset_->window(), [this](const std::string& n, int i, int s) { page_->xscan_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page_->yscan_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page_->monscan_cntcom(n, i, s); });
        tabset_->insert("end", "Counters", {{"text", "Counters"}, {"window", scancounter_widget_->path()}, {"fill", "both"}});
        page_->setCounters(&scancounter_widget_->model());
    }
    // Runs on every call, so a rebuild also makes the page forget the last scan and draw anew on
    // the next poll.
    page_->scan_counters();
    if (!justupdate) shm_survey();
}

void ShmBody::create_column_widget(const std::string& /*shm*/, const std::optional<std::string>& /*shmenv*/) {
    // The page sets "Cols" and nmax before the entries are filled; Y defaults to nmax, the last
    // column.
    page_->column_settings();
    choice_.set(page_->plot_choice());
    nmax_.set(std::to_string(page_->nmax()));
    yentry_.set(std::to_string(page_->nmax()));
    columns_ = std::make_unique<tk::Frame>(tabset_->window());
    auto add = [&](const std::string& cls, const tk::Options& o, const tk::Options& g) {
        columnWidgets_.push_back(std::make_unique<tk::Widget>(*columns_, cls, o));
        columnWidgets_.back()->grid(g);
        return columnWidgets_.back().get();
    };
    auto bar = [&](int r, const char* text) {
        tk::Widget* f = add("frame", {{"relief", "ridge"}, {"borderwidth", 2}, {"background", kBar}},
                            {{"row", r}, {"column", 0}, {"columnspan", 5}, {"sticky", "ew"}});
        columnWidgets_.push_back(std::make_unique<tk::Widget>(
            *f, "label", tk::Options{{"text", text}, {"background", kBar}, {"foreground", "white"}}));
        columnWidgets_.back()->pack({{"side", "left"}});
    };
    bar(0, "Settings");
    add("label", {{"text", "Plot :"}}, {{"row", 1}, {"column", 0}, {"sticky", "w"}});
    choiceButton_ = std::make_unique<tk::Widget>(*columns_, "button", tk::Options{{"textvariable", choice_}});
    // Switching between columns and rows changes nmax, so the "0 .." label is refreshed along with
    // the choice.
    choiceButton_->configure({{"command", choiceButton_->callback([this] {
                                   page_->toggle_plot_choice();
                                   choice_.set(page_->plot_choice());
                                   nmax_.set(std::to_string(page_->nmax()));
                               })}});
    choiceButton_->grid({{"row", 1}, {"column", 2}, {"sticky", "w"}});
    auto line = [&](int r, const char* which, tk::StringVar& var, tk::StringVar& label, int lr, const char* ltext) {
        // The first label shows the current choice ("Cols" or "Rows"), and the last one shows
        // nmax, so each line reads, e.g., "Cols X [entry] 0 .. 5".
        add("label", {{"textvariable", choice_}}, {{"row", r}, {"column", 0}, {"sticky", "w"}});
        add("label", {{"text", which}}, {{"row", r}, {"column", 1}});
        add("entry", {{"textvariable", var}, {"background", kEntry}, {"width", 8}}, {{"row", r}, {"column", 2}});
        add("label", {{"text", "0 .."}}, {{"row", r}, {"column", 3}});
        add("label", {{"textvariable", nmax_}}, {{"row", r}, {"column", 4}, {"sticky", "w"}});
        add("label", {{"text", ltext}}, {{"row", lr}, {"column", 0}, {"columnspan", 2}, {"sticky", "w"}});
        add("entry", {{"textvariable", label}, {"background", kEntry}},
            {{"row", lr}, {"column", 2}, {"columnspan", 3}, {"sticky", "ew"}});
    };
    line(2, "X", xentry_, xlabel_, 3, "X label :");
    line(4, "Y", yentry_, ylabel_, 5, "Y label :");
    bar(6, "Commands");
    plotButton_ = std::make_unique<tk::Widget>(*columns_, "button", tk::Options{{"text", "Plot !"}, {"relief", "raised"}});
    plotButton_->configure({{"command", plotButton_->callback([this] { columnplot(); })}});
    plotButton_->grid({{"row", 7}, {"column", 0}, {"columnspan", 2}, {"sticky", "w"}});
    // Rows 0 to 7 keep their natural height and the empty row 8 and column 6 take any extra space,
    // so the widgets stay packed at the top left.
    for (int i = 0; i <= 7; ++i) interp().call("grid", "rowconfigure", *columns_, i, "-weight", 0);
    interp().call("grid", "rowconfigure", *columns_, 8, "-weight", 1);
    interp().call("grid", "columnconfigure", *columns_, 6, "-weight", 1);
    tabset_->insert("end", "Columns", {{"text", "Columns"}, {"window", columns_->path()}, {"fill", "both"}});
    // The panel is filled and polling started before the first plot from the default entries.
    page_->update_info();
    shm_survey();
    columnplot();
}

tk::StringVar& ShmBody::entry(const std::string& which) {
    // Any name other than "x", "xlabel" or "y" gives the Y label variable.
    if (which == "x") return xentry_;
    if (which == "xlabel") return xlabel_;
    if (which == "y") return yentry_;
    return ylabel_;
}

void ShmBody::columnplot() {
    page_->columnplot({xentry_.get(), xlabel_.get(), yentry_.get(), ylabel_.get()});
}

void ShmBody::shm_survey() {
    // One timer chain per body: further calls while it runs start no second chain.
    if (surveying_) return;
    surveying_ = true;
    timer_ = interp().after_idle([this] { poll(); });
}

void ShmBody::schedule(std::chrono::milliseconds delay) {
    timer_ = interp().after(delay, [this] { poll(); });
}

void ShmBody::poll() {
    // The next poll is due whatever this one meets: a version gone, a box, a failure.
    schedule(std::chrono::milliseconds(scan_widget_ ? scan_widget_->rate() : SpecScanModel::DEFAULT_RATE));
    // A box shown by a poll runs the event loop: the polls due meanwhile are skipped.
    if (!page_ || polling_ || !exists()) return;
    // The flag is set only after the checks above, and the guard object clears it on every exit
    // path, so a poll skipped for re-entry does not block later ones.
    polling_ = true;
    // Whatever leaves the poll, the next one may run.
    struct Polling {
        bool& flag;
        ~Polling() { flag = false; }
    } polling{polling_};
    try {
        // "viewable" is false while the body or any ancestor is unmapped, which the page treats as
        // hidden and then reads nothing.
        page_->poll(winfo("viewable").as_bool());
    } catch (const std::exception& e) {
        // A failure is reported and the survey goes on at the next scheduled poll.
        say(std::string("Spec_Widget: poll of ") + page_->shm() + " failed: " + e.what());
    }
}

// ---- ShmSelect -----------------------------------------------------------------------------

std::vector<std::string> ShmSelect::offered(const std::vector<std::string>& arrays) {
    std::vector<std::string> out;
    bool scan = false;
    for (const auto& a : arrays) {
        // Environments are not offered on their own, and the size check keeps compare in range for
        // names shorter than four characters.
        if (a.size() >= 4 && a.compare(a.size() - 4, 4, "_ENV") == 0) continue;
        if (a == "SCAN_D") scan = true;
        else out.push_back(a);
    }
    // The scan array is shown as "Scan" and put first; e.g. {"MCA","SCAN_D","SCAN_D_ENV","IMG"}
    // gives {"Scan","MCA","IMG"}.
    if (scan) out.insert(out.begin(), "Scan");
    return out;
}

ShmSelect::ShmSelect(const tk::Window& master, WSource& owner, const std::string& spec,
                     const std::optional<std::string>& shm, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
                     const tk::Options& options)
    : SPSSelect(master, owner, eventhandler, std::move(scaninfo), spec, options) {
    const std::vector<std::string> arrays = SPSenv::getarraylist(spec);
    std::vector<std::string> names = offered(arrays);
    std::optional<std::string> array;
    if (shm) {
        auto it = std::find(names.begin(), names.end(), *shm);
        if (it == names.end()) {
            say("shared memory <" + *shm + "> not in list");
        } else {
            // A requested array found in the list is moved to the front and chosen.
            names.erase(it);
            names.insert(names.begin(), *shm);
            array = *shm;
        }
    }
    // Otherwise the first offered name is chosen, with "Scan" mapped back to the array name; with
    // no arrays at all no body is made.
    if (!array && !names.empty()) array = names.front() == "Scan" ? "SCAN_D" : names.front();
    label_ = std::make_unique<tk::Widget>(window(), "label", tk::Options{{"text", "Data array :"}});
    label_->grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    selector_ = std::make_unique<Selector>(
        window(), names, [this] { update_arraylist(); }, [this](const std::string& item) { array_selection(item); });
    selector_->grid({{"row", 0}, {"column", 1}, {"sticky", "ew"}});
    // Row 1 receives the bodies shown by show(), so it takes all the spare height.
    interp().call("grid", "rowconfigure", *this, 1, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 1, "-weight", 1);
    if (!array) return;
    // The environment is looked up in the raw list, since offered() drops "_ENV" names.
    const std::string env = *array + "_ENV";
    const bool hasEnv = std::find(arrays.begin(), arrays.end(), env) != arrays.end();
    makeBody(*array, hasEnv ? std::optional(env) : std::nullopt);
}

ShmSelect::~ShmSelect() {
    // Cleared before the bodies are destroyed, so it never points at a destroyed body.
    shown_ = nullptr;
    list_shm_.clear();
}

ShmBody& ShmSelect::makeBody(const std::string& shm, const std::optional<std::string>& env) {
    auto b = std::make_unique<ShmBody>(window(), *this, eh_, scaninfo_widget_configure_, *spec_);
    ShmBody& body = *b;
    // A body already stored under the same name is replaced and destroyed.
    list_shm_[shm] = std::move(b);
    show(body);
    body.create_scan_widget(shm, env);
    // Only the scan array with an environment gets counters; any other array, including SCAN_D
    // without an environment, gets the Columns tab.
    if (shm == "SCAN_D" && env) body.create_scan_counter_widget();
    else body.create_column_widget(shm, env);
    return body;
}

void ShmSelect::show(ShmBody& b) {
    // The previous body is ungridded but stays in the map, so its page and survey go on and it can
    // be shown again.
    if (shown_ && shown_ != &b) shown_->forget();
    shown_ = &b;
    b.grid({{"row", 1}, {"column", 0}, {"columnspan", 2}, {"sticky", "nsew"}});
}

ShmBody* ShmSelect::body(const std::string& shm) {
    auto it = list_shm_.find(shm);
    return it == list_shm_.end() ? nullptr : it->second.get();
}

void ShmSelect::update_arraylist() { selector_->setoptions(offered(SPSenv::getarraylist(*spec_))); }

void ShmSelect::array_selection(const std::string& item) {
    // Nothing changes when the version is not running; an error box is shown instead.
    if (!SPSenv::specrunning(*spec_)) {
        tk::error_box(*this, "Error", *spec_ + " is not running");
        return;
    }
    const std::string shm = item == "Scan" ? "SCAN_D" : item;
    const std::vector<std::string> arrays = SPSenv::getarraylist(*spec_);
    const std::string envName = shm + "_ENV";
    const std::optional<std::string> env =
        std::find(arrays.begin(), arrays.end(), envName) != arrays.end() ? std::optional(envName) : std::nullopt;
    // Selecting the array already shown does nothing unless it has an environment, in which case
    // its panel and counters are rebuilt.
    if (shown_ && shown_->page().shm() == shm && !env) return;
    if (ShmBody* b = body(shm)) {
        show(*b);
        if (env) {
            // With an environment the panel is replaced and, for the scan array, the counter list
            // is refreshed, which also makes the page redraw the scan on the next poll.
            b->create_scan_widget(shm, env, 1);
            if (shm == "SCAN_D") b->create_scan_counter_widget(1);
        }
        redraw(1);
        return;
    }
    makeBody(shm, env);
}

void ShmSelect::redraw(int reset) {
    if (shown_) shown_->scan_redraw(reset);
}

SourcePage* ShmSelect::sourcePage() { return shown_ ? shown_->sourcePage() : nullptr; }

}  // namespace quarvel
