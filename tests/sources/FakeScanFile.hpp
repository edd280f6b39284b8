/*
 * Serves a vector of FakeScan records through the ScanFile interface, addressed by 1-based
 * position. Tests change the file between polls by filling pending or rewritten, and update()
 * applies them. Most data reads go through the private-looking data(pos, bool), so a broken scan
 * fails on labels, columns, line counts and spectra. Its key, command, hkl and header still answer
 * from at().
 */
#pragma once
// An in-memory SPEC file for the toolkit-free tests of the browser and the file page.
#include <optional>
#include <stdexcept>

#include "sources/ScanFile.hpp"

namespace quarvel::testing {

struct FakeScan {
    long number = 1, order = 1;
    std::string command = "ascan th 0 1 4 1";
    std::vector<std::string> labels;
    std::vector<std::vector<double>> columns;   // one per label
    std::vector<std::vector<double>> spectra;   // all points together
    std::array<double, 3> hkl{0, 0, 0};
    bool broken = false;                        // every data access fails
    int brokenColumn = -1;                      // reading this column fails
};

class FakeScanFile : public ScanFile {
public:
    std::vector<FakeScan> scans;
    std::vector<FakeScan> pending;  // appended by the next update()
    std::optional<std::vector<FakeScan>> rewritten;  // replaces every scan at the next update()
    std::string name = "/data/run.spec";
    int updates = 0;

    std::string path() const override { return name; }
    int scanno() override { return int(scans.size()); }
    // Numbers are joined in vector order, duplicates kept; scans 3 and 5 give "3,5".
    std::string list() override {
        std::string s;
        for (auto& sc : scans) s += (s.empty() ? "" : ",") + std::to_string(sc.number);
        return s;
    }
    // rewritten wins over pending; if both are set, pending waits for the following call. The
    // result is 2 for a rewrite, 1 for appended scans, 0 for no change, and updates counts every
    // call either way.
    int update() override {
        ++updates;
        if (rewritten) {
            scans = std::move(*rewritten);
            rewritten.reset();
            return 2;
        }
        if (pending.empty()) return 0;
        scans.insert(scans.end(), pending.begin(), pending.end());
        pending.clear();
        return 1;
    }
    // The key is "number.order", e.g. "12.1", and the first match's 1-based position is returned.
    int select(const std::string& key) override {
        for (std::size_t i = 0; i < scans.size(); ++i)
            if (std::to_string(scans[i].number) + "." + std::to_string(scans[i].order) == key) return int(i) + 1;
        throw ScanFileError("no scan " + key);
    }
    FakeScan& at(int pos) {
        if (pos < 1 || pos > int(scans.size())) throw ScanFileError("bad position");
        return scans[pos - 1];
    }
    // The bool only tells this overload apart from the data(int) override; it is ignored.
    FakeScan& data(int pos, bool) {
        auto& s = at(pos);
        if (s.broken) throw ScanFileError("broken scan");
        return s;
    }
    ScanKey key(int pos) override { return {at(pos).number, at(pos).order}; }
    std::string command(int pos) override { return at(pos).command; }
    std::vector<std::string> labels(int pos) override { return data(pos, true).labels; }
    std::vector<double> column(int pos, int col) override {
        // brokenColumn is checked before the broken flag, and col is 0-based; columns.at throws
        // std::out_of_range past the end.
        if (col == at(pos).brokenColumn) throw ScanFileError("broken column");
        return data(pos, true).columns.at(col);
    }
    std::vector<std::vector<double>> data(int pos) override { return data(pos, true).columns; }
    int lines(int pos) override {
        auto& c = data(pos, true).columns;
        // A scan with no counter columns reports as many lines as it has spectra.
        return c.empty() ? int(at(pos).spectra.size()) : int(c[0].size());
    }
    int nbmca(int pos) override { return int(data(pos, true).spectra.size()); }
    // k is 1-based here, so spectra.at(k - 1).
    std::vector<double> mca(int pos, int k) override { return data(pos, true).spectra.at(k - 1); }
    std::array<double, 3> hkl(int pos) override { return at(pos).hkl; }
    void fileheader_lines(int, const std::function<void(std::string_view)>& sink) override { sink("#F " + name); }
    std::vector<std::string> header(int pos) override { return {"#S " + std::to_string(at(pos).number)}; }
    std::vector<double> motorpos(int) override { return {1, 2}; }
    std::vector<std::string> motors() override { return {"th", "tth"}; }
};

// A counter scan numbered n with columns labels, each holding points values.
inline FakeScan counterScan(long n, std::vector<std::string> labels, int points = 5, long order = 1) {
    FakeScan s;
    s.number = n;
    s.order = order;
    s.labels = labels;
    for (std::size_t c = 0; c < labels.size(); ++c) {
        std::vector<double> col;
        // Each value encodes scan, column and point: scan 3, column 1, point 2 gives 300 + 10 + 2
        // = 312.
        for (int i = 0; i < points; ++i) col.push_back(double(n * 100 + c * 10 + i));
        s.columns.push_back(col);
    }
    return s;
}

}  // namespace quarvel::testing
