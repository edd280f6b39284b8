#pragma once
// The fit window `Dravik`: a thin view over fit::DravikCore. It shows the theory and weight
// selectors, the parameter table and the fit state; Estimate and Start fit run the core's
// estimation and fit, and the fitted curve goes to the graph in red through the event bus
// (XAddDataEvent, then YNewDataEvent). Fires: XAddDataEvent, YNewDataEvent. Consumes none.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/EventHandler.hpp"
#include "fit/DravikConf.hpp"
#include "fit/DravikCore.hpp"
#include "fit/Parameter.hpp"
#include "print/PrintConfig.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"
#include "widgets/BalloonWidget.hpp"
#include "widgets/Selector.hpp"

namespace quarvel {

// A curve handed to the window.
struct DravikData {
    std::vector<double> xdata, ydata;
    std::optional<std::vector<double>> sigmay{};
    std::optional<double> xmin{}, xmax{};
    std::string source{}, scan{};
    std::string moncounter = "none";
    std::vector<double> mondata{};  // empty: no monitor
    std::string yname{}, xname{};
};

struct DravikOptions {
    EventHandler* eh = nullptr;  // a private bus when none
    std::optional<fit::DravikCore::InitialTheory> user_theory{};
    std::function<void()> dataupdate{};  // called first by Estimate and Start fit
    std::shared_ptr<fit::FitConfig> fitconfig{};  // the built-in defaults when none
    std::optional<std::string> geometry{};
    std::optional<std::string> defaultsfile{};
    BalloonWidget* balloon = nullptr;
    // Shows the result box on the graph beside the fitted curve named first (text), or removes
    // it (none). Given by the main window; the graph keeps the box as long as the curve.
    std::function<void(const std::string&, const std::optional<std::string>&)> resultbox{};
    // Told the fitted curve's name each time a fit has put it on the graph, with the model on
    // a fine grid over the fitted range (x, y); the main window has the graph draw that line
    // for the curve, whose data stay at the fitted points.
    std::function<void(const std::string&, const std::vector<double>&, const std::vector<double>&)> fittedcurve{};
    print::PrintConfig* prnconf = nullptr;  // the main window's; a record of its own when none
    tk::Options options{};
};

class Dravik : public tk::Toplevel {
public:
    Dravik(const tk::Window& master, const DravikData& data, DravikOptions options = {});
    ~Dravik() override;

    // Replaces the data: fit range (default the whole x range), ascending x, y per monitor
    // count; points whose monitor is 0 are left out. Side effects: head line, curve names.
    void pretreat(const DravikData& data);
    // The estimation; its names and rows replace the table. A failure shows an error box and
    // leaves the table as it was.
    void estimate();
    // The fit from the table; results into the table, the red curve to the graph, the
    // reduced chi-square shown. A failure leaves "Fit error : <message>" and nothing else.
    void startfit();
    // The theory selector's command. Side effects: TheoryIndex in the shared record, a new
    // table of one group, the chi-square emptied; "Add User Theory" loads a theory file.
    void make_selection(const std::string& item);
    // The weight selector's command. Side effect: WeightFlag in the shared record.
    void setweight(const std::string& item);
    // With a file name, writes the fit-results page as PostScript there (page settings of the
    // print record); with an empty one, prints that page alone through the composite print.
    void printps(const std::string& fname);
    print::PrintConfig& prnconf() { return *prnconf_; }
    // Takes theory, background, weight, Y factor and geometry from the configuration record.
    void updatefromconfig();
    void exit();

    fit::DravikCore& core() { return *core_; }
    DravikConf& conf() { return *conf_; }
    fit::FitConfig& fitconfig() { return core_->fitconfig(); }
    Parameter& param_win() { return *param_win_; }
    const std::shared_ptr<std::vector<std::string>>& final_theory() const { return final_theory_; }
    EventHandler& eh() { return *eh_; }
    std::string state() const { return state_.get(); }
    std::string chi() const { return chi_.get(); }  // "" until a fit ends
    std::optional<double> chisq() const { return chisq_; }
    // What the core returned for the last fit that ended; none before the first and after a
    // theory change.
    const std::optional<fit::FitOutcome>& last_fit() const { return last_fit_; }
    int weight() const { return weight_; }
    const std::string& xname() const { return xname_; }
    const std::string& yname() const { return yname_; }
    Selector& theory_selector() { return *theory_sel_; }
    Selector& weight_selector() { return *weight_sel_; }
    tk::Window button(const std::string& text) const;  // "Estimate", "Start fit", "Dismiss"
    tk::Window head() const { return *head_; }
    // The Y-scaling entry; a number typed there is stored into Yscaling of the shared record.
    tk::StringVar& yscaling() { return yscaling_; }
    tk::BoolVar& showresult() { return showresult_; }
    // The residuals switch: on, data - fit of the last fit is a curve on the right-hand axis.
    tk::BoolVar& showresiduals() { return showresiduals_; }
    std::string residuals_name() const;
    // Puts the last fit's table in the clipboard as quarvel-cli fit prints it (Edit menu).
    void copy_table();
    // The model of a fit on a fine grid over the fitted range: what the graph draws.
    std::pair<std::vector<double>, std::vector<double>> model_line(const fit::FitOutcome& out);
    // The text of Help > Uncertainties.
    static const char* const kUncertaintyHelp;

    // Picks a theory file for "Add User Theory": "" when cancelled. Tests replace it.
    std::function<std::string()> choosefile;

private:
    void build();
    // A table of FREE rows for `names` (ridged after an estimate) whose records `fill` may set
    // before they are shown. Side effects: the shared name list, every record; the table's
    // widgets are reused when there is one.
    void new_table(const std::vector<std::string>& names, bool ridge,
                   const std::function<void(fit::ParameterTable&)>& fill = {});
    tk::Widget& add(const tk::Window& master, const char* cls, tk::Options o);
    void set_state(const std::string& s);
    // Background rows in group 0, the theory's in group 1.
    void fill_groups(fit::ParameterTable& table) const;
    void show_result();
    // Side effects: the residuals curve fired onto the bus, or removed from it.
    void show_residuals();
    // The geometry with its width raised to the window's requested width, when it names a size.
    std::string wide_enough(const std::string& geometry);

    DravikOptions options_;
    std::unique_ptr<print::PrintConfig> own_prnconf_;
    print::PrintConfig* prnconf_;
    std::unique_ptr<EventHandler> own_eh_;
    EventHandler* eh_;
    std::unique_ptr<BalloonWidget> own_balloon_;
    BalloonWidget* balloon_;
    std::unique_ptr<DravikConf> conf_;
    std::unique_ptr<fit::DravikCore> core_;
    std::shared_ptr<std::vector<std::string>> final_theory_;
    std::unique_ptr<Parameter> param_win_;
    std::unique_ptr<Selector> theory_sel_, weight_sel_;
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
    std::optional<tk::Window> head_;
    tk::StringVar state_, chi_, yscaling_;
    tk::BoolVar showresult_, showresiduals_;
    bool residuals_shown_ = false;
    int fit_weight_ = 0;  // the weight of the last fit
    std::optional<std::string> seen_geometry_;  // the record's Geometry when last looked at
    std::optional<double> chisq_;
    std::optional<fit::FitOutcome> last_fit_;
    int weight_ = 0;
    std::string xname_, yname_, source_, scan_;
    bool has_sigma_ = false;
};

}  // namespace quarvel
