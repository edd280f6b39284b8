/*
 * Builds the fit window and wires its widgets to a DravikCore that does the computing. The
 * constructor makes the menu bar and the core, builds the grid, then hands the data to the core
 * through pretreat. Estimate and theory changes rebuild the parameter table through new_table,
 * which rewrites final_theory_, the name list the table shares. Start fit reads the table's rows,
 * writes the results back into it, sends the data and the curve to the graph as events, and keeps
 * the outcome in last_fit_, which the residuals, result box and copied table read. Changes to the
 * configuration record come back through updatefromconfig.
 */
#include "fit/QuarvelDravik.hpp"

#include "events/DataEvents.hpp"

#include "events/Payload.hpp"

#include <algorithm>
#include <regex>
#include <utility>

#include "fit/FitReport.hpp"
#include "base/Output.hpp"
#include "base/UserError.hpp"
#include "print/AppPrint.hpp"

namespace quarvel {

namespace {

// Indexed by the weight flag: 0 is No Weight and 1 is Statistical.
const std::vector<std::string> kWeights = {"No Weight", "Statistical"};

// A missing key and a value that is not text both give none.
std::optional<std::string> config_text(const fit::FitConfig& c, const std::string& key) {
    auto it = c.find(key);
    if (it == c.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

// Accepts an optional "=", an optional WxH and an optional pair of signed offsets:
// "600x400+50+50", "=800x600" and "+10-20" pass, while "600x" does not. The empty string matches
// the pattern, so it is refused separately.
bool valid_geometry(const std::string& g) {
    static const std::regex re(R"(=?(\d+x\d+)?([+-]-?\d+[+-]-?\d+)?)");
    return !g.empty() && std::regex_match(g, re);
}

// A value that config_number rejects gives fallback; a number is cut toward zero, so 1.9 gives 1.
int config_int(const fit::FitConfig& c, const std::string& key, int fallback) {
    try {
        return int(fit::config_number(c, key));
    } catch (const std::invalid_argument&) {
        return fallback;
    }
}

}  // namespace

const char* const Dravik::kUncertaintyHelp =
    "The table shows two uncertainties of each fitted value.\n\n"
    "Sigma comes from the curvature of the weighted chi-square. It is the "
    "uncertainty when the points are weighted by their own errors: Weight "
    "\"Statistical\" with counts (error sqrt(y)) or with the errors handed over.\n\n"
    "Sigma\u00b7\u221a\u03c7\u00b2 is sigma times the square root of the reduced "
    "chi-square: it takes the scatter of the data as the error. Quote it for a fit "
    "with \"No Weight\", where every point counts as an error of 1 and sigma alone "
    "has the wrong scale (and for weights that are not the points' true errors).\n\n"
    "The result box on the graph and the printed fit results show the one that fits "
    "the weight of the fit and say which. A click on a value copies it; Edit > Copy "
    "Fit Table copies the whole table, tab-separated, with both.";

Dravik::Dravik(const tk::Window& master, const DravikData& data, DravikOptions options)
    : tk::Toplevel(master, options.options),
      options_(std::move(options)),
      state_(interp(), "Ready"),
      chi_(interp(), ""),
      yscaling_(interp(), "1.0"),
      showresult_(interp(), true),
      showresiduals_(interp(), false) {
    // A balloon passed in is shared; otherwise the window owns one, and balloon_ points at
    // whichever is in use.
    balloon_ = options_.balloon;
    if (!balloon_) {
        own_balloon_ = std::make_unique<BalloonWidget>(*this);
        balloon_ = own_balloon_.get();
    }
    interp().call("wm", "title", *this, "Dravik");
    // Public so it can be replaced. Tk's file dialog returns an empty string on cancel, which
    // make_selection takes as no file.
    choosefile = [this] {
        return interp()
            .call("tk_getOpenFile", "-parent", *this, "-title", "Add User Theory", "-filetypes",
                  tk::list(tk::list("Theory files", "*.theory"), tk::list("All files", "*")))
            .str();
    };

    // Row 0: the configuration menu bar, whose record the core shares.
    conf_ = std::make_unique<DravikConf>(*this, options_.fitconfig, std::nullopt, options_.defaultsfile);
    conf_->grid({{"row", 0}, {"column", 0}, {"sticky", "nw"}});
    // Every write to the menu bar's update flag re-reads the record into the window.
    conf_->fitconfigupdated.on_write([this] { updatefromconfig(); });
    prnconf_ = options_.prnconf;
    if (!prnconf_) {
        own_prnconf_ = std::make_unique<print::PrintConfig>();
        prnconf_ = own_prnconf_.get();
    }
    // Registers this window under "Dravik" with the print configuration, which is shared or owned
    // in the same way as the balloon.
    prnconf_->childstc["Dravik"] = print::ChildEntry{};
    conf_->create_menu({"Print", {}, {}, [this] { printps(""); }}, "left");
    conf_->create_menu({"Edit", {}, {{MenuItem::COMMAND, "Copy Fit Table", [this] { copy_table(); }}}}, "left");
    conf_->update_menu({"Help",
                        {},
                        {{MenuItem::COMMAND, "Uncertainties",
                          [this] { tk::info_box(*this, "Uncertainties", kUncertaintyHelp); }},
                         {MenuItem::SEPARATOR},
                         {MenuItem::COMMAND, "Version", [this] { conf_->version(); }},
                         {MenuItem::COMMAND, "Author", [this] { conf_->author(); }},
                         {MenuItem::COMMAND, "Contact", [this] { conf_->contact(); }}}});

    // The core works on the menu bar's record, so its changes and the menu's land in the same
    // place; its errors show as error boxes over this window.
    core_ = std::make_unique<fit::DravikCore>(
        conf_->fitconfig(),
        [this](const std::string& title, const std::string& text) { tk::error_box(*this, title, text); },
        options_.user_theory);
    core_->dataupdate = options_.dataupdate;

    // Remembered so updatefromconfig can tell a new geometry from the one already applied.
    seen_geometry_ = config_text(fitconfig(), "Geometry");
    std::string geometry = "600x400+50+50";
    // A geometry the user chose is kept as it is; the built-in one only places the window and
    // gives its least size.
    bool chosen = true;
    // An option overrides the record, and the record overrides the built-in default. A record
    // geometry equal to the defaults' counts as not chosen, so it is widened like the built-in
    // one.
    if (options_.geometry && valid_geometry(*options_.geometry))
        geometry = *options_.geometry;
    else if (auto g = config_text(fitconfig(), "Geometry"); g && valid_geometry(*g))
        geometry = *g, chosen = *g != config_text(fit::dravik_defaults(), "Geometry");
    else
        chosen = false;

    // Events for the graph go to eh_, which is shared or owned like the balloon.
    if (options_.eh) {
        eh_ = options_.eh;
    } else {
        own_eh_ = std::make_unique<EventHandler>();
        eh_ = own_eh_.get();
    }
    if (options_.user_theory && options_.user_theory->function && options_.user_theory->parameters.empty())
        say("Using default theory");

    // A single vector shared with the parameter table; new_table overwrites its contents but keeps
    // the object.
    final_theory_ = std::make_shared<std::vector<std::string>>(core_->final_theory());
    theory_sel_ = std::make_unique<Selector>(*this, core_->theory_list(), std::function<void()>{},
                                             [this](const std::string& item) { make_selection(item); });
    theory_sel_->value.set(core_->selected_th());
    weight_sel_ = std::make_unique<Selector>(*this, kWeights, std::function<void()>{},
                                             [this](const std::string& item) { setweight(item); });
    // Any nonzero flag means Statistical.
    weight_ = config_int(fitconfig(), "WeightFlag", 0) != 0 ? 1 : 0;
    // build must run before pretreat, because pretreat writes the heading label that build
    // creates.
    build();
    pretreat(data);
    weight_sel_->value.set(kWeights[std::size_t(weight_)]);
    // A chosen geometry is applied as given; otherwise only the width may grow.
    interp().call("wm", "geometry", *this, chosen ? geometry : wide_enough(geometry));
}

std::string Dravik::wide_enough(const std::string& geometry) {
    // A width below what the rows ask for would cut the table's columns and the selectors.
    static const std::regex size(R"((=?)(\d+)x(\d+)(.*))");
    std::smatch m;
    // The regex splits off an optional "=", the width, the height and the rest; a geometry without
    // a size, such as "+10+20", is returned unchanged.
    if (!std::regex_match(geometry, m, size)) return geometry;
    // Flushes pending layout so that reqwidth reflects the rows already built.
    interp().update_idletasks();
    // Room for the table's vertical scroll bar too, which comes when an estimate brings more
    // rows than the window shows.
    long need = winfo("reqwidth").as_int();
    if (param_win_->yscrollbar().winfo("manager").str().empty())
        need += param_win_->yscrollbar().winfo("reqwidth").as_int();
    const long width = std::stol(m[2].str());
    if (width >= need) return geometry;
    // Only widens: "600x400+50+50" with a need of 720 gives "720x400+50+50", keeping the height
    // and the offsets.
    return m[1].str() + std::to_string(need) + "x" + m[3].str() + m[4].str();
}

Dravik::~Dravik() = default;

// widgets_ owns the widgets for the window's lifetime; the returned reference stays valid as the
// vector grows, because each widget lives on the heap.
tk::Widget& Dravik::add(const tk::Window& master, const char* cls, tk::Options o) {
    widgets_.push_back(std::make_unique<tk::Widget>(master, cls, std::move(o)));
    return *widgets_.back();
}

void Dravik::build() {
    // Columns 0 to 2 share the spare width, and row 3, which holds the table, takes all the spare
    // height.
    for (int c : {0, 1, 2}) interp().call("grid", "columnconfigure", *this, c, "-weight", 1);
    interp().call("grid", "rowconfigure", *this, 3, "-weight", 1);

    tk::Widget& head = add(*this, "label", {{"relief", "groove"}, {"borderwidth", 1}});
    head.grid({{"row", 1}, {"column", 0}, {"columnspan", 3}, {"sticky", "n"}});
    head_ = head;
    // Each caption shares column 2 with its input: a frame holding both asks for the width of
    // the two, so neither is drawn over the other.
    tk::Widget& wf = add(*this, "frame", {});
    wf.grid({{"row", 1}, {"column", 2}, {"sticky", "ew"}});
    tk::Widget& wl = add(wf, "label", {{"text", "Weight : "}});
    wl.pack({{"side", "left"}});
    weight_sel_->pack({{"in", wf}, {"side", "right"}});
    interp().call("raise", *weight_sel_, wf);  // made before the frame: keep it in front
    const char* weight_help =
        "No Weight:\n            Minimizes (y-yfit)^2\nStatistical:\n    Minimizes ((y-yfit)/sigmay)^2\nwith sigmay "
        "set to sqrt(y) or\nto the supplied sigmay if available";
    balloon_->bind(wl, weight_help);
    balloon_->bind(*weight_sel_, weight_help);

    add(*this, "label", {{"text", "Fit theory : "}}).grid({{"row", 2}, {"column", 0}, {"sticky", "w"}});
    theory_sel_->grid({{"row", 2}, {"column", 1}, {"sticky", "w"}});
    tk::Widget& yf = add(*this, "frame", {});
    yf.grid({{"row", 2}, {"column", 2}, {"sticky", "ew"}});
    tk::Widget& yl = add(yf, "label", {{"text", "Y scaling : "}});
    yl.pack({{"side", "left"}});
    try {
        yscaling_.set(shortestText(fit::config_number(fitconfig(), "Yscaling")));
    } catch (const std::invalid_argument&) {
        // A factor that is not a number stays as it is in the record; the entry shows 1.0.
    }
    tk::Widget& ye = add(yf, "entry", {{"width", 10}, {"justify", "right"}, {"background", "#eec"},
                                       {"textvariable", yscaling_}});
    ye.pack({{"side", "right"}});
    // Runs on every write, so each keystroke that leaves a number updates the record at once.
    yscaling_.on_write([this] {
        auto v = yscaling_.try_get();
        try {
            if (v) fitconfig()["Yscaling"] = fit::dialog_number("Yscaling", *v);
        } catch (const fit::FitInputError&) {
            // Not a number (yet): the previous factor stays.
        }
    });
    const char* yhelp = "Multiplying factor to apply\nto Y prior to peak search\nThis only affects peak search";
    balloon_->bind(yl, yhelp);
    balloon_->bind(ye, yhelp);

    // The first call creates the table with a ridge and assigns groups from the background's
    // parameter count.
    new_table(*final_theory_, true, [this](fit::ParameterTable& table) { fill_groups(table); });

    tk::Widget& sf = add(*this, "frame", {{"relief", "ridge"}, {"borderwidth", 2}});
    sf.grid({{"row", 4}, {"column", 0}, {"columnspan", 3}, {"sticky", "ew"}});
    add(sf, "label", {{"text", "Fit state : "}}).grid({{"row", 0}, {"column", 0}});
    add(sf, "label", {{"textvariable", state_}, {"background", "white"}, {"anchor", "w"}})
        .grid({{"row", 0}, {"column", 1}, {"sticky", "ew"}});
    add(sf, "label", {{"text", "Chi sqr :"}}).grid({{"row", 0}, {"column", 2}});
    add(sf, "label", {{"textvariable", chi_}, {"background", "white"}, {"width", 12}, {"anchor", "w"}})
        .grid({{"row", 0}, {"column", 3}, {"sticky", "w"}});
    tk::Widget& rb = add(sf, "checkbutton", {{"text", "Result on graph"}, {"variable", showresult_}});
    showresult_.on_write([this] { show_result(); });
    rb.grid({{"row", 0}, {"column", 4}, {"sticky", "e"}});
    balloon_->bind(rb, "Show the fitted parameters\nin a box on the graph");
    tk::Widget& resb = add(sf, "checkbutton", {{"text", "Residuals"}, {"variable", showresiduals_}});
    showresiduals_.on_write([this] { show_residuals(); });
    resb.grid({{"row", 0}, {"column", 5}, {"sticky", "e"}});
    balloon_->bind(resb, "Show data - fit on the graph\n(right-hand axis)");
    // The two value labels take the spare width of the state frame.
    interp().call("grid", "columnconfigure", sf, 1, "-weight", 1);
    interp().call("grid", "columnconfigure", sf, 3, "-weight", 1);

    struct B {
        const char* text;
        std::function<void()> fn;
        const char* sticky;
        const char* help;
    };
    const B buttons[] = {
        {"Estimate", [this] { estimate(); }, "w", "Estimate initial parameters\nand constraints"},
        {"Start fit", [this] { startfit(); }, "", "Perform fit according to set\nparameters and constraints"},
        {"Dismiss", [this] { exit(); }, "e", "Close this window"},
    };
    for (int i = 0; i < 3; ++i) {
        tk::Widget& b = add(*this, "button", {{"text", buttons[i].text}});
        // The command is set after creation because the callback is made through the button
        // itself.
        b.configure({{"command", b.callback(buttons[i].fn)}});
        b.grid({{"row", 5}, {"column", i}, {"sticky", buttons[i].sticky}});
        balloon_->bind(b, buttons[i].help);
    }
    // Closing from the window manager also goes through exit.
    interp().call("wm", "protocol", *this, "WM_DELETE_WINDOW", callback([this] { exit(); }));
}

// Returns the first Button whose text matches, or throws std::invalid_argument when none does.
tk::Window Dravik::button(const std::string& text) const {
    for (const auto& w : widgets_)
        if (w->winfo("class").str() == "Button" && w->cget("text").str() == text) return *w;
    throw std::invalid_argument("no button " + text);
}

// The shared list's contents are replaced in place, so the table keeps seeing the same vector.
void Dravik::new_table(const std::vector<std::string>& names, bool ridge,
                       const std::function<void(fit::ParameterTable&)>& fill) {
    *final_theory_ = names;
    tk::Options o{{"relief", "flat"}, {"borderwidth", 0}};
    if (ridge) o = {{"relief", "ridge"}, {"borderwidth", 2}};
    // The table widget is created once; later calls only renew it.
    if (!param_win_) {
        param_win_ = std::make_unique<Parameter>(*this, final_theory_, o);
        param_win_->grid({{"row", 3}, {"column", 0}, {"columnspan", 3}, {"sticky", "nsew"}});
    }
    param_win_->renew(o, fill);
    // The table's canvas asks for the width of its rows, so the window can show them whole.
    interp().update_idletasks();
    const auto box = param_win_->canvas().call("bbox", "all").as_list();
    // bbox gives x1 y1 x2 y2, or nothing for an empty canvas, in which case the width is left
    // alone.
    if (box.size() != 4) return;
    // A box of 0 0 830 400 asks for 830; the canvas is reconfigured only when its width differs.
    const long width = box[2].as_int() - box[0].as_int();
    if (param_win_->canvas().cget("width").as_int() != width) param_win_->canvas().configure({{"width", width}});
}

void Dravik::fill_groups(fit::ParameterTable& table) const {
    const std::size_t nb = core_->current_background().parameters.size();
    // The first nb names belong to the background and go to group 0, the rest to group 1: with 2
    // background parameters and 5 names the groups are 0,0,1,1,1.
    for (std::size_t i = 0; i < table.size(); ++i) table.configure(table.names()[i], {.group = i < nb ? 0 : 1});
}

void Dravik::set_state(const std::string& s) { state_.set(s); }

void Dravik::pretreat(const DravikData& d) {
    source_ = d.source;
    scan_ = d.scan;
    // "counts" becomes "counts (fit)"; these names label the curves sent to the graph.
    xname_ = d.xname.empty() ? "X (fit)" : d.xname + " (fit)";
    yname_ = d.yname.empty() ? "Y (fit)" : d.yname + " (fit)";
    has_sigma_ = d.sigmay.has_value();
    // Without sigma the core gets an empty span.
    core_->pretreat(d.xdata, d.ydata, d.sigmay ? std::span<const double>(*d.sigmay) : std::span<const double>(),
                    d.xmin, d.xmax, d.mondata);
    weight_sel_->value.set(kWeights[std::size_t(weight_)]);
    head_->configure({{"text", "Fit scan " + scan_ + " of " + source_}});
}

void Dravik::estimate() {
    fit::EstimateResult r;
    try {
        r = core_->estimate();
    } catch (const std::exception& e) {
        // Any failure in the core reaches the user as a UserError.
        throw UserError(e.what());
    }
    // r.rows is read in step with r.names, and each start value is stored as a number in
    // round-trip text.
    new_table(r.names, true, [&](fit::ParameterTable& table) {
        for (std::size_t i = 0; i < r.names.size(); ++i) {
            const auto& row = r.rows[i];
            table.configure(r.names[i], {.estimate = row.value,
                                         .code = row.constraint,
                                         .cons1 = row.cons1,
                                         .cons2 = row.cons2,
                                         .group = row.group});
        }
    });
}

void Dravik::startfit() {
    // Called first, before the core reads its data.
    if (options_.dataupdate) options_.dataupdate();
    set_state("Fit in progress");
    // Draws "Fit in progress" before the fit blocks the event loop.
    interp().update_idletasks();
    fit::FitOutcome out;
    try {
        // rows() throws FitInputError for a start value that is not a number. That error and fit
        // failures both end in the state line and leave the table and the last fit as they were.
        out = core_->startfit(*final_theory_, param_win_->table().rows(), weight_);
    } catch (const fit::FitInputError& e) {
        set_state(std::string("Fit error : ") + e.what());
        return;
    } catch (const fit::FitError& e) {
        set_state(std::string("Fit error : ") + e.what());
        return;
    }
    for (std::size_t i = 0; i < out.names.size(); ++i)
        param_win_->configure(out.names[i],
                              {.fitresult = out.values[i], .sigma = out.sigma[i], .sigma_scaled = out.sigma_scaled[i]});
    // The fit's x data is sent first, then the curve named yname_ on that x.
    dataevents::fire(*eh_, dataevents::XAddDataEvent{xname_, core_->xdata()});
    dataevents::fire(*eh_, dataevents::YNewDataEvent{yname_, xname_, out.curve, "red"});
    if (options_.fittedcurve) {
        const auto [x, y] = model_line(out);
        options_.fittedcurve(yname_, x, y);
    }
    chisq_ = out.chisq;
    chi_.set(fit::display_number(out.chisq));
    // Records the weight of this fit, so the result box and the printout quote the matching
    // uncertainty even if the selector changes later.
    fit_weight_ = weight_;
    // Must be set before show_residuals and show_result, which both read it.
    last_fit_ = std::move(out);
    show_residuals();
    set_state("Ready");
    show_result();
}

std::pair<std::vector<double>, std::vector<double>> Dravik::model_line(const fit::FitOutcome& out) {
    const auto& x = core_->xdata();
    // With fewer than 2 points there is no span to sample, so the data's x and the fitted curve
    // are returned as they are.
    if (x.size() < 2) return {x, out.curve};
    // Twenty points per data step: a peak only a few steps wide is drawn round, not as a polygon.
    const std::size_t n = std::clamp<std::size_t>(20 * x.size(), 400, 20000);
    std::vector<double> grid(n);
    for (std::size_t i = 0; i < n; ++i)
        grid[i] = x.front() + (x.back() - x.front()) * double(i) / double(n - 1);
    std::vector<double> used;
    // Only the values of rows that are not IGNORE go to the model function, in row order.
    for (std::size_t i = 0; i < out.names.size(); ++i)
        if (out.rows[i].constraint != "IGNORE") used.push_back(out.values[i]);
    return {grid, core_->fit_fun0(used, grid)};
}

void Dravik::show_residuals() {
    const std::string name = residuals_name();
    // When the option is off or there is no fit, the residuals are removed, but only if they were
    // sent.
    if (!showresiduals_.get() || !last_fit_) {
        if (residuals_shown_) dataevents::fire(*eh_, dataevents::YRemoveDataEvent{name});
        residuals_shown_ = false;
        return;
    }
    const auto& y = core_->ydata();
    std::vector<double> r(y.size());
    // Stops at the shorter of data and curve; any remaining entries stay 0.
    for (std::size_t i = 0; i < y.size() && i < last_fit_->curve.size(); ++i) r[i] = y[i] - last_fit_->curve[i];
    dataevents::fire(*eh_, dataevents::YNewDataEvent{name, xname_, std::move(r), "blue"});
    // On the right-hand axis: around 0, they would flatten the data's scale on the left one.
    dataevents::fire(*eh_, dataevents::MapY2{name});
    residuals_shown_ = true;
}

std::string Dravik::residuals_name() const { return yname_ + " residuals"; }

void Dravik::show_result() {
    // Without a result-box callback nothing is shown; passing none clears the box.
    if (!options_.resultbox) return;
    if (!showresult_.get() || !last_fit_) {
        options_.resultbox(yname_, std::nullopt);
        return;
    }
    // The warning depends on the fit's convergence, its point count and the ConvergeFlag setting.
    const auto warning = fit::convergence_warning(last_fit_->convergence, last_fit_->points,
                                                  config_int(fitconfig(), "ConvergeFlag", 0) != 0);
    options_.resultbox(yname_, fit::result_box_text(core_->selected_th(), last_fit_->chisq, param_win_->table(), warning,
                                                    fit::quote_scaled(fit_weight_)));
}

void Dravik::copy_table() {
    if (!last_fit_) return;
    interp().call("clipboard", "clear", "-displayof", *this);
    // "--" ends Tk's options, so table text that starts with "-" is not read as an option.
    interp().call("clipboard", "append", "-displayof", *this, "--", fit::fit_table_text(*last_fit_));
}

void Dravik::make_selection(const std::string& item) {
    // Choosing the current theory again does nothing, so the table keeps its values.
    if (item == core_->selected_th()) return;
    if (item == fit::DravikCore::kAddUserTheory) {
        // The add entry is not a theory: the selector goes back to the current one before the file
        // dialog and stays there after the import.
        theory_sel_->value.set(core_->selected_th());
        const std::string file = choosefile ? choosefile() : std::string();
        if (file.empty()) return;
        const std::string current = core_->selected_th();
        core_->importfun(file);
        theory_sel_->setoptions(core_->theory_list());
        theory_sel_->value.set(current);
        return;
    }
    core_->select_theory(item);
    theory_sel_->value.set(item);
    // A new theory gets a flat table with default groups, and the state, chi-square and last fit
    // are cleared.
    new_table(core_->final_theory(), false, [this](fit::ParameterTable& table) { fill_groups(table); });
    set_state("Ready");
    chi_.set("");
    chisq_.reset();
    last_fit_.reset();  // the box stays with the curve it describes
}

void Dravik::setweight(const std::string& item) {
    auto it = std::find(kWeights.begin(), kWeights.end(), item);
    // Unknown items are ignored; a known one's index is stored in the record as WeightFlag.
    if (it == kWeights.end()) return;
    weight_ = int(it - kWeights.begin());
    fitconfig()["WeightFlag"] = static_cast<long long>(weight_);
}

void Dravik::updatefromconfig() {
    try {
        yscaling_.set(shortestText(fit::config_number(fitconfig(), "Yscaling")));
    } catch (const std::invalid_argument&) {
        // Left as shown.
    }
    // A flag that does not parse keeps the current weight.
    weight_ = config_int(fitconfig(), "WeightFlag", weight_) != 0 ? 1 : 0;
    weight_sel_->value.set(kWeights[std::size_t(weight_)]);
    const int ti = config_int(fitconfig(), "TheoryIndex", 0);
    const auto& list = core_->theory_list();
    // An index out of range, or one pointing at the add entry, is ignored; make_selection rebuilds
    // the table only when the theory changes.
    if (ti >= 0 && std::size_t(ti) < list.size() && list[std::size_t(ti)] != fit::DravikCore::kAddUserTheory) {
        theory_sel_->value.set(list[std::size_t(ti)]);
        if (list[std::size_t(ti)] != core_->selected_th()) make_selection(list[std::size_t(ti)]);
    }
    // An index that does not parse or is out of range leaves the background as it is.
    const int bi = config_int(fitconfig(), "BackgroundIndex", core_->background_index());
    if (bi >= 0 && std::size_t(bi) < fit::DravikCore::backgrounds().size()) core_->set_background(bi);
    // The record's geometry moves the window only when it is new to it (a loaded file, the
    // defaults, a program's change): after Configure the user's size and place stay.
    const auto g = config_text(fitconfig(), "Geometry");
    // std::exchange reads and clears the menu bar's flag in one step, so it moves the window only
    // once.
    const bool given = std::exchange(conf_->geometry_given, false) || g != seen_geometry_;
    seen_geometry_ = g;
    if (given && g && valid_geometry(*g)) interp().call("wm", "geometry", *this, *g);
}

void Dravik::printps(const std::string& fname) {
    // With no file name, opens the print dialog, whose Dravik entry calls back here with the
    // chosen file.
    if (fname.empty()) {
        print::AppPrint(*this, "", true, {{"Dravik", [this](const std::filesystem::path& f) { printps(f.string()); }}},
                        *prnconf_);
        return;
    }
    // chisq_ is empty until a fit succeeds and again after a theory change.
    const std::string text =
        fit::fit_results_text(core_->selected_th(), chisq_, param_win_->table(), fit::quote_scaled(fit_weight_));
    print::write_text_page(tk::Window::root(interp()), *prnconf_, text, "Courier 10", fname);
}

void Dravik::exit() {
    // The result box stays on the graph with the fitted curve.
    destroy();
}

}  // namespace quarvel
