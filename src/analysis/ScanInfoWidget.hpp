#pragma once
// The statistics panel: where the current curve comes from and its statistics. It computes
// nothing; the source pages push values through configure().
#include <array>
#include <memory>

#include "analysis/ScanInfoModel.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class BalloonWidget;

class ScanInfoWidget : public tk::Frame {
public:
    explicit ScanInfoWidget(const tk::Window& master, const tk::Options& options = {});
    ~ScanInfoWidget();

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
    // True while the field is greyed out because the panel has no room to show it whole.
    bool hidden(ScanInfoField f) const { return hidden_[int(f)]; }
    // Runs the check for cut values now (it otherwise runs when idle after a size change).
    void hideCutValues();
    // The pixel size of the panel's face, which follows the panel's width.
    int fontSize() const { return fontSize_; }
    // The value of a field with its full precision ("%.12g"), as its balloon shows it.
    const std::string& fullText(ScanInfoField f) const { return fullText_[int(f)]; }
    // Puts the full-precision value in the clipboard (a click on the value does this).
    void copyValue(ScanInfoField f);

private:
    ScanInfoModel model_;
    std::vector<std::unique_ptr<tk::Widget>> parts_;  // sub-frames and captions
    std::array<std::unique_ptr<tk::Widget>, scanInfoFieldCount> fields_;
    int redraws_ = 0;
    std::array<std::pair<tk::Window*, int>, scanInfoFieldCount> places_{};  // sub-frame and grid column
    std::array<bool, scanInfoFieldCount> hidden_{};
    std::string foreground_;
    std::string checkCommand_;
    std::string checkId_;  // pending idle check
    void scheduleCheck();
    // The face from the panel's width: the largest size, between the smallest and the graph's
    // legend size, at which every column shows whole; nothing when that is the size in use.
    // Side effects: the panel font and the columns' least widths.
    void fitFont();
    // Widths in pixels of a label, a sub-frame column and the panel's content at a face size.
    long labelWidth(const tk::Window& label, int size) const;
    long columnWidth(std::pair<tk::Window*, int> place, int size) const;
    long contentWidth(int size) const;
    int fontSize_ = 0;  // pixels
    std::string measureFont_;
    mutable int measureSize_ = 0;
    std::vector<std::pair<tk::Window*, int>> frames_;  // sub-frame, panel column
    bool shownWhole(const tk::Window& w) const;
    void keepWidth(ScanInfoField f);
    void keepColumn(std::pair<tk::Window*, int> place);
    std::vector<std::pair<tk::Widget*, std::pair<tk::Window*, int>>> captions_;  // label, sub-frame and column
    std::array<std::string, scanInfoFieldCount> fullText_;
    std::unique_ptr<BalloonWidget> balloon_;
};

}  // namespace quarvel
