#include "sources/ShmSelect.hpp"

#include <algorithm>
#include <charconv>

#include "graph/Blt.hpp"
#include "sources/SPSenv.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/WSource.hpp"
#include "base/Output.hpp"
#include "widgets/Selector.hpp"

namespace quarvel {

namespace {

constexpr const char* kBar = "#000099";
constexpr const char* kEntry = "#eec";

const char* typeName(int type) {
    switch (type) {
        case spswrap::CHAR: return "Char";
        case spswrap::DOUBLE: return "Double";
        case spswrap::FLOAT: return "Float";
        case spswrap::LONG: return "Long";
        case spswrap::SHORT: return "Short";
        case spswrap::UCHAR: return "Unsigned char";
        case spswrap::ULONG: return "Unsigned long";
        case spswrap::USHORT: return "Unsigned short";
    }
    return nullptr;
}

bool isInteger(const std::string& s) {
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

std::optional<double> realNumber(const std::string& s) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// ---- ShmInfoPanel ---------------------------------------------------------------------------

ShmInfoPanel::ShmInfoPanel(const tk::Window& master, const std::string& spec, const std::string& shm,
                           const std::optional<std::string>& shmenv)
    : tk::Frame(master, {}, {{"highlightthickness", 0}}),
      scan_(shm == "SCAN_D" && shmenv.has_value()),
      current_(interp()), state_(interp()), rows_(interp()), cols_(interp()), nopts_(interp()), type_(interp()),
      total_(interp()), file_(interp()), online_(interp(), 1), calib_(interp(), 0) {
    if (scan_) {
        const std::string datafile = SPSenv::getenv(spec, *shmenv, "datafile");
        values_.filename = datafile.empty() || datafile == "/dev/null" ? "None" : datafile;
        values_.current_scan = SPSenv::getenv(spec, *shmenv, "title");
        file_.set(*values_.filename);
        current_.set(*values_.current_scan);
        bar(0, "Infos");
        row(1, "Current :", current_);
        row(2, "State :", state_);
        row(3, "Rows :", rows_);
        row(4, "Columns :", cols_);
        row(5, "Nb points :", nopts_);
        row(6, "Type :", type_);
        row(7, "Total size :", total_);
        row(8, "Datafile :", file_);
        bar(9, "Options");
    } else {
        bar(0, "Infos");
        row(1, "Rows : ", rows_);
        row(2, "Columns : ", cols_);
        row(3, "Type : ", type_);
        row(4, "Total size :", total_);
        bar(5, "Options");
    }
    const int r = scan_ ? 10 : 6;
    widgets_.push_back(std::make_unique<tk::Widget>(window(), "label",
                                                    tk::Options{{"text", scan_ ? "Update data :" : "Update : "}}));
    widgets_.back()->grid({{"row", r}, {"column", 0}, {"sticky", "w"}});
    auto sw = std::make_unique<tk::Widget>(window(), "checkbutton",
                                           tk::Options{{"variable", online_}, {"selectcolor", "red"}});
    sw->configure({{"command", sw->callback([this] { configure({.state = online() ? "On line" : "Off line"}); })}});
    sw->grid({{"row", r}, {"column", 1}, {"sticky", "w"}});
    controls_.emplace("online", *sw);
    widgets_.push_back(std::move(sw));
    entry(r + 1, "Update rate :", "500", [this](const std::string& t) {
        if (!isInteger(t) || std::stol(t) <= 0) return false;
        rate_ = std::stoi(t);
        return true;
    });
    controls_.emplace("rate", *widgets_.back());
    if (!scan_) {
        if (shmenv) {
            const auto keys = spswrap::getkeylist(spec, *shmenv);
            if (std::find(keys.begin(), keys.end(), "calibration") != keys.end()) {
                const std::string text = SPSenv::getenv(spec, *shmenv, "calibration");
                std::vector<std::string> parts{std::string()};
                for (char c : text) {
                    if (c == ':') parts.emplace_back();
                    else parts.back() += c;
                }
                std::size_t i = 0;
                for (; i < parts.size() && i < 3; ++i) {
                    auto v = realNumber(parts[i]);
                    if (!v) break;
                    coeff_[i] = *v;
                }
                if (i == 3 && parts.size() == 3) calib_.set(1);
                else tk::error_box(*this, "Error", "Error getting calibration coefs");
            }
        }
        widgets_.push_back(std::make_unique<tk::Widget>(window(), "label", tk::Options{{"text", "Use    Calibration : "}}));
        widgets_.back()->grid({{"row", 8}, {"column", 0}, {"sticky", "w"}});
        auto cb = std::make_unique<tk::Widget>(window(), "checkbutton",
                                               tk::Options{{"variable", calib_}, {"selectcolor", "red"}});
        cb->grid({{"row", 8}, {"column", 1}, {"sticky", "w"}});
        controls_.emplace("calibration", *cb);
        widgets_.push_back(std::move(cb));
        const char* names[] = {"A in A + Bx + Cx^2 : ", "B in A + Bx + Cx^2 : ", "C in A + Bx + Cx^2 : "};
        for (int k = 0; k < 3; ++k)
            entry(9 + k, names[k], shortestText(coeff_[std::size_t(k)]), [this, k](const std::string& t) {
                auto v = realNumber(t);
                if (!v) return false;
                coeff_[std::size_t(k)] = *v;
                return true;
            });
    }
    for (int i = 0; i <= 11; ++i) interp().call("grid", "rowconfigure", *this, i, "-weight", 0);
    interp().call("grid", "rowconfigure", *this, 12, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 3, "-weight", 1);
}

void ShmInfoPanel::bar(int r, const std::string& text) {
    auto f = std::make_unique<tk::Widget>(window(), "frame",
                                          tk::Options{{"relief", "ridge"}, {"borderwidth", 2}, {"background", kBar}});
    f->grid({{"row", r}, {"column", 0}, {"columnspan", 3}, {"sticky", "ew"}});
    auto l = std::make_unique<tk::Widget>(*f, "label",
                                          tk::Options{{"text", text}, {"background", kBar}, {"foreground", "white"}});
    l->pack({{"side", "left"}});
    widgets_.push_back(std::move(l));
    widgets_.push_back(std::move(f));
}

void ShmInfoPanel::row(int r, const std::string& title, tk::StringVar& value) {
    widgets_.push_back(std::make_unique<tk::Widget>(window(), "label", tk::Options{{"text", title}}));
    widgets_.back()->grid({{"row", r}, {"column", 0}, {"sticky", "w"}});
    widgets_.push_back(std::make_unique<tk::Widget>(
        window(), "label",
        tk::Options{{"textvariable", value}, {"relief", "ridge"}, {"borderwidth", 1}, {"background", "white"},
                    {"wraplength", 160}, {"justify", "left"}, {"anchor", "w"}}));
    widgets_.back()->grid({{"row", r}, {"column", 1}, {"columnspan", 2}, {"sticky", "ew"}});
}

// An entry that is editable after a click and takes its text on Return, when `accept` takes it.
std::unique_ptr<tk::Widget>& ShmInfoPanel::entry(int r, const std::string& title, const std::string& text,
                                                 std::function<bool(const std::string&)> accept) {
    widgets_.push_back(std::make_unique<tk::Widget>(window(), "label", tk::Options{{"text", title}}));
    widgets_.back()->grid({{"row", r}, {"column", 0}, {"sticky", "w"}});
    auto e = std::make_unique<tk::Widget>(window(), "entry",
                                          tk::Options{{"width", r == (scan_ ? 11 : 7) ? 6 : 10},
                                                      {"background", kEntry},
                                                      {"relief", "sunken"},
                                                      {"justify", "right"},
                                                      {"highlightthickness", 0}});
    e->call("insert", 0, text);
    e->configure({{"state", "disabled"}});
    const tk::Window w = *e;
    e->bind("<ButtonPress-1>", [w] { w.configure({{"state", "normal"}, {"justify", "left"}, {"highlightthickness", 1}}); });
    e->bind("<Return>", [this, w, accept] {
        if (accept(w.call("get").str())) {
            w.configure({{"state", "disabled"}, {"justify", "right"}, {"highlightthickness", 0}});
        } else {
            w.call("delete", 0, "end");
            tk::error_box(*this, "Error", "Only digits are expected");
        }
    });
    e->grid({{"row", r}, {"column", 1}, {"sticky", "w"}});
    widgets_.push_back(std::move(e));
    return widgets_.back();
}

std::string ShmInfoPanel::shown(const std::string& field) const {
    const std::map<std::string, const tk::StringVar*> vars{{"current", &current_}, {"rows", &rows_}, {"cols", &cols_},
                                                           {"nopts", &nopts_}, {"type", &type_}, {"total", &total_},
                                                           {"file", &file_}};
    return vars.at(field)->get();
}

tk::Window ShmInfoPanel::control(const std::string& which) const { return controls_.at(which); }

void ShmInfoPanel::configure(const ShmPanelValues& v) {
    auto text = [](tk::StringVar& var, const std::string& s) {
        if (var.get() != s) var.set(s);
    };
    if (v.current_scan && !v.current_scan->empty()) text(current_, *(values_.current_scan = v.current_scan));
    if (v.row && *v.row) text(rows_, std::to_string(*(values_.row = v.row)));
    if (v.col && *v.col) text(cols_, std::to_string(*(values_.col = v.col)));
    if (v.nopts && *v.nopts) text(nopts_, std::to_string(*(values_.nopts = v.nopts)));
    if (v.filename && !v.filename->empty()) text(file_, *(values_.filename = v.filename));
    if (v.type) {
        values_.type = v.type;
        const char* name = typeName(*v.type);
        text(type_, name ? name : "?");
    }
    if (v.state) text(state_, *(values_.state = v.state));
    // The total size is only known with the type.
    const char* name = values_.type ? typeName(*values_.type) : nullptr;
    const long size = !name ? 0 : long(sps::type_size(*values_.type));
    text(total_, size ? std::to_string(values_.row.value_or(0) * values_.col.value_or(0) * size) : "?");
}

// ---- ShmBody -------------------------------------------------------------------------------

ShmBody::ShmBody(const tk::Window& master, SPSSelect& owner, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
                 const std::string& spec)
    : tk::Frame(master, {}, {{"highlightthickness", 0}}),
      owner_(owner), eh_(eventhandler), scaninfo_(std::move(scaninfo)), spec_(spec),
      xentry_(interp()), xlabel_(interp()), yentry_(interp()), ylabel_(interp()), choice_(interp(), "Cols"),
      nmax_(interp()) {
    graph::_loadBlt(window());
    tabset_ = std::make_unique<graph::Tabset>(window(), tk::Options{{"relief", "flat"}, {"tiers", 3}, {"highlightthickness", 0}});
    tabset_->grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "rowconfigure", *this, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);
    dataevents::listen<dataevents::NewActiveElementEvent>(
        eh_, "make_arithmetic", this, [this](const dataevents::NewActiveElementEvent& e) {
            if (page_ && e.element) page_->make_arithmetic(*e.element);
        });
}

ShmBody::~ShmBody() {
    dataevents::unlisten<dataevents::NewActiveElementEvent>(eh_, "make_arithmetic", this);
    timer_.cancel();
    if (page_) {
        page_->setPanel(nullptr);
        page_->setCounters(nullptr);
    }
}

void ShmBody::fire(dataevents::AnyDataEvent&& e) { dataevents::fire(eh_, std::move(e)); }

void ShmBody::create_scan_widget(const std::string& shm, const std::optional<std::string>& shmenv, int justupdate) {
    if (!page_)
        page_ = std::make_unique<ShmPage>(
            spec_, shm, shmenv, [this](dataevents::AnyDataEvent&& e) { fire(std::move(e)); },
            [this](const ScanInfoValues& v) {
                if (scaninfo_) scaninfo_(v);
            },
            [this](const std::string& text) { tk::error_box(*this, "Error", text); },
            [this](const std::string& path) { owner_.openfile(path, -1); });
    auto panel = std::make_unique<ShmInfoPanel>(tabset_->window(), spec_, shm, shmenv);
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
    if (!justupdate) {
        scancounter_widget_ = std::make_unique<SpecCounterWidget>(
            tabset_->window(), [this](const std::string& n, int i, int s) { page_->xscan_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page_->yscan_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page_->monscan_cntcom(n, i, s); });
        tabset_->insert("end", "Counters", {{"text", "Counters"}, {"window", scancounter_widget_->path()}, {"fill", "both"}});
        page_->setCounters(&scancounter_widget_->model());
    }
    page_->scan_counters();
    if (!justupdate) shm_survey();
}

void ShmBody::create_column_widget(const std::string& /*shm*/, const std::optional<std::string>& /*shmenv*/) {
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
    choiceButton_->configure({{"command", choiceButton_->callback([this] {
                                   page_->toggle_plot_choice();
                                   choice_.set(page_->plot_choice());
                                   nmax_.set(std::to_string(page_->nmax()));
                               })}});
    choiceButton_->grid({{"row", 1}, {"column", 2}, {"sticky", "w"}});
    auto line = [&](int r, const char* which, tk::StringVar& var, tk::StringVar& label, int lr, const char* ltext) {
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
    for (int i = 0; i <= 7; ++i) interp().call("grid", "rowconfigure", *columns_, i, "-weight", 0);
    interp().call("grid", "rowconfigure", *columns_, 8, "-weight", 1);
    interp().call("grid", "columnconfigure", *columns_, 6, "-weight", 1);
    tabset_->insert("end", "Columns", {{"text", "Columns"}, {"window", columns_->path()}, {"fill", "both"}});
    page_->update_info();
    shm_survey();
    columnplot();
}

tk::StringVar& ShmBody::entry(const std::string& which) {
    if (which == "x") return xentry_;
    if (which == "xlabel") return xlabel_;
    if (which == "y") return yentry_;
    return ylabel_;
}

void ShmBody::columnplot() {
    page_->columnplot({xentry_.get(), xlabel_.get(), yentry_.get(), ylabel_.get()});
}

void ShmBody::shm_survey() {
    if (surveying_) return;
    surveying_ = true;
    timer_ = interp().after_idle([this] { poll(); });
}

void ShmBody::schedule(std::chrono::milliseconds delay) {
    timer_ = interp().after(delay, [this] { poll(); });
}

void ShmBody::poll() {
    // The next poll is due whatever this one meets: a version gone, a box, a failure.
    schedule(std::chrono::milliseconds(scan_widget_ ? scan_widget_->rate() : 500));
    // A box shown by a poll runs the event loop: the polls due meanwhile are skipped.
    if (!page_ || polling_ || !exists()) return;
    polling_ = true;
    try {
        page_->poll(winfo("viewable").as_bool());
    } catch (const std::exception& e) {
        say(std::string("Spec_Widget: poll of ") + page_->shm() + " failed: " + e.what());
    } catch (...) {
        say("Spec_Widget: poll of " + page_->shm() + " failed");
    }
    polling_ = false;
}

// ---- ShmSelect -----------------------------------------------------------------------------

std::vector<std::string> ShmSelect::offered(const std::vector<std::string>& arrays) {
    std::vector<std::string> out;
    bool scan = false;
    for (const auto& a : arrays) {
        if (a.size() >= 4 && a.compare(a.size() - 4, 4, "_ENV") == 0) continue;
        if (a == "SCAN_D") scan = true;
        else out.push_back(a);
    }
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
            names.erase(it);
            names.insert(names.begin(), *shm);
            array = *shm;
        }
    }
    if (!array && !names.empty()) array = names.front() == "Scan" ? "SCAN_D" : names.front();
    label_ = std::make_unique<tk::Widget>(window(), "label", tk::Options{{"text", "Data array :"}});
    label_->grid({{"row", 0}, {"column", 0}, {"sticky", "w"}});
    selector_ = std::make_unique<Selector>(
        window(), names, [this] { update_arraylist(); }, [this](const std::string& item) { array_selection(item); });
    selector_->grid({{"row", 0}, {"column", 1}, {"sticky", "ew"}});
    interp().call("grid", "rowconfigure", *this, 1, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", *this, 1, "-weight", 1);
    if (!array) return;
    const std::string env = *array + "_ENV";
    const bool hasEnv = std::find(arrays.begin(), arrays.end(), env) != arrays.end();
    makeBody(*array, hasEnv ? std::optional(env) : std::nullopt);
}

ShmSelect::~ShmSelect() {
    shown_ = nullptr;
    list_shm_.clear();
}

ShmBody& ShmSelect::makeBody(const std::string& shm, const std::optional<std::string>& env) {
    auto b = std::make_unique<ShmBody>(window(), *this, eh_, scaninfo_widget_configure_, *spec_);
    ShmBody& body = *b;
    list_shm_[shm] = std::move(b);
    show(body);
    body.create_scan_widget(shm, env);
    if (shm == "SCAN_D" && env) body.create_scan_counter_widget();
    else body.create_column_widget(shm, env);
    return body;
}

void ShmSelect::show(ShmBody& b) {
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
    if (!SPSenv::specrunning(*spec_)) {
        tk::error_box(*this, "Error", *spec_ + " is not running");
        return;
    }
    const std::string shm = item == "Scan" ? "SCAN_D" : item;
    const std::vector<std::string> arrays = SPSenv::getarraylist(*spec_);
    const std::string envName = shm + "_ENV";
    const std::optional<std::string> env =
        std::find(arrays.begin(), arrays.end(), envName) != arrays.end() ? std::optional(envName) : std::nullopt;
    if (shown_ && shown_->page().shm() == shm && !env) return;
    if (ShmBody* b = body(shm)) {
        show(*b);
        if (env) {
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

ConfValue ShmSelect::getconf(const std::string& option) {
    if (!shown_) return std::monostate{};
    return shown_->getconf(option);
}

}  // namespace quarvel
