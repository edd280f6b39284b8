#include "analysis/ScanInfoWidget.hpp"

namespace quarvel {

namespace {
const tk::Options valueLook{{"relief", "ridge"}, {"bd", 1}, {"background", "#ffffff"}};
}

ScanInfoWidget::ScanInfoWidget(const tk::Window& master, const tk::Options& options) : tk::Frame(master, options) {
    using F = ScanInfoField;
    auto sub = [&](int row, int col, int rowspan) -> tk::Window& {
        auto f = std::make_unique<tk::Frame>(window(), tk::Options{{"relief", "groove"}, {"bd", 1}});
        f->grid({{"row", row}, {"column", col}, {"rowspan", rowspan}, {"sticky", "nsew"}});
        parts_.push_back(std::move(f));
        return *parts_.back();
    };
    auto caption = [&](tk::Window& in, const char* text, int row, int col) {
        auto l = std::make_unique<tk::Widget>(in, "label", tk::Options{{"text", text}});
        l->grid({{"row", row}, {"column", col}, {"sticky", "nw"}});
        parts_.push_back(std::move(l));
    };
    auto value = [&](tk::Window& in, F f, int row, int col, const tk::Options& extra = {}) {
        fields_[int(f)] = std::make_unique<tk::Widget>(in, "label", tk::merge(valueLook, extra));
        fields_[int(f)]->grid({{"row", row}, {"column", col}, {"sticky", "nw"}});
    };
    auto weights = [&](tk::Window& in, int columns) {
        for (int c = 0; c < columns; ++c) interp().call("grid", "columnconfigure", in, c, "-weight", 1);
    };

    auto& source = sub(0, 0, 1);
    fields_[int(F::kind)] = std::make_unique<tk::Widget>(source, "label", tk::Options{{"text", "Source :"}});
    fields_[int(F::kind)]->grid({{"row", 0}, {"column", 0}, {"sticky", "nw"}});
    value(source, F::source, 0, 1, {{"wraplength", 80}, {"justify", "left"}});
    caption(source, "Scan : ", 1, 0);
    value(source, F::scan, 1, 1);
    weights(source, 2);

    auto& hkl = sub(1, 0, 1);
    caption(hkl, "H :", 0, 0);
    value(hkl, F::h, 0, 1);
    caption(hkl, "K :", 0, 2);
    value(hkl, F::k, 0, 3);
    caption(hkl, "L :", 0, 4);
    value(hkl, F::l, 0, 5);
    weights(hkl, 6);

    auto& peak = sub(0, 1, 2);
    caption(peak, "Peak : ", 0, 0);
    value(peak, F::peak, 0, 1);
    caption(peak, "at : ", 0, 2);
    value(peak, F::peakpos, 0, 3);
    caption(peak, "Fwhm : ", 1, 0);
    value(peak, F::fwhm, 1, 1);
    caption(peak, "at : ", 1, 2);
    value(peak, F::cfwhm, 1, 3);
    caption(peak, "Com :", 2, 0);
    value(peak, F::com, 2, 1);
    weights(peak, 4);

    auto& stats = sub(0, 2, 3);
    caption(stats, "Mean : ", 0, 0);
    value(stats, F::mean, 0, 1);
    caption(stats, "Max : ", 0, 2);
    value(stats, F::max, 0, 3);
    caption(stats, "STD : ", 1, 0);
    value(stats, F::std, 1, 1);
    caption(stats, "Min : ", 1, 2);
    value(stats, F::min, 1, 3);
    caption(stats, " ", 2, 0);
    caption(stats, "Delta : ", 2, 2);
    value(stats, F::delta, 2, 3);
    weights(stats, 4);

    weights(*this, 3);
}

void ScanInfoWidget::configure(const ScanInfoValues& values, const tk::Options& frameOptions) {
    if (!frameOptions.empty()) tk::Window::configure(frameOptions);
    for (const auto& [f, text] : model_.configure(values)) {
        fields_[int(f)]->configure({{"text", text}});
        ++redraws_;
    }
}

}  // namespace quarvel
