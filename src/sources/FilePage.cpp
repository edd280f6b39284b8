#include "sources/FilePage.hpp"

#include "base/Overloaded.hpp"

#include <algorithm>
#include <filesystem>
#include <span>

#include "analysis/SpecArithmetic.hpp"
#include "base/Output.hpp"
#include "base/UserError.hpp"

namespace quarvel {

namespace de = dataevents;

namespace {
// A reader failure inside one user action: the page's error box with this text, and the
// reader's reason when it gave one, ends it.
struct Stop {
    std::string message;
    std::string reason{};
};

template <class F>
auto guarded(const char* message, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ScanFileError& e) {
        throw Stop{message, e.what()};
    }
}
}  // namespace

int labelIndex(const std::vector<std::string>& labels, const std::string& label) {
    auto it = std::find(labels.begin(), labels.end(), label);
    return it == labels.end() ? -1 : int(it - labels.begin());
}

struct FilePage::Scan {
    int pos = 0;
    ScanKey key;
    std::string k;
    std::vector<std::string> C, M;
    int K = 0;  // spectra per point
    int nC() const { return int(C.size()); }
    // What a scan with spectra shows by default: every spectrum of its first point, as
    // (position in the counter list, label); spectrum(s, position - nC()) reads each.
    std::vector<YSelection::Entry> firstPointSpectra() const {
        std::vector<YSelection::Entry> out;
        for (int i = 1; i <= K; ++i) out.emplace_back(nC() + i, "p1mca" + std::to_string(i));
        return out;
    }
};

struct FilePage::Showing {
    Scan s;
    int r = 1;                   // 1: a new view; 0: the scan joins the view
    std::vector<std::string> F;  // counters, then spectra
    std::string xname;           // the X of the curve sent last
    std::string scanX;           // what this scan's counters are drawn over
    bool counterX = false;       // scanX is one of its counters
    bool counted = false;        // a counter the user chose went out as Y
    std::vector<std::string> sentY;
};

FilePage::FilePage(ScanFile& file, CounterSelection& counters, EventSink events, InfoSink info, ErrorSink error)
    : file_(file), counters_(counters), events_(std::move(events)), info_(std::move(info)),
      error_(std::move(error)), filename_(file.path()) {}

std::string FilePage::basename() const { return std::filesystem::path(filename_).filename().string(); }

void FilePage::showerror(const std::string& message, const std::string& reason) {
    std::string scan = "???";
    try {
        scan = "scan " + std::to_string(file_.key(scanno_ + 1).number);
    } catch (const ScanFileError&) {
        // The box still names the file; the reason below says what went wrong.
    }
    std::string source = filename_.empty() ? "???" : filename_;
    if (error_) error_(withReason("Error :\n" + message + " in " + scan + " of " + source, reason));
}

FilePage::Scan FilePage::read(int position) {
    Scan s;
    s.pos = position;
    s.key = file_.key(position);
    s.k = s.key.text();
    s.C = file_.labels(position);
    try {
        int S = file_.nbmca(position);
        int P = file_.lines(position);
        if (P == 0) P = 1;
        if (S > 0) {
            s.K = S / P;
            s.M.push_back("Channel");
            for (int j = 1; j <= P; ++j)
                for (int i = 1; i <= s.K; ++i) s.M.push_back("p" + std::to_string(j) + "mca" + std::to_string(i));
        }
    } catch (const ScanFileError&) {
        // Spectra that cannot be read leave the scan's counters to show.
        s.M.clear();
        s.K = 0;
    }
    return s;
}

std::optional<FilePage::Scan> FilePage::currentScan(const char* message) {
    try {
        return read(scanno_ + 1);
    } catch (const ScanFileError& e) {
        showerror(message, e.what());
        return std::nullopt;
    }
}

std::pair<std::vector<std::string>, std::vector<std::string>> FilePage::file_scan_select_help(int scanno) {
    Scan s = read(scanno + 1);
    return {s.C, s.M};
}

std::vector<double> FilePage::channels(std::size_t n) const {
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = double(i);
    return c;
}

std::vector<double> FilePage::spectrum(Scan& s, int m) {
    if (m == 0) return channels(file_.mca(s.pos, 1).size());
    return file_.mca(s.pos, m);
}

namespace {
std::string keyOf(const std::string& name) {
    auto at = name.rfind(' ');
    return at == std::string::npos ? std::string() : name.substr(at + 1);
}
}  // namespace

void FilePage::fire(de::AnyDataEvent e) {
    // What each scan has on the graph, so taking a scan out of view removes exactly that.
    auto note = [&](std::vector<std::string>& list, const std::string& name, bool add) {
        std::erase(list, name);
        if (add) list.push_back(name);
    };
    std::visit(Overloaded{[&](const de::ResetEvent&) { onGraph_.clear(); },
                          [&](const de::XNewDataEvent& x) { note(onGraph_[keyOf(x.xname)].x, x.xname, true); },
                          [&](const de::XAddDataEvent& x) { note(onGraph_[keyOf(x.xname)].x, x.xname, true); },
                          [&](const de::XRemoveDataEvent& x) { note(onGraph_[keyOf(x.xname)].x, x.xname, false); },
                          [&](const de::YNewDataEvent& y) { note(onGraph_[keyOf(y.yname)].y, y.yname, true); },
                          [&](const de::YRemoveDataEvent& y) { note(onGraph_[keyOf(y.yname)].y, y.yname, false); },
                          [](const auto&) {}},
               e);
    if (events_) events_(std::move(e));
}

void FilePage::fireX(const std::string& xname, std::vector<double> data, int reset) {
    if (reset) {
        fire(de::XLabelDataEvent{xname});
        fire(de::XNewDataEvent{xname, std::move(data)});
    } else {
        fire(de::XAddDataEvent{xname, std::move(data)});
    }
    sentX_.push_back(xname);
}

void FilePage::removeAll(const std::string& k) {
    fire(de::XRemoveDataEvent{xLabel() + " " + k});
    for (const auto& [pos, label] : Y_counter_sel_) fire(de::YRemoveDataEvent{label + " " + k});
    fire(de::MonRemoveDataEvent{});
}

// Side effects: the counter list's X follows, so that a later click on the X it showed is a
// choice, not the giving up of an X that is no longer drawn.
void FilePage::switchToFirstLabel(Scan& s) {
    removeAll(s.k);
    X_counter_sel_ = std::pair(0, s.C.front());
    counters_.select_X_counter(0);
    auto data = guarded("getting file x data", [&] { return file_.column(s.pos, 0); });
    fireX(s.C.front() + " " + s.k, std::move(data), 1);
}

void FilePage::file_scan_select(int p, int r) {
    Showing w;
    w.r = r;
    try {
        w.s = read(p);
    } catch (const ScanFileError& e) {
        showerror("getting info in file", e.what());
        return;
    }
    Scan& s = w.s;
    std::array<double, 3> hkl{0, 0, 0};
    try {
        hkl = file_.hkl(p);
    } catch (const ScanFileError&) {
        // A scan without H, K, L shows zeros.
    }
    w.F = s.C;
    w.F.insert(w.F.end(), s.M.begin(), s.M.end());
    if (w.F.empty()) return;
    sentX_.clear();

    if (r) {
        fire(de::ResetEvent{});
        counters_.counters(w.F, wishes(w.F));
        if (counters_.cntdefault() && s.K > 0) {
            // The counter list's default Y is its last label, here the last spectrum; the
            // default of a scan with spectra is every spectrum of the first point instead.
            std::vector<int> firstPoint;
            for (const auto& e : s.firstPointSpectra()) firstPoint.push_back(e.first);
            counters_.select_Y_counter(firstPoint);
        }
        if (info_) info_({.h = hkl[0], .k = hkl[1], .l = hkl[2], .type = "file", .source = filename_, .scan = s.k});
        scanno_ = p - 1;
        scan_in_visu_ = {p};
        // The Y selection is rebuilt for this scan, so positions of an earlier scan never
        // point into this one; it is filled before each curve goes out, as the graph asks for
        // the statistics of its first curve at once.
        Y_counter_sel_.clear();
    } else if (std::find(scan_in_visu_.begin(), scan_in_visu_.end(), p) == scan_in_visu_.end()) {
        scan_in_visu_.push_back(p);
    }

    try {
        takeX(w);
        takeY(w);
        if (!w.counted && r) defaultY(w);
        sendScanMonitor(w);
    } catch (const Stop& e) {
        showerror(e.message, e.reason);
    }
}

// Spectra are always drawn over the channel axis of their scan; it becomes X when it is not on
// the graph yet, so no curve refers to an X vector the graph does not hold.
void FilePage::channelAxis(Showing& w, std::size_t n) {
    std::string xn = "Channel " + w.s.k;
    if (std::find(sentX_.begin(), sentX_.end(), xn) != sentX_.end()) return;
    if (w.r) {
        X_counter_sel_ = std::pair(w.s.nC(), std::string("Channel"));
        counters_.select_X_counter(w.s.nC());
    }
    fireX(xn, channels(n), w.r);
}

// A curve goes out once per showing, however many wishes name it.
void FilePage::sendY(Showing& w, const std::string& yname, const std::string& xname, std::vector<double> ydata) {
    std::string id = yname + "\n" + xname;
    if (std::find(w.sentY.begin(), w.sentY.end(), id) != w.sentY.end()) return;
    w.sentY.push_back(id);
    fire(de::YNewDataEvent{.yname = yname, .xname = xname, .ydata = std::move(ydata)});
}

// X. A scan added to the view (reset 0) follows the X of the view, whoever chose it: its own
// spectra over channel numbers would squash the counters of the view, and a counter X of its
// own must not take the view's X title away.
void FilePage::takeX(Showing& w) {
    Scan& s = w.s;
    const int p = s.pos, nC = s.nC();
    auto useX = [&](int position, const std::string& label, std::vector<double> data) {
        if (w.r) X_counter_sel_ = std::pair(position, label);
        w.xname = label + " " + s.k;
        fireX(w.xname, std::move(data), w.r);
    };
    if (x_sel_made_ || (!w.r && X_counter_sel_)) {
        if (!X_counter_sel_) {
            w.xname = "none";
        } else if (int i = labelIndex(s.C, xLabel()); i >= 0) {
            useX(i, xLabel(), guarded("getting file x data", [&] { return file_.column(p, i); }));
        } else if (int m = labelIndex(s.M, xLabel()); m >= 0) {
            useX(nC + m, xLabel(), guarded("2 getting file mca data", [&] { return spectrum(s, m); }));
        } else if (!s.C.empty()) {
            useX(0, s.C.front(), guarded("getting file x data", [&] { return file_.column(p, 0); }));
        } else {
            useX(nC, "Channel", guarded("2 getting file mca data", [&] { return spectrum(s, 0); }));
        }
    } else if (s.M.empty()) {
        useX(0, s.C.front(), guarded("getting file x data", [&] { return file_.column(p, 0); }));
    } else {
        // One channel axis for all default spectra (not one per spectrum): each spectrum then
        // gets a look of its own.
        if (w.r) counters_.select_X_counter(nC);
        useX(nC, "Channel", guarded("2 getting file mca data", [&] { return spectrum(s, 0); }));
        std::vector<std::string> spectra;
        for (const auto& [position, label] : s.firstPointSpectra()) {
            const int m = position - s.nC();  // clang 14 cannot capture a structured binding
            auto ydata = guarded("2 getting file mca data", [&] { return spectrum(s, m); });
            if (w.r) Y_counter_sel_.set(position, label);
            sendY(w, label + " " + s.k, w.xname, std::move(ydata));
            spectra.push_back(label);
        }
        // Added to the user's Y choices; without any, the list already shows these spectra
        // (and giving it the list again would bring its default rule back).
        if (w.r && !counters_.cntdefault()) counters_.counters(w.F, spectra);
    }
    w.scanX = w.xname;
    w.counterX = w.scanX != "none" && labelIndex(s.C, w.scanX.substr(0, w.scanX.size() - s.k.size() - 1)) >= 0;
}

// The Y wishes of the counter list that `F` holds, oldest first.
std::vector<std::string> FilePage::wishes(const std::vector<std::string>& F) const {
    std::vector<std::string> out;
    for (const auto& l : counters_.ywishes())
        if (labelIndex(F, l) >= 0) out.push_back(l);
    return out;
}

// The user's Y wishes in the order they were made, each over the X it can be drawn against.
// That order is the order of the Y selection, and a wish drawn later may change the X (a
// spectrum over a counter X) as the click that made it did.
void FilePage::takeY(Showing& w) {
    Scan& s = w.s;
    const std::string& k = s.k;
    const int p = s.pos, nC = s.nC();
    for (const auto& wish : wishes(w.F)) {
        if (int i = labelIndex(s.C, wish); i >= 0) {
            if (!w.r && !w.counterX && w.scanX != "none") continue;  // a counter has no place over channels
            w.counted = true;
            auto ydata = guarded("getting file counter data", [&] { return file_.column(p, i); });
            if (!w.r) {
                w.xname = w.scanX;
            } else if (X_counter_sel_ && labelIndex(s.C, xLabel()) < 0) {
                switchToFirstLabel(s);
                w.xname = s.C.front() + " " + k;
            } else if (X_counter_sel_) {
                w.xname = xLabel() + " " + k;
            } else {
                w.xname = "none";
            }
            if (w.r) Y_counter_sel_.set(i, wish);
            sendY(w, wish + " " + k, w.xname, std::move(ydata));
        } else {
            if (!w.r && w.counterX) continue;  // nor a spectrum over a counter of the view
            int m = labelIndex(s.M, wish);
            auto ydata = guarded("3 getting file mca data", [&] { return spectrum(s, m); });
            if (X_counter_sel_ && labelIndex(s.C, xLabel()) >= 0) {
                removeAll(k);
                X_counter_sel_ = std::pair(nC, std::string("Channel"));
                if (w.r) counters_.select_X_counter(nC);
                fireX("Channel " + k, channels(ydata.size()), w.r);
            } else {
                channelAxis(w, ydata.size());
            }
            w.xname = "Channel " + k;
            if (w.r) Y_counter_sel_.set(nC + m, wish);
            sendY(w, wish + " " + k, w.xname, std::move(ydata));
        }
    }
}

// Without a Y wish among the counters of a new view: the last counter, or every spectrum of
// the first point.
void FilePage::defaultY(Showing& w) {
    Scan& s = w.s;
    const std::string& k = s.k;
    const int p = s.pos, nC = s.nC();
    if (!s.C.empty() && s.M.empty()) {
        Y_counter_sel_.set(nC - 1, s.C.back());
        sendY(w, s.C.back() + " " + k, w.xname, guarded("getting file data", [&] { return file_.column(p, nC - 1); }));
    } else if (!s.M.empty()) {
        counters_.select_X_counter(nC);
        for (const auto& [position, label] : s.firstPointSpectra()) {
            const int m = position - s.nC();  // clang 14 cannot capture a structured binding
            auto ydata = guarded("4 getting file mca data", [&] { return spectrum(s, m); });
            channelAxis(w, ydata.size());
            Y_counter_sel_.set(position, label);
            sendY(w, label + " " + k, "Channel " + k, std::move(ydata));
        }
    } else {
        throw Stop{"getting file data"};
    }
}

// The chosen monitor when this scan has it; otherwise no monitor (a new view forgets it).
void FilePage::sendScanMonitor(Showing& w) {
    if (!Mon_counter_sel_.empty() && labelIndex(w.s.C, Mon_counter_sel_) >= 0) {
        sendMonitor(Mon_counter_sel_, "getting file monitor data");
    } else {
        if (w.r) Mon_counter_sel_.clear();
        fire(de::MonRemoveDataEvent{});
    }
}

bool FilePage::sendMonitor(const std::string& label, const char* readerFailure) {
    de::MonNewDataEvent e;
    auto drop = [&](const char* message, const std::string& reason = {}) {
        showerror(message, reason);
        Mon_counter_sel_.clear();
        fire(de::MonRemoveDataEvent{});
        return false;
    };
    auto readerDrop = [&](const ScanFileError& failure) {
        if (readerFailure) throw Stop{readerFailure, failure.what()};
        return drop("getting monitor file data", failure.what());
    };
    for (int p : scan_in_visu_) {
        Scan s;
        try {
            s = read(p);
        } catch (const ScanFileError& failure) {
            return readerDrop(failure);
        }
        if (int i = labelIndex(s.C, label); i >= 0) {
            try {
                e.mondata.push_back(file_.column(p, i));
            } catch (const ScanFileError& failure) {
                return readerDrop(failure);
            }
            e.monname.push_back(label + " " + s.k);
        } else if (labelIndex(s.M, label) >= 0) {
            return drop("MCAs cannot act as monitor");
        } else {
            return drop("getting monitor file data");
        }
    }
    Mon_counter_sel_ = label;
    fire(std::move(e));
    return true;
}

void FilePage::remove_file_scan(int idx) {
    std::erase(scan_in_visu_, idx);
    std::string k;
    try {
        k = file_.key(idx).text();
    } catch (const ScanFileError& e) {
        showerror("getting file infos", e.what());
        return;
    }
    // The graph refusing to remove what it no longer holds is no failure of the user's.
    auto tryFire = [&](de::AnyDataEvent e) {
        try {
            fire(std::move(e));
        } catch (const std::runtime_error&) {
            say("SPSSelect: Error removing data, do not care");
        }
    };
    // Exactly what this scan put on the graph: an added scan may have been drawn over another
    // X, or with curves that are not in the Y selection of the current scan.
    const OnGraph shown = onGraph_[k];
    for (const auto& x : shown.x) tryFire(de::XRemoveDataEvent{x});
    std::vector<std::string> ys;
    for (const auto& [pos, label] : Y_counter_sel_)
        if (labelIndex(ys, label + " " + k) < 0) ys.push_back(label + " " + k);
    for (const auto& y : shown.y)
        if (labelIndex(ys, y) < 0) ys.push_back(y);
    for (const auto& y : ys) tryFire(de::YRemoveDataEvent{y});
    tryFire(de::MonRemoveDataEvent{});
}

void FilePage::xfile_cntcom(const std::string& name, int index, int select) {
    x_sel_made_ = true;
    auto current = currentScan("getting file data");
    if (!current) return;
    Scan& s = *current;
    if (!select) {
        X_counter_sel_.reset();
        fire(de::XRemoveDataEvent{name + " " + s.k});
        return;
    }
    try {
        std::vector<double> data;
        if (index >= 0 && index < s.nC() && s.C[index] == name) {
            data = guarded("getting file data", [&] { return file_.column(s.pos, index); });
        } else if (int m = labelIndex(s.M, name); m >= 0) {
            data = guarded("1 getting file mca data", [&] { return spectrum(s, m); });
        } else {
            throw Stop{"getting file data"};
        }
        const bool counter = index >= 0 && index < s.nC() && s.C[index] == name;
        dropY(s, counter);  // the curves of the other axis cannot be drawn over this X
        X_counter_sel_ = std::pair(index, name);
        fireX(name + " " + s.k, std::move(data), 1);
        if (counter && Y_counter_sel_.empty()) {
            // The spectra were the only curves: the counters' default Y takes their place.
            const int last = s.nC() - 1;
            auto ydata = guarded("getting file data", [&] { return file_.column(s.pos, last); });
            Y_counter_sel_.set(last, s.C.back());
            counters_.select_Y_counter({last});
            fire(de::YNewDataEvent{.yname = s.C.back() + " " + s.k, .xname = name + " " + s.k, .ydata = std::move(ydata)});
        } else if (!counter && Y_counter_sel_.empty()) {
            // The counters were the only curves: the spectra of the first point take their
            // place, as when the scan is first shown.
            std::vector<int> positions;
            for (const auto& [position, label] : s.firstPointSpectra()) {
                const int m = position - s.nC();  // clang 14 cannot capture a structured binding
                auto ydata = guarded("2 getting file mca data", [&] { return spectrum(s, m); });
                Y_counter_sel_.set(position, label);
                positions.push_back(position);
                fire(de::YNewDataEvent{.yname = label + " " + s.k, .xname = name + " " + s.k, .ydata = std::move(ydata)});
            }
            counters_.select_Y_counter(positions);
        }
    } catch (const Stop& e) {
        showerror(e.message, e.reason);
    }
}

// Spectra are drawn over channel numbers, counters over a counter X: when X moves from one
// axis to the other, the curves of the axis left (spectra, or counters) leave the graph and
// the Y selection, so that what is listed, ticked and drawn agree.
// `offGraph`: the curves were already taken off (removeAll); no event is fired again.
// Side effects: Y_counter_sel_ and the counter list's Y ticks; fires YRemoveDataEvent.
void FilePage::dropY(const Scan& s, bool spectra, bool offGraph) {
    // Through the counter list, so its check marks go too (it calls yfile_cntcom back).
    quietY_ = offGraph;
    for (const auto& l : spectra ? s.M : s.C)
        if (counters_.yflag(l)) counters_.clickY(l, false);
    quietY_ = false;
    const auto leaving = [&](const YSelection::Entry& e) { return (e.first >= s.nC()) == spectra; };
    if (!offGraph)
        for (const auto& e : Y_counter_sel_)
            if (leaving(e)) fire(de::YRemoveDataEvent{e.second + " " + s.k});
    Y_counter_sel_.erase_if(leaving);
}

void FilePage::yfile_cntcom(const std::string& name, int index, int select) {
    y_sel_made_ = true;
    auto current = currentScan("getting file data");
    if (!current) return;
    Scan& s = *current;
    const std::string& k = s.k;
    if (!select) {
        Y_counter_sel_.erase(name);
        if (!quietY_) fire(de::YRemoveDataEvent{name + " " + k});
        return;
    }
    try {
        if (index >= 0 && index < s.nC() && s.C[index] == name) {
            auto ydata = guarded("getting file data", [&] { return file_.column(s.pos, index); });
            Y_counter_sel_.set(index, name);
            std::string xname;
            if (X_counter_sel_ && labelIndex(s.C, xLabel()) < 0) {
                switchToFirstLabel(s);
                dropY(s, true, true);
            }
            // Without an X the graph draws the curve over no X at all ("none"); a name
            // with the scan key would be an X vector it does not hold.
            if (X_counter_sel_) xname = xLabel() + " " + k;
            else xname = "none";
            fire(de::YNewDataEvent{.yname = name + " " + k, .xname = xname, .ydata = std::move(ydata)});
        } else if (int m = labelIndex(s.M, name); m >= 0) {
            auto ydata = guarded("1 getting file mca data", [&] { return spectrum(s, m); });
            // Spectra go over the channel axis of the scan, which takes over from a counter X.
            if (X_counter_sel_ && labelIndex(s.C, xLabel()) >= 0) {
                removeAll(k);
                dropY(s, false, true);
            }
            bool wasChannel = X_counter_sel_ && X_counter_sel_->second == "Channel";
            X_counter_sel_ = std::pair(s.nC(), std::string("Channel"));
            counters_.select_X_counter(s.nC());
            if (wasChannel) fire(de::XNewDataEvent{"Channel " + k, channels(ydata.size())});
            else fireX("Channel " + k, channels(ydata.size()), 1);
            Y_counter_sel_.set(index, name);
            fire(de::YNewDataEvent{.yname = name + " " + k, .xname = "Channel " + k, .ydata = std::move(ydata)});
        } else {
            throw Stop{"counter not in list"};
        }
    } catch (const Stop& e) {
        showerror(e.message, e.reason);
    }
}

void FilePage::monfile_cntcom(const std::string& name, int /*index*/, int select) {
    if (select) {
        sendMonitor(name);
    } else {
        Mon_counter_sel_.clear();
        fire(de::MonRemoveDataEvent{});
    }
}

std::string FilePage::file_counter_selection() const {
    std::string s = "x=" + (X_counter_sel_ ? X_counter_sel_->second : std::string("none")) + ":y=";
    const auto labels = Y_counter_sel_.labels();
    for (const auto& label : labels) s += label + ":";
    if (labels.empty()) s += "none:";
    s += "m=" + (Mon_counter_sel_.empty() ? std::string("none") : Mon_counter_sel_);
    return s;
}

void FilePage::file_redraw(int reset) {
    if (scan_in_visu_.empty()) return;
    auto visu = scan_in_visu_;
    file_scan_select(visu.front(), reset);
    for (std::size_t i = 1; i < visu.size(); ++i) file_scan_select(visu[i], 0);
}

void FilePage::clear_view() {
    scan_in_visu_.clear();
    Y_counter_sel_.clear();
    fire(de::ResetEvent{});
    if (info_) info_({.reset = true});
}

template <class F>
auto FilePage::asked(const char* message, F&& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const ScanFileError& e) {
        showerror(message, e.what());
        return std::nullopt;
    }
}

std::vector<double> FilePage::valuesAt(int position) {
    Scan s = read(scanno_ + 1);
    if (position < s.nC()) return file_.column(s.pos, position);
    return spectrum(s, position - s.nC());
}

std::optional<std::string> FilePage::scan() {
    return asked(" getting file scan info", [&] { return file_.key(scanno_ + 1).text(); });
}

CounterChoice FilePage::choice() const {
    return {.x = X_counter_sel_ ? std::optional(X_counter_sel_->second) : std::nullopt,
            .y = Y_counter_sel_.labels(),
            .monitor = Mon_counter_sel_.empty() ? std::nullopt : std::optional(Mon_counter_sel_)};
}

std::optional<std::vector<std::string>> FilePage::header() {
    return asked(" getting file infos", [&] { return file_.header(scanno_ + 1); });
}

std::optional<std::vector<double>> FilePage::motorPositions() {
    return asked(" getting file scan infos", [&] { return file_.motorpos(scanno_ + 1); });
}

std::optional<std::vector<std::string>> FilePage::motorNames() {
    return asked(" getting file infos", [&] { return file_.motors(); });
}

std::optional<std::vector<std::string>> FilePage::columnNames() {
    return asked(" getting file scan info", [&] { return file_.labels(scanno_ + 1); });
}

std::optional<std::vector<std::vector<double>>> FilePage::columns() {
    return asked(" 3 getting file scan data", [&] { return file_.data(scanno_ + 1); });
}

std::optional<std::vector<double>> FilePage::xdata() {
    if (!X_counter_sel_) return std::vector<double>{};
    return asked(" 2 getting file scan data", [&] { return valuesAt(X_counter_sel_->first); });
}

std::optional<std::vector<double>> FilePage::ydata() {
    if (Y_counter_sel_.empty()) return std::vector<double>{};
    return asked(" getting file data", [&] { return valuesAt(Y_counter_sel_.front().first); });
}

std::optional<ActiveCurve> FilePage::activeCurve(const std::string& name) {
    if (!X_counter_sel_) return std::nullopt;
    auto current = currentScan("getting file infos");
    if (!current) return std::nullopt;
    Scan& s = *current;
    const YSelection::Entry* entry = nullptr;
    for (const auto& e : Y_counter_sel_)
        if (e.second + " " + s.k == name) {
            entry = &e;
            break;
        }
    if (!entry) return std::nullopt;
    ActiveCurve c{.source = basename(), .scan = s.k};
    try {
        if (entry->first >= s.nC()) {
            c.y = spectrum(s, entry->first - s.nC());
            c.x = channels(c.y.size());
        } else {
            int xp = X_counter_sel_->first;
            c.x = xp < s.nC() ? file_.column(s.pos, xp) : spectrum(s, xp - s.nC());
            c.y = file_.column(s.pos, entry->first);
        }
    } catch (const ScanFileError& e) {
        showerror("1 getting file scan data", e.what());
        return std::nullopt;
    }
    return c;
}

ScanInfoValues curveInfo(const ActiveCurve& c, const std::string& type) {
    const std::span<const double> x(c.x);
    const auto st = c.yints ? analysis::curve_statistics(x, std::span<const std::int64_t>(*c.yints))
                            : analysis::curve_statistics(x, std::span<const double>(c.y));
    return {.peak = st.peak, .peakpos = st.peakpos, .fwhm = st.fwhm, .cfwhm = st.cfwhm, .com = st.com,
            .type = type, .source = c.source, .scan = c.scan, .ymax = st.ymax, .ymin = st.ymin,
            .ymean = st.ymean, .ystd = st.ystd};
}

void FilePage::make_arithmetic(const std::string& name) {
    auto c = activeCurve(name);
    if (c && info_) info_(curveInfo(*c, "file"));
}

}  // namespace quarvel
