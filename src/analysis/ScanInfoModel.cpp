/*
 * Keeps a per-field cache of the last value shown and turns a ScanInfoValues into (field, text)
 * updates for changed fields only. configure either clears a fixed set of fields or formats each
 * supplied value, and number reads a cached double back.
 */
#include "analysis/ScanInfoModel.hpp"

#include <cstdio>

namespace quarvel {

std::string ScanInfoModel::format(const char* fmt, double v) {
    char buf[64];
    // Text longer than 63 characters is cut off by snprintf.
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::optional<double> ScanInfoModel::number(ScanInfoField f) const {
    // Gives nullopt whenever the field holds a string, such as after a reset or a cleared delta.
    if (auto* d = std::get_if<double>(&cache_[int(f)])) return *d;
    return std::nullopt;
}

void ScanInfoModel::put(std::vector<Update>& out, ScanInfoField f, const Cached& value, std::string text) {
    // An unchanged value emits no update, so calling configure twice with the same values returns
    // an empty list the second time.
    if (cache_[int(f)] == value) return;
    cache_[int(f)] = value;
    out.emplace_back(f, std::move(text));
}

std::vector<ScanInfoModel::Update> ScanInfoModel::configure(const ScanInfoValues& v) {
    using F = ScanInfoField;
    std::vector<Update> out;
    // A reset ignores every other value in v and emits an empty text for each listed field even if
    // it was already empty. kind is not listed and keeps its value.
    if (v.reset.value_or(false)) {
        for (F f : {F::h, F::k, F::l, F::peak, F::peakpos, F::com, F::fwhm, F::cfwhm, F::source, F::scan,
                    F::max, F::min, F::mean, F::std, F::delta}) {
            cache_[int(f)] = std::string();
            out.emplace_back(f, std::string());
        }
        return out;
    }
    auto num = [&](F f, const std::optional<double>& x, const char* fmt) {
        if (x) put(out, f, *x, format(fmt, *x));
    };
    num(F::h, v.h, "%.4f");
    num(F::k, v.k, "%.4f");
    num(F::l, v.l, "%.4f");
    num(F::peak, v.peak, "%.4g");
    num(F::peakpos, v.peakpos, "%.4g");
    num(F::fwhm, v.fwhm, "%.4g");
    num(F::cfwhm, v.cfwhm, "%.4g");
    num(F::com, v.com, "%.4g");
    num(F::max, v.ymax, "%.4g");
    num(F::min, v.ymin, "%.4g");
    num(F::mean, v.ymean, "%.4g");
    num(F::std, v.ystd, "%.4g");
    if (v.source) put(out, F::source, *v.source, *v.source);
    if (v.scan) put(out, F::scan, *v.scan, *v.scan);
    // Caches the raw type but shows a label. Any type other than "file" shows "Spec : ".
    if (v.type) put(out, F::kind, *v.type, *v.type == "file" ? "File : " : "Spec : ");
    // Uses only this call's values: ymax 5 and ymin 2 give "3". If either is missing, delta is
    // cleared even when max and min are cached.
    if (v.ymax && v.ymin) {
        double d = *v.ymax - *v.ymin;
        put(out, F::delta, d, format("%.4g", d));
    } else {
        put(out, F::delta, std::string(), std::string());
    }
    return out;
}

}  // namespace quarvel
