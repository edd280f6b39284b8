#pragma once
// The statistics panel: where the current curve comes from and its statistics. It computes
// nothing; the source pages push values through configure().
#include <array>
#include <memory>

#include "analysis/ScanInfoModel.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class ScanInfoWidget : public tk::Frame {
public:
    explicit ScanInfoWidget(const tk::Window& master, const tk::Options& options = {});

    // The named values (and ordinary frame options, passed to the frame).
    void configure(const ScanInfoValues& values, const tk::Options& frameOptions = {});
    using tk::Window::configure;

    std::optional<double> hval() const { return model_.hval(); }
    std::optional<double> kval() const { return model_.kval(); }
    std::optional<double> lval() const { return model_.lval(); }
    const ScanInfoModel& model() const { return model_; }
    // The label that shows a field (the kind label for ScanInfoField::kind).
    const tk::Window& field(ScanInfoField f) const { return *fields_[int(f)]; }
    int redraws() const { return redraws_; }

private:
    ScanInfoModel model_;
    std::vector<std::unique_ptr<tk::Widget>> parts_;  // sub-frames and captions
    std::array<std::unique_ptr<tk::Widget>, scanInfoFieldCount> fields_;
    int redraws_ = 0;
};

}  // namespace quarvel
