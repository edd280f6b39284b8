#pragma once
// The information tab of a shared-memory body: what is known of the array, and the settings the
// body's survey reads (update switch, polling rate, calibration of X). Thin over SpecScanModel;
// it reads the array's environment once, when it is built, and fires no events: the body's page
// reads it through ShmPanel (or cget) and changes what it shows with configure.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/ShmPage.hpp"
#include "sources/SpecScanModel.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class SpecScanWidget : public tk::Frame, public ShmPanel {
public:
    // The scan panel for "SCAN_D" with an environment, the array panel otherwise. Reads the
    // environment's keys (title, nopts, datafile; calibration) through the shared-memory layer.
    SpecScanWidget(const tk::Window& master, std::string spec, std::string shm, std::optional<std::string> shmenv,
                   const tk::Options& options = {});

    // The named values (rules in SpecScanModel), then the frame options. An unknown type shows
    // the box "Type error", "Unknown type of data" (once for each unknown constant).
    void configure(const SpecScanConfig& values, const tk::Options& frameOptions);
    void configure(const SpecScanConfig& values) override { configure(values, {}); }
    using tk::Window::configure;

    // What the survey reads.
    bool online() const override { return model_.online(); }
    long rate() const override { return model_.rate(); }
    bool calibration() const override { return model_.useCalibration(); }
    std::array<double, 3> calibration_coeff() const override { return model_.coefficients(); }
    std::string filename() const override { return model_.shown().filename; }
    // A named value; none for another option. frameOptions() is the frame's own query.
    std::optional<Value> cget(std::string_view option) const { return model_.cget(option); }
    tk::Obj frameOptions() const { return call("configure"); }

    const SpecScanModel& model() const { return model_; }
    // The scan panel of an environment without keys has no widgets.
    bool built() const { return built_; }

    // The widgets, for the body and for tests (null when the panel does not have it).
    const tk::Window* updateSwitch() const { return updateSwitch_; }
    const tk::Window* calibrationSwitch() const { return calibrationSwitch_; }
    const tk::Window* rateEntry() const { return rateEntry_; }
    const tk::Window* coefficientEntry(int i) const { return coeffEntries_.at(std::size_t(i)); }
    // The label showing a value: "current_scan", "state", "row", "col", "nopts", "type",
    // "total_size", "filename".
    const tk::Window* field(std::string_view name) const;

private:
    tk::Widget& add(std::string_view command, const tk::Options& options);
    void bar(int row, const char* title);
    void caption(int row, int column, const char* text);
    tk::Widget& value(int row, std::string_view name, const tk::Options& extra = {});
    tk::Widget& entry(int row, int width, const std::string& text, std::function<bool(const std::string&)> accept);
    tk::Widget& checkbutton(int row, tk::IntVar& var, std::function<void()> onClick);
    void layOut();
    void buildArrayPanel();
    void buildScanPanel();
    void readCalibration();
    void showValues();
    static void setEntryText(const tk::Window& e, const std::string& text);

    SpecScanModel model_;
    bool built_ = false;
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
    std::vector<std::pair<std::string, tk::Widget*>> fields_;
    tk::IntVar online_;
    tk::IntVar useCalibration_;
    tk::Widget* updateSwitch_ = nullptr;
    tk::Widget* calibrationSwitch_ = nullptr;
    tk::Widget* rateEntry_ = nullptr;
    std::array<tk::Widget*, 3> coeffEntries_{};
};

}  // namespace quarvel
