#include "sources/FilePage.hpp"

#include <algorithm>
#include <filesystem>
#include <span>

#include "analysis/SpecArithmetic.hpp"
#include "tk/Output.hpp"

namespace quarvel {

namespace {
// A reader failure inside one user action: the page's error box with this text ends it.
struct Stop {
    std::string message;
};

template <class F>
auto guarded(const char* message, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const Stop&) {
        throw;
    } catch (...) {
        throw Stop{message};
    }
}

int find(const std::vector<std::string>& v, const std::string& s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : int(it - v.begin());
}
}  // namespace

std::string DataEvent::describe() const {
    std::string s = name;
    if (name == "XLabelDataEvent") s += " " + xlabel;
    else if (name == "XNewDataEvent" || name == "XAddDataEvent" || name == "XRemoveDataEvent") s += " " + xname;
    else if (name == "XUpdateDataEvent") s += " " + xname + " +" + std::to_string(xdata.size());
    else if (name == "YNewDataEvent") s += " " + yname + " <- " + xname;
    else if (name == "YUpdateDataEvent") s += " " + yname + " +" + std::to_string(ydata.size());
    else if (name == "YRemoveDataEvent") s += " " + yname;
    else if (name == "LimitDataEvent")
        s += limits ? " " + shortestText(limits->first) + " " + shortestText(limits->second) : std::string(" none");
    else if (name == "MonNewDataEvent" || name == "MonUpdateDataEvent")
        for (const auto& m : monname) s += " " + m;
    return s;
}

std::optional<Payload> DataEvent::payload() const {
    if (name == "XLabelDataEvent") return Payload{{"xlabel", xlabel}};
    if (name == "XNewDataEvent" || name == "XAddDataEvent" || name == "XUpdateDataEvent")
        return Payload{{"xname", xname}, {"xdata", xdata}};
    if (name == "YNewDataEvent") return Payload{{"yname", yname}, {"xname", xname}, {"ydata", ydata}};
    if (name == "YUpdateDataEvent") return Payload{{"yname", yname}, {"ydata", ydata}};
    if (name == "MonUpdateDataEvent") return Payload{{"monname", monname}, {"mondata", mondata}};
    if (name == "LimitDataEvent") {
        if (!limits) return Payload{{"min", ""}, {"max", ""}};
        return Payload{{"min", limits->first}, {"max", limits->second}};
    }
    if (name == "XRemoveDataEvent") return Payload{{"xname", xname}};
    if (name == "YRemoveDataEvent") return Payload{{"yname", yname}};
    if (name == "MonNewDataEvent") return Payload{{"monname", monname}, {"mondata", mondata}};
    return std::nullopt;
}

struct FilePage::Scan {
    int pos = 0;
    ScanKey key;
    std::string k;
    std::vector<std::string> C, M;
    int K = 0;  // spectra per point
    int nC() const { return int(C.size()); }
};

FilePage::FilePage(ScanFile& file, CounterSelection& counters, EventSink events, InfoSink info, ErrorSink error)
    : file_(file), counters_(counters), events_(std::move(events)), info_(std::move(info)),
      error_(std::move(error)), filename_(file.path()) {}

std::string FilePage::basename() const { return std::filesystem::path(filename_).filename().string(); }

void FilePage::showerror(const std::string& message) {
    std::string scan = "???";
    try {
        scan = "scan " + std::to_string(file_.key(scanno_ + 1).number);
    } catch (...) {
    }
    std::string source = filename_.empty() ? "???" : filename_;
    if (error_) error_("Error :\n" + message + " in " + scan + " of " + source);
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
    } catch (...) {
        s.M.clear();
        s.K = 0;
    }
    return s;
}

std::optional<FilePage::Scan> FilePage::currentScan(const char* message) {
    try {
        return read(scanno_ + 1);
    } catch (...) {
        showerror(message);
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

void FilePage::fire(DataEvent e) {
    // What each scan has on the graph, so taking a scan out of view removes exactly that.
    auto note = [&](std::vector<std::string>& list, const std::string& name, bool add) {
        std::erase(list, name);
        if (add) list.push_back(name);
    };
    if (e.name == "ResetEvent") onGraph_.clear();
    else if (e.name == "XNewDataEvent" || e.name == "XAddDataEvent") note(onGraph_[keyOf(e.xname)].x, e.xname, true);
    else if (e.name == "XRemoveDataEvent") note(onGraph_[keyOf(e.xname)].x, e.xname, false);
    else if (e.name == "YNewDataEvent") note(onGraph_[keyOf(e.yname)].y, e.yname, true);
    else if (e.name == "YRemoveDataEvent") note(onGraph_[keyOf(e.yname)].y, e.yname, false);
    if (events_) events_(e);
}

void FilePage::fireX(const std::string& xname, std::vector<double> data, int reset) {
    if (reset) {
        fire({.name = "XLabelDataEvent", .xlabel = xname});
        fire({.name = "XNewDataEvent", .xname = xname, .xdata = std::move(data)});
    } else {
        fire({.name = "XAddDataEvent", .xname = xname, .xdata = std::move(data)});
    }
    sentX_.push_back(xname);
}

void FilePage::removeAll(const std::string& k) {
    fire({.name = "XRemoveDataEvent", .xname = xLabel() + " " + k});
    for (const auto& [pos, label] : Y_counter_sel_) fire({.name = "YRemoveDataEvent", .yname = label + " " + k});
    fire({.name = "MonRemoveDataEvent"});
}

void FilePage::switchToFirstLabel(Scan& s) {
    removeAll(s.k);
    X_counter_sel_ = std::pair(0, s.C.front());
    auto data = guarded("getting file x data", [&] { return file_.column(s.pos, 0); });
    fireX(s.C.front() + " " + s.k, std::move(data), 1);
}

void FilePage::file_scan_select(int p, int r) {
    Scan s;
    try {
        s = read(p);
    } catch (...) {
        showerror("getting info in file");
        return;
    }
    std::array<double, 3> hkl{0, 0, 0};
    try {
        hkl = file_.hkl(p);
    } catch (...) {
    }
    std::vector<std::string> F = s.C;
    F.insert(F.end(), s.M.begin(), s.M.end());
    if (F.empty()) return;
    const std::string& k = s.k;
    const int nC = s.nC();
    sentX_.clear();

    if (r) {
        fire({.name = "ResetEvent"});
        std::vector<std::string> ysel;
        for (const auto& l : F)
            if (counters_.yflag(l) && find(ysel, l) < 0) ysel.push_back(l);
        counters_.counters(F, ysel);
        if (info_) info_({.h = hkl[0], .k = hkl[1], .l = hkl[2], .type = "file", .source = filename_, .scan = k});
        scanno_ = p - 1;
        scan_in_visu_ = {p};
        // The Y selection is rebuilt for this scan, so positions of an earlier scan never
        // point into this one; it is filled before each curve goes out, as the graph asks for
        // the statistics of its first curve at once.
        Y_counter_sel_.clear();
    } else if (std::find(scan_in_visu_.begin(), scan_in_visu_.end(), p) == scan_in_visu_.end()) {
        scan_in_visu_.push_back(p);
    }

    // Spectra are always drawn over the channel axis of their scan; it becomes X when it is
    // not on the graph yet, so no curve refers to an X vector the graph does not hold.
    auto channelAxis = [&](std::size_t n) {
        std::string xn = "Channel " + k;
        if (std::find(sentX_.begin(), sentX_.end(), xn) != sentX_.end()) return;
        if (r) X_counter_sel_ = std::pair(nC, std::string("Channel"));
        fireX(xn, channels(n), r);
    };
    std::vector<std::string> sentY;
    auto fireY = [&](const std::string& yname, const std::string& xname, std::vector<double> ydata) {
        std::string id = yname + "\n" + xname;
        if (std::find(sentY.begin(), sentY.end(), id) != sentY.end()) return;
        sentY.push_back(id);
        fire({.name = "YNewDataEvent", .xname = xname, .yname = yname, .ydata = std::move(ydata)});
    };

    try {
        // X. A scan added to the view (reset 0) follows the X of the view, whoever chose it:
        // its own spectra over channel numbers would squash the counters of the view, and a
        // counter X of its own must not take the view's X title away.
        std::string xname;
        auto takeX = [&](int position, const std::string& label, std::vector<double> data) {
            if (r) X_counter_sel_ = std::pair(position, label);
            xname = label + " " + k;
            fireX(xname, std::move(data), r);
        };
        if (x_sel_made_ || (!r && X_counter_sel_)) {
            if (!X_counter_sel_) {
                xname = "none";
            } else if (int i = find(s.C, xLabel()); i >= 0) {
                takeX(i, xLabel(), guarded("getting file x data", [&] { return file_.column(p, i); }));
            } else if (int m = find(s.M, xLabel()); m >= 0) {
                takeX(nC + m, xLabel(), guarded("2 getting file mca data", [&] { return spectrum(s, m); }));
            } else if (!s.C.empty()) {
                takeX(0, s.C.front(), guarded("getting file x data", [&] { return file_.column(p, 0); }));
            } else {
                takeX(nC, "Channel", guarded("2 getting file mca data", [&] { return spectrum(s, 0); }));
            }
        } else if (s.M.empty()) {
            takeX(0, s.C.front(), guarded("getting file x data", [&] { return file_.column(p, 0); }));
        } else {
            // One channel axis for all default spectra (not one per spectrum): each
            // spectrum then gets a look of its own.
            if (r) counters_.select_X_counter(nC);
            takeX(nC, "Channel", guarded("2 getting file mca data", [&] { return spectrum(s, 0); }));
            std::vector<std::string> spectra;
            for (int i = 1; i <= s.K; ++i) {
                std::string label = "p1mca" + std::to_string(i);
                auto ydata = guarded("2 getting file mca data", [&] { return spectrum(s, i); });
                if (r) Y_counter_sel_[nC + i] = label;
                fireY(label + " " + k, xname, std::move(ydata));
                spectra.push_back(label);
            }
            if (r) counters_.counters(F, spectra);
        }
        const std::string scanX = xname;  // what this scan's counters are drawn over
        const bool counterX = scanX != "none" && find(s.C, scanX.substr(0, scanX.size() - k.size() - 1)) >= 0;

        // Y wishes.
        bool counted = false;
        std::vector<std::string> done;
        for (const auto& w : F) {
            if (!counters_.yflag(w) || find(done, w) >= 0) continue;
            done.push_back(w);
            if (int i = find(s.C, w); i >= 0) {
                if (!r && !counterX && scanX != "none") continue;  // a counter has no place over channels
                counted = true;
                auto ydata = guarded("getting file counter data", [&] { return file_.column(p, i); });
                if (!r) {
                    xname = scanX;
                } else if (X_counter_sel_ && find(s.C, xLabel()) < 0) {
                    switchToFirstLabel(s);
                    xname = s.C.front() + " " + k;
                } else if (X_counter_sel_) {
                    xname = xLabel() + " " + k;
                } else {
                    xname = "none";
                }
                if (r) Y_counter_sel_[i] = w;
                fireY(w + " " + k, xname, std::move(ydata));
            } else {
                if (!r && counterX) continue;  // nor a spectrum over a counter of the view
                int m = find(s.M, w);
                auto ydata = guarded("3 getting file mca data", [&] { return spectrum(s, m); });
                if (X_counter_sel_ && find(s.C, xLabel()) >= 0) {
                    removeAll(k);
                    X_counter_sel_ = std::pair(nC, std::string("Channel"));
                    fireX("Channel " + k, channels(ydata.size()), r);
                } else {
                    channelAxis(ydata.size());
                }
                xname = "Channel " + k;
                if (r) Y_counter_sel_[nC + m] = w;
                fireY(w + " " + k, xname, std::move(ydata));
            }
        }

        // Default Y
        if (!counted && r) {
            if (!s.C.empty() && s.M.empty()) {
                Y_counter_sel_[nC - 1] = s.C.back();
                fireY(s.C.back() + " " + k, xname,
                      guarded("getting file data", [&] { return file_.column(p, nC - 1); }));
            } else if (!s.M.empty()) {
                counters_.select_X_counter(nC);
                for (int i = 1; i <= s.K; ++i) {
                    auto ydata = guarded("4 getting file mca data", [&] { return spectrum(s, i); });
                    channelAxis(ydata.size());
                    std::string label = "p1mca" + std::to_string(i);
                    Y_counter_sel_[nC + i] = label;
                    fireY(label + " " + k, "Channel " + k, std::move(ydata));
                }
            } else {
                throw Stop{"getting file data"};
            }
        }

        // Monitor
        if (!Mon_counter_sel_.empty() && find(s.C, Mon_counter_sel_) >= 0) {
            sendMonitor(Mon_counter_sel_, "getting file monitor data");
        } else {
            if (r) Mon_counter_sel_.clear();
            fire({.name = "MonRemoveDataEvent"});
        }
    } catch (const Stop& e) {
        showerror(e.message);
    }
}

bool FilePage::sendMonitor(const std::string& label, const char* readerFailure) {
    DataEvent e{.name = "MonNewDataEvent"};
    auto drop = [&](const char* message) {
        showerror(message);
        Mon_counter_sel_.clear();
        fire({.name = "MonRemoveDataEvent"});
        return false;
    };
    auto readerDrop = [&] {
        if (readerFailure) throw Stop{readerFailure};
        return drop("getting monitor file data");
    };
    for (int p : scan_in_visu_) {
        Scan s;
        try {
            s = read(p);
        } catch (...) {
            return readerDrop();
        }
        if (int i = find(s.C, label); i >= 0) {
            try {
                e.mondata.push_back(file_.column(p, i));
            } catch (...) {
                return readerDrop();
            }
            e.monname.push_back(label + " " + s.k);
        } else if (find(s.M, label) >= 0) {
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
    } catch (...) {
        showerror("getting file infos");
        return;
    }
    auto tryFire = [&](DataEvent e) {
        try {
            fire(std::move(e));
        } catch (...) {
            say("SPSSelect: Error removing data, do not care");
        }
    };
    // Exactly what this scan put on the graph: an added scan may have been drawn over another
    // X, or with curves that are not in the Y selection of the current scan.
    const OnGraph shown = onGraph_[k];
    for (const auto& x : shown.x) tryFire({.name = "XRemoveDataEvent", .xname = x});
    std::vector<std::string> ys;
    for (const auto& [pos, label] : Y_counter_sel_)
        if (find(ys, label + " " + k) < 0) ys.push_back(label + " " + k);
    for (const auto& y : shown.y)
        if (find(ys, y) < 0) ys.push_back(y);
    for (const auto& y : ys) tryFire({.name = "YRemoveDataEvent", .yname = y});
    tryFire({.name = "MonRemoveDataEvent"});
}

void FilePage::xfile_cntcom(const std::string& name, int index, int select) {
    x_sel_made_ = true;
    auto current = currentScan("getting file data");
    if (!current) return;
    Scan& s = *current;
    if (!select) {
        X_counter_sel_.reset();
        fire({.name = "XRemoveDataEvent", .xname = name + " " + s.k});
        return;
    }
    try {
        std::vector<double> data;
        if (index >= 0 && index < s.nC() && s.C[index] == name) {
            data = guarded("getting file data", [&] { return file_.column(s.pos, index); });
        } else if (int m = find(s.M, name); m >= 0) {
            data = guarded("1 getting file mca data", [&] { return spectrum(s, m); });
        } else {
            throw Stop{"getting file data"};
        }
        const bool counter = index >= 0 && index < s.nC() && s.C[index] == name;
        if (counter) dropSpectra(s);
        X_counter_sel_ = std::pair(index, name);
        fireX(name + " " + s.k, std::move(data), 1);
        if (counter && Y_counter_sel_.empty()) {
            // The spectra were the only curves: the counters' default Y takes their place.
            const int last = s.nC() - 1;
            auto ydata = guarded("getting file data", [&] { return file_.column(s.pos, last); });
            Y_counter_sel_[last] = s.C.back();
            counters_.select_Y_counter({last});
            fire({.name = "YNewDataEvent", .xname = name + " " + s.k, .yname = s.C.back() + " " + s.k,
                  .ydata = std::move(ydata)});
        }
    } catch (const Stop& e) {
        showerror(e.message);
    }
}

// Spectra are drawn over channel numbers: when a counter becomes X they leave the graph
// (the X vector they are bound to is about to hold that counter) and the Y selection.
void FilePage::dropSpectra(const Scan& s) {
    // Through the counter list, so its check marks go too (it calls yfile_cntcom back).
    for (const auto& m : s.M)
        if (counters_.yflag(m)) counters_.clickY(m, false);
    for (auto it = Y_counter_sel_.begin(); it != Y_counter_sel_.end();) {
        if (it->first < s.nC()) {
            ++it;
            continue;
        }
        fire({.name = "YRemoveDataEvent", .yname = it->second + " " + s.k});
        it = Y_counter_sel_.erase(it);
    }
}

void FilePage::yfile_cntcom(const std::string& name, int index, int select) {
    y_sel_made_ = true;
    auto current = currentScan("getting file data");
    if (!current) return;
    Scan& s = *current;
    const std::string& k = s.k;
    if (!select) {
        std::erase_if(Y_counter_sel_, [&](const auto& e) { return e.second == name; });
        fire({.name = "YRemoveDataEvent", .yname = name + " " + k});
        return;
    }
    try {
        if (index >= 0 && index < s.nC() && s.C[index] == name) {
            auto ydata = guarded("getting file data", [&] { return file_.column(s.pos, index); });
            Y_counter_sel_[index] = name;
            std::string xname;
            if (X_counter_sel_ && find(s.C, xLabel()) < 0) switchToFirstLabel(s);
            // Without an X the graph draws the curve over no X at all ("none"); a name
            // with the scan key would be an X vector it does not hold.
            if (X_counter_sel_) xname = xLabel() + " " + k;
            else xname = "none";
            fire({.name = "YNewDataEvent", .xname = xname, .yname = name + " " + k, .ydata = std::move(ydata)});
        } else if (int m = find(s.M, name); m >= 0) {
            auto ydata = guarded("1 getting file mca data", [&] { return spectrum(s, m); });
            // Spectra go over the channel axis of the scan, which takes over from a counter X.
            if (X_counter_sel_ && find(s.C, xLabel()) >= 0) removeAll(k);
            bool wasChannel = X_counter_sel_ && X_counter_sel_->second == "Channel";
            X_counter_sel_ = std::pair(s.nC(), std::string("Channel"));
            if (wasChannel) fire({.name = "XNewDataEvent", .xname = "Channel " + k, .xdata = channels(ydata.size())});
            else fireX("Channel " + k, channels(ydata.size()), 1);
            Y_counter_sel_[index] = name;
            fire({.name = "YNewDataEvent", .xname = "Channel " + k, .yname = name + " " + k, .ydata = std::move(ydata)});
        } else {
            throw Stop{"counter not in list"};
        }
    } catch (const Stop& e) {
        showerror(e.message);
    }
}

void FilePage::monfile_cntcom(const std::string& name, int /*index*/, int select) {
    if (select) {
        sendMonitor(name);
    } else {
        Mon_counter_sel_.clear();
        fire({.name = "MonRemoveDataEvent"});
    }
}

std::string FilePage::file_counter_selection() const {
    std::string s = "x=" + (X_counter_sel_ ? X_counter_sel_->second : std::string("none")) + ":y=";
    std::vector<std::string> seen;
    for (const auto& [pos, label] : Y_counter_sel_) {
        if (find(seen, label) >= 0) continue;
        seen.push_back(label);
        s += label + ":";
    }
    if (seen.empty()) s += "none:";
    s += "m=" + (Mon_counter_sel_.empty() ? std::string("none") : Mon_counter_sel_);
    return s;
}

void FilePage::file_redraw(int reset) {
    if (scan_in_visu_.empty()) return;
    auto visu = scan_in_visu_;
    file_scan_select(visu.front(), reset);
    for (std::size_t i = 1; i < visu.size(); ++i) file_scan_select(visu[i], 0);
}

ConfValue FilePage::getconf(const std::string& option) {
    const int p = scanno_ + 1;
    auto ask = [&](const char* message, auto&& f) -> ConfValue {
        try {
            return f();
        } catch (...) {
            showerror(message);
            return std::monostate{};
        }
    };
    auto at = [&](int position) -> std::vector<double> {
        Scan s = read(p);
        if (position < s.nC()) return file_.column(p, position);
        return spectrum(s, position - s.nC());
    };
    if (option == "source") return basename();
    if (option == "scan") return ask(" getting file scan info", [&] { return file_.key(p).text(); });
    if (option == "columnname") return ask(" getting file scan info", [&] { return file_.labels(p); });
    if (option == "data") return ask(" 3 getting file scan data", [&] { return file_.data(p); });
    if (option == "xdata") {
        if (!X_counter_sel_) return std::vector<double>{};
        return ask(" 2 getting file scan data", [&] { return at(X_counter_sel_->first); });
    }
    if (option == "ydata") {
        if (Y_counter_sel_.empty()) return std::vector<double>{};
        return ask(" getting file data", [&] { return at(Y_counter_sel_.begin()->first); });
    }
    if (option == "motorpos") return ask(" getting file scan infos", [&] { return file_.motorpos(p); });
    if (option == "motorslabels") return ask(" getting file infos", [&] { return file_.motors(); });
    if (option == "header") return ask(" getting file infos", [&] { return file_.header(p); });
    if (option == "xselection") {
        if (!X_counter_sel_) return std::monostate{};
        return X_counter_sel_->second;
    }
    if (option == "yselection") {
        std::vector<std::string> y;
        for (const auto& [pos, label] : Y_counter_sel_) y.push_back(label);
        return y;
    }
    say("This option does not exist");
    return std::monostate{};
}

std::optional<ActiveCurve> FilePage::activeCurve(const std::string& name) {
    if (!X_counter_sel_) return std::nullopt;
    auto current = currentScan("getting file infos");
    if (!current) return std::nullopt;
    Scan& s = *current;
    const std::pair<const int, std::string>* entry = nullptr;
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
    } catch (...) {
        showerror("1 getting file scan data");
        return std::nullopt;
    }
    return c;
}

ScanInfoValues curveInfo(const ActiveCurve& c, const std::string& type) {
    auto st = analysis::curve_statistics(std::span<const double>(c.x), std::span<const double>(c.y));
    return {.peak = st.peak, .peakpos = st.peakpos, .fwhm = st.fwhm, .cfwhm = st.cfwhm, .com = st.com,
            .type = type, .source = c.source, .scan = c.scan, .ymax = st.ymax, .ymin = st.ymin,
            .ymean = st.ymean, .ystd = st.ystd};
}

void FilePage::make_arithmetic(const std::string& name) {
    auto c = activeCurve(name);
    if (c && info_) info_(curveInfo(*c, "file"));
}

}  // namespace quarvel
