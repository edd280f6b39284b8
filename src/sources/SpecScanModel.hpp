#pragma once
// The shared-memory array panel without widgets: what it shows of an array (size, element type,
// total size; for the scan array the current scan, its state, points and data file) and the
// settings a body's survey reads (update switch, polling rate, calibration of X).
//
// Rules:
// - `configure` replaces a shown value only when it is given, neither zero nor empty, and
//   differs; the total size follows rows x columns x the byte size of the shown type, "?" while
//   the type is unknown.
// - Texts typed by the user are checked by `parseRate` (digits only, a period of at least
//   1 ms) and `parseCoefficient` (a finite number); the environment key `calibration` by
//   `parseCalibration` ("A:B:C").
// - Toolkit-free and without shared-memory access: the widget reads the environment and
//   hands the texts over. Not thread-safe: the GUI thread owns it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/Payload.hpp"

namespace quarvel {

// One element type of the shared-memory library: its constant, the name shown and its size.
struct ElementType {
    int constant;
    const char* name;
    int bytes;
};
// The type of a library constant; none for an unknown one.
std::optional<ElementType> elementType(int constant);

// Rows x columns x bytes of the type; none while the type is unknown.
std::optional<std::int64_t> totalSize(std::int64_t rows, std::int64_t cols, std::optional<int> type);

// A polling period typed by the user: blanks around digits, at least 1 ms. None otherwise.
std::optional<long> parseRate(std::string_view text);
// A calibration coefficient typed by the user: a finite real number. None otherwise.
std::optional<double> parseCoefficient(std::string_view text);

// X' = A + B x + C x^2.
struct Calibration {
    std::array<double, 3> coeff{0.0, 1.0, 0.0};
    bool ok = false;  // all three read from the key: the calibration switch goes on
};
// The environment key `calibration`, "A:B:C". Coefficients are read in order: those before
// the first bad part are kept, the others keep their defaults, and `ok` stays false. More than
// three parts is a bad key as well.
Calibration parseCalibration(std::string_view key);

// The named values of `configure`; a field left empty is not given.
struct SpecScanConfig {
    std::optional<std::string> current_scan{};
    std::optional<std::int64_t> row{}, col{}, nopts{};
    std::optional<int> type{};  // a library constant
    std::optional<std::string> filename{};
    std::optional<std::string> state{};
    std::optional<bool> calibration{};
    std::optional<std::array<double, 3>> calibration_coeff{};
    std::optional<std::int64_t> rate{};
};

class SpecScanModel {
public:
    static constexpr long DEFAULT_RATE = 500;

    // `scan`: the scan panel (the array "SCAN_D" with an environment); else the array panel.
    SpecScanModel(std::string spec, std::string shm, std::optional<std::string> shmenv);

    static bool isScanPanel(const std::string& shm, const std::optional<std::string>& shmenv) {
        return shmenv && shm == "SCAN_D";
    }

    // Applies the rules above. Results: an unknown type constant gives the text of its error
    // box the first time it is given (everything else is applied all the same); none otherwise.
    std::optional<std::string> configure(const SpecScanConfig& c);

    // "online" / "offline" for `online`; the shown values, the state, `calibration` (0/1),
    // `calibration_coeff` (a real array of A, B, C) and `rate`; none for anything else (and
    // for the scan fields on the array panel).
    std::optional<Value> cget(std::string_view option) const;

    // The update switch. Side effects: the state becomes "Off line" or "On line".
    void setOnline(bool on);
    void setUseCalibration(bool on) { use_calibration_ = on; }
    void setRate(long ms) { rate_ = ms; }
    void setCoefficient(int index, double value) { coeff_.at(std::size_t(index)) = value; }

    const std::string& spec() const { return spec_; }
    const std::string& shm() const { return shm_; }
    const std::optional<std::string>& shmenv() const { return shmenv_; }
    bool scanPanel() const { return scan_; }
    bool online() const { return online_; }
    long rate() const { return rate_; }
    bool useCalibration() const { return use_calibration_; }
    const std::array<double, 3>& coefficients() const { return coeff_; }
    const std::string& state() const { return state_; }

    // The texts of the value fields: "" until a value is given; the total size "?" while the
    // type is unknown.
    struct Shown {
        std::string current_scan, row, col, nopts, type, total_size, filename;
    };
    const Shown& shown() const { return shown_; }

    // The file name shown for SPEC's `datafile` key: "None" for none or /dev/null.
    static std::string fileShown(const std::string& datafile);

private:
    std::string spec_, shm_;
    std::optional<std::string> shmenv_;
    bool scan_ = false;
    bool online_ = true;
    long rate_ = DEFAULT_RATE;
    bool use_calibration_ = false;
    std::array<double, 3> coeff_{0.0, 1.0, 0.0};
    std::string state_;
    std::int64_t row_ = 0, col_ = 0, nopts_ = 0;
    std::optional<int> type_;
    std::optional<int> unknownType_;  // the last unknown constant reported
    std::string current_scan_, filename_;
    Shown shown_;
};

}  // namespace quarvel
