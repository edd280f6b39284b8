#pragma once
// The file source page without widgets: turns the choice of scans and counters into the
// ordered data events of the scan graph, answers what it shows (SourcePage) and finds the data
// of the active curve for the statistics.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sources/CounterSelection.hpp"
#include "sources/ScanFile.hpp"
#include "sources/SourcePage.hpp"
#include "sources/YSelection.hpp"
#include "analysis/ScanInfoModel.hpp"
#include "events/DataEvents.hpp"

namespace quarvel {

// What the statistics panel shows for an active curve of a page of this `type` ("file", "spec").
ScanInfoValues curveInfo(const ActiveCurve& c, const std::string& type);

// The position of `label` among `labels`, or -1 when it is not there.
int labelIndex(const std::vector<std::string>& labels, const std::string& label);

class FilePage : public SourcePage {
public:
    // Receives each data event the page fires, in order; its arrays may be moved on.
    using EventSink = std::function<void(dataevents::AnyDataEvent&&)>;
    using InfoSink = std::function<void(const ScanInfoValues&)>;
    using ErrorSink = std::function<void(const std::string& text)>;  // box titled "Error"

    // The counter list is kept by the page's owner (its widget draws it); the page wires
    // the counter callbacks to itself.
    FilePage(ScanFile& file, CounterSelection& counters, EventSink events, InfoSink info, ErrorSink error);

    // Labels C and spectrum labels M of the scan at 0-based position.
    std::pair<std::vector<std::string>, std::vector<std::string>> file_scan_select_help(int scanno);
    void file_scan_select(int index, int reset = 1);
    void remove_file_scan(int idx);
    void xfile_cntcom(const std::string& name, int index, int select);
    void yfile_cntcom(const std::string& name, int index, int select);
    void monfile_cntcom(const std::string& name, int index, int select);
    std::string file_counter_selection() const;
    void file_redraw(int reset = 1);
    // The file holds no scan any more: every curve of the page off the graph and the
    // statistics panel emptied. Side effects: no scan is in view afterwards.
    void clear_view();
    // What it shows. Reader failures show the page's box with the reader's reason.
    std::string source() const override { return basename(); }
    std::optional<std::string> scan() override;
    CounterChoice choice() const override;
    std::optional<std::vector<std::string>> header() override;
    std::optional<std::vector<double>> motorPositions() override;
    std::optional<std::vector<std::string>> motorNames() override;
    std::optional<std::vector<std::string>> columnNames() override;
    std::optional<std::vector<std::vector<double>>> columns() override;
    std::optional<std::vector<double>> xdata() override;
    std::optional<std::vector<double>> ydata() override;
    std::optional<ActiveCurve> activeCurve(const std::string& name) override;
    // Statistics of the active curve `name` into the statistics panel, when it is one of ours.
    void make_arithmetic(const std::string& name);
    // The page's error box: `message` in the current scan of the file, then the reader's
    // `reason` on a second line when there is one.
    void showerror(const std::string& message = "", const std::string& reason = "");

    const std::string& filename() const { return filename_; }
    std::string basename() const;
    int scanno() const { return scanno_; }
    void setScanno(int s) { scanno_ = s; }
    const std::vector<int>& scan_in_visu() const { return scan_in_visu_; }
    const std::optional<std::pair<int, std::string>>& X_counter_sel() const { return X_counter_sel_; }
    const YSelection& Y_counter_sel() const { return Y_counter_sel_; }
    const std::string& Mon_counter_sel() const { return Mon_counter_sel_; }

private:
    struct Scan;     // what one showing reads of a scan
    struct Showing;  // one showing of a scan: what its steps share
    Scan read(int position);
    std::optional<Scan> currentScan(const char* message);  // none after the error box
    std::vector<double> channels(std::size_t n) const;
    std::vector<double> spectrum(Scan& s, int m);
    // The values at `position` of the counter list (counters, then spectra) of the current scan.
    std::vector<double> valuesAt(int position);
    // `read()`, or none after the page's box `message` with the reader's reason.
    template <class F>
    auto asked(const char* message, F&& read) -> std::optional<decltype(read())>;
    void fire(dataevents::AnyDataEvent e);
    // The steps of file_scan_select, in their order.
    void takeX(Showing& w);
    void takeY(Showing& w);
    std::vector<std::string> wishes(const std::vector<std::string>& F) const;
    void defaultY(Showing& w);
    void sendScanMonitor(Showing& w);
    void channelAxis(Showing& w, std::size_t n);
    void sendY(Showing& w, const std::string& yname, const std::string& xname, std::vector<double> ydata);
    void fireX(const std::string& xname, std::vector<double> data, int reset);
    void switchToFirstLabel(Scan& s);
    void removeAll(const std::string& key);
    // The monitor of every scan in view, as a monitor click sends it. A reader failure throws
    // Stop with `readerFailure` when given; otherwise every failure drops the monitor choice.
    bool sendMonitor(const std::string& label, const char* readerFailure = nullptr);
    void dropY(const Scan& s, bool spectra, bool offGraph = false);  // the spectra, or the counters
    std::string xLabel() const { return X_counter_sel_ ? X_counter_sel_->second : std::string(); }

    ScanFile& file_;
    CounterSelection& counters_;
    EventSink events_;
    InfoSink info_;
    ErrorSink error_;
    std::string filename_;
    int scanno_ = 0;
    std::vector<int> scan_in_visu_;
    std::optional<std::pair<int, std::string>> X_counter_sel_;
    YSelection Y_counter_sel_;  // in the order the user chose the counters
    bool quietY_ = false;  // a Y given up whose curve is already off the graph
    std::string Mon_counter_sel_;
    bool x_sel_made_ = false;
    bool y_sel_made_ = false;
    std::vector<std::string> sentX_;  // X vectors sent during one showing
    struct OnGraph {
        std::vector<std::string> x, y;
    };
    std::map<std::string, OnGraph> onGraph_;  // by scan key: the names this page put on the graph
};

}  // namespace quarvel
