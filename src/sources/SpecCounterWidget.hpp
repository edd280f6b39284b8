#pragma once
// The "Counters" tab: one row per counter with X, Y and monitor buttons, drawn from the
// selection rules of CounterSelection.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sources/CounterSelection.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class BalloonWidget;

class SpecCounterWidget : public tk::Frame {
public:
    SpecCounterWidget(const tk::Window& master, CounterSelection::Callback xcntcom,
                      CounterSelection::Callback ycntcom, CounterSelection::Callback moncntcom,
                      const tk::Options& options = {});
    ~SpecCounterWidget() override;

    // The text a counter's row shows: labels longer than `labelChars` are cut, with "…", so
    // that a file's long counter names do not widen the source panel; the whole name is in
    // the row's balloon.
    static constexpr std::size_t labelChars = 12;
    static std::string shownLabel(const std::string& label);

    void counters(const std::vector<std::string>& list, const std::vector<std::string>& yselection = {}) {
        model_.counters(list, yselection);
    }
    void select_X_counter(int xcntidx) { model_.select_X_counter(xcntidx); }
    void select_Y_counter(const std::vector<int>& ysel) { model_.select_Y_counter(ysel); }
    CounterSelection& model() { return model_; }

    // One row's buttons, for tests: "x", "y" or "mon".
    tk::Window button(const std::string& label, const std::string& which) const;
    std::string xselec() const { return xselec_.get(); }
    std::string monselec() const { return monselec_.get(); }

private:
    struct Row {
        std::unique_ptr<tk::Widget> name, x, y, mon;
        std::unique_ptr<tk::IntVar> selected;
    };
    void sync();

    CounterSelection model_;
    tk::StringVar xselec_, monselec_;
    std::unique_ptr<tk::Widget> canvas_, scrollbar_, inner_;
    std::vector<std::unique_ptr<tk::Widget>> header_;
    std::unique_ptr<BalloonWidget> balloon_;
    std::map<std::string, Row> rows_;
};

}  // namespace quarvel
