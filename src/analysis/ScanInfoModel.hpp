#pragma once
// What the statistics panel shows: formats, the cache of the values last shown (a field
// is redrawn only when its value changed) and the Delta field.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quarvel {

// The named values of the panel's configure; a field left empty is not given.
struct ScanInfoValues {
    std::optional<bool> reset{};
    std::optional<double> h{}, k{}, l{};
    std::optional<double> peak{}, peakpos{}, fwhm{}, cfwhm{}, com{};
    std::optional<std::string> type{}, source{}, scan{};
    std::optional<double> ymax{}, ymin{}, ymean{}, ystd{};
};

enum class ScanInfoField {
    kind, source, scan, h, k, l, peak, peakpos, fwhm, cfwhm, com, max, min, mean, std, delta
};
inline constexpr int scanInfoFieldCount = 16;

class ScanInfoModel {
public:
    // none (never shown), a number, or a text (the empty text after a reset)
    using Cached = std::variant<std::monostate, double, std::string>;
    using Update = std::pair<ScanInfoField, std::string>;

    // Returns the fields to redraw with their new texts.
    std::vector<Update> configure(const ScanInfoValues& v);

    const Cached& cache(ScanInfoField f) const { return cache_[int(f)]; }
    std::optional<double> hval() const { return number(ScanInfoField::h); }
    std::optional<double> kval() const { return number(ScanInfoField::k); }
    std::optional<double> lval() const { return number(ScanInfoField::l); }
    // The number a field shows; none when it shows nothing or a text.
    std::optional<double> number(ScanInfoField f) const;

    static std::string format(const char* fmt, double v);

private:
    void put(std::vector<Update>& out, ScanInfoField f, const Cached& value, std::string text);

    Cached cache_[scanInfoFieldCount];
};

}  // namespace quarvel
