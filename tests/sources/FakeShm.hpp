/*
 * Keeps every version's arrays in specs and plays both sides of the shared memory. scanArray,
 * setenv, setRow, startScan and point publish as SPEC would, each raising the touched array's
 * counter. The overrides answer the reader, and isupdated compares that counter with the mark left
 * by updatedone. Lookups through get() add to calls, and getdatarows adds to rowsRead, so tests
 * can check how much a page read. FakeShmInstalled puts the fake in place for one scope, and
 * RecordingPanel keeps what a page tells its panel.
 */
#pragma once
// An in-memory stand-in for the shared-memory library behind spswrap, counting what a page
// reads: versions with arrays, environments, write counters and the "seen" marks of one reader.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sources/ShmPage.hpp"
#include "sources/spswrap.hpp"

namespace quarvel::testing {

class FakeShm : public spswrap::Library {
public:
    struct Array {
        long rows = 0, cols = 0;
        int type = spswrap::DOUBLE;
        std::vector<double> values;  // row-major
        std::map<std::string, std::string> env;
        bool isEnv = false;
        long counter = 0;
    };
    std::map<std::string, std::map<std::string, Array>> specs;  // version -> array -> contents
    std::map<std::string, long> seen;                             // "spec/array" -> counter seen
    long calls = 0;      // every call that reads or marks an array or an environment
    long rowsRead = 0;   // rows copied out of data arrays

    // SPEC's scan array and its environment, as a SPEC version publishes them.
    void scanArray(const std::string& spec, long rows, const std::vector<std::string>& labels) {
        // Creates or reuses SCAN_D, zeroed to rows x labels, and fills the environment with empty
        // placeholders. A label with a space is braced: {"x", "I 0"} gives "x {I 0}". Counters
        // rise rather than reset, so any earlier seen mark turns stale.
        Array& a = specs[spec]["SCAN_D"];
        a.rows = rows;
        a.cols = long(labels.size());
        a.values.assign(std::size_t(rows * a.cols), 0.0);
        Array& e = specs[spec]["SCAN_D_ENV"];
        e.isEnv = true;
        std::string titles;
        for (const auto& l : labels) titles += (titles.empty() ? "" : " ") + (l.find(' ') != std::string::npos ? "{" + l + "}" : l);
        e.env = {{"title", ""}, {"nopts", ""}, {"axistitles", titles}, {"plotlist", ""}, {"xbeg", ""},
                 {"xend", ""}, {"scantype", "0"}, {"datafile", "/dev/null"}, {"aborted", "0"}};
        ++a.counter;
        ++e.counter;
    }
    void setenv(const std::string& spec, const std::map<std::string, std::string>& keys,
                const std::string& env = "SCAN_D_ENV") {
        // Unknown versions or environments throw std::out_of_range from map::at. All keys are
        // merged under one counter step.
        Array& e = specs.at(spec).at(env);
        for (const auto& [k, v] : keys) e.env[k] = v;
        ++e.counter;
    }
    void setRow(const std::string& spec, long row, const std::vector<double>& values, const std::string& array = "SCAN_D") {
        Array& a = specs.at(spec).at(array);
        // Extra values are dropped, and with too few the rest of the row keeps its old contents.
        for (long c = 0; c < a.cols && c < long(values.size()); ++c) a.values[std::size_t(row * a.cols + c)] = values[std::size_t(c)];
        ++a.counter;
    }
    // A new scan, as SPEC starts one: its description, then its first point with the title.
    void startScan(const std::string& spec, const std::string& title, double xbeg, double xend,
                   const std::string& plotlist, const std::vector<double>& first) {
        // The environment gets two counter steps and SCAN_D one, with the title arriving last, so
        // a reader polling in between sees the partial states.
        setenv(spec, {{"xbeg", shortestText(xbeg)}, {"xend", shortestText(xend)}, {"plotlist", plotlist}, {"aborted", "0"}});
        setRow(spec, 0, first);
        setenv(spec, {{"title", title}, {"nopts", "0"}});
    }
    // Point k, then the count that announces it.
    void point(const std::string& spec, long k, const std::vector<double>& values) {
        // The row is written before nopts, so a reader that sees nopts = k finds row k already in
        // place.
        setRow(spec, k, values);
        setenv(spec, {{"nopts", std::to_string(k)}});
    }

    std::vector<std::string> getspeclist() override {
        std::vector<std::string> out;
        for (const auto& [name, arrays] : specs) out.push_back(name);
        return out;
    }
    std::vector<std::string> getarraylist(const std::string& spec) override {
        std::vector<std::string> out;
        for (const auto& [name, a] : at(spec)) out.push_back(name);
        return out;
    }
    sps::ArrayInfo getarrayinfo(const std::string& spec, const std::string& array) override {
        const Array& a = get(spec, array);
        // Environments report CHAR with flag 2, data arrays their own type with flag 1.
        return sps::ArrayInfo{std::uint32_t(a.rows), std::uint32_t(a.cols), a.isEnv ? spswrap::CHAR : a.type, a.isEnv ? 2u : 1u};
    }
    spswrap::Matrix getdata(const std::string& spec, const std::string& array) override {
        return getdatarows(spec, array, 0, get(spec, array).rows);
    }
    spswrap::Matrix getdatarows(const std::string& spec, const std::string& array, long first, long count) override {
        const Array& a = get(spec, array);
        // first and count are clipped to the array: with 10 rows, first 8 and count 5 give n = 2.
        // Non-floating types are returned as int64, converting each stored double.
        first = std::min(first, a.rows);
        const long n = std::min(count, a.rows - first);
        rowsRead += n;
        std::vector<double> v(a.values.begin() + first * a.cols, a.values.begin() + (first + n) * a.cols);
        if (a.type == spswrap::DOUBLE || a.type == spswrap::FLOAT) return {std::size_t(n), std::size_t(a.cols), spswrap::Values(v)};
        return {std::size_t(n), std::size_t(a.cols), spswrap::Values(std::vector<std::int64_t>(v.begin(), v.end()))};
    }
    spswrap::Values getdatacol(const std::string& spec, const std::string& array, long col) override {
        // These read the whole array through getdata, so rowsRead grows by every row even though
        // one column or row is returned.
        return getdata(spec, array).col(std::size_t(col));
    }
    spswrap::Values getdatarow(const std::string& spec, const std::string& array, long row) override {
        return getdata(spec, array).row(std::size_t(row));
    }
    bool isupdated(const std::string& spec, const std::string& array) override {
        const Array& a = get(spec, array);
        auto it = seen.find(spec + "/" + array);
        // True when never marked or when the counter moved: marked at 1, a later point raises it
        // to 2.
        return it == seen.end() || it->second != a.counter;
    }
    void updatedone(const std::string& spec, const std::string& array) override {
        seen[spec + "/" + array] = get(spec, array).counter;
    }
    std::string getenv(const std::string& spec, const std::string& env, const std::string& key) override {
        const Array& e = get(spec, env);
        auto it = e.env.find(key);
        // A missing key throws sps::error, unlike setenv, which adds keys.
        if (it == e.env.end()) throw sps::error("no key " + key);
        return it->second;
    }
    std::vector<std::string> getkeylist(const std::string& spec, const std::string& env) override {
        std::vector<std::string> out;
        for (const auto& [k, v] : get(spec, env).env) out.push_back(k);
        return out;
    }

private:
    // Not counted in calls, so getspeclist and getarraylist leave calls unchanged.
    std::map<std::string, Array>& at(const std::string& spec) {
        auto it = specs.find(spec);
        if (it == specs.end()) throw sps::error("SPEC version " + spec + " is not running");
        return it->second;
    }
    const Array& get(const std::string& spec, const std::string& array) {
        // Counted before the lookup, so failing lookups count too.
        ++calls;
        auto& arrays = at(spec);
        auto it = arrays.find(array);
        if (it == arrays.end()) throw sps::error("no array " + array);
        return it->second;
    }
};

// The library in place for the life of one test.
struct FakeShmInstalled {
    std::shared_ptr<FakeShm> shm = std::make_shared<FakeShm>();
    std::shared_ptr<spswrap::Library> previous;
    // install returns the library it replaces, which the destructor puts back; nested instances
    // unwind in reverse.
    FakeShmInstalled() { previous = spswrap::install(shm); }
    ~FakeShmInstalled() { spswrap::install(previous); }
};

// The information panel as a record of what it was told.
struct RecordingPanel : ShmPanel {
    bool on = true;
    // These fields are what the page reads back from the panel, settable by each test.
    long period = SpecScanModel::DEFAULT_RATE;
    bool calib = false;
    std::array<double, 3> coeff{0, 1, 0};
    SpecScanConfig shown;
    std::vector<std::string> states;

    bool online() const override { return on; }
    long rate() const override { return period; }
    bool calibration() const override { return calib; }
    std::array<double, 3> calibration_coeff() const override { return coeff; }
    std::string filename() const override { return shown.filename.value_or(""); }
    void configure(const SpecScanConfig& v) override {
        // Only fields set in v overwrite, so shown accumulates across calls, while states keeps
        // every state in the order given.
        auto take = [](auto& to, const auto& from) {
            if (from) to = from;
        };
        take(shown.current_scan, v.current_scan);
        take(shown.row, v.row);
        take(shown.col, v.col);
        take(shown.nopts, v.nopts);
        take(shown.type, v.type);
        take(shown.filename, v.filename);
        if (v.state) {
            shown.state = v.state;
            states.push_back(*v.state);
        }
    }
};

}  // namespace quarvel::testing
