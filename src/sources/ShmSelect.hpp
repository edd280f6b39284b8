#pragma once
// The page of a SPEC version in the source manager: an array selector ("Scan" first) over one
// body per array chosen, each body kept for later. A body shows its information panel, the
// counter list of the scan array or the column settings of another array, and follows its
// array with a timer of the panel's rate on the Tk event loop (ShmPage does the reading; its
// information panel is a SpecScanWidget).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/ShmPage.hpp"
#include "sources/SpecScanWidget.hpp"
#include "sources/SpecWidget.hpp"
#include "tk/Interp.hpp"
#include "tk/Var.hpp"

namespace quarvel {

class Selector;
class SpecCounterWidget;

// A body of a SPEC version's page: one array followed live.
class ShmBody : public tk::Frame {
public:
    // Registers make_arithmetic for NewActiveElementEvent (withdrawn when the body goes).
    ShmBody(const tk::Window& master, SPSSelect& owner, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
            const std::string& spec);
    ~ShmBody() override;

    // The information tab; `justupdate` 1 replaces the panel of the existing tab.
    void create_scan_widget(const std::string& shm, const std::optional<std::string>& shmenv = std::nullopt,
                            int justupdate = 0);
    void create_scan_counter_widget(int justupdate = 0);
    void create_column_widget(const std::string& shm, const std::optional<std::string>& shmenv = std::nullopt);
    void columnplot();
    void scan_redraw(int reset = 1) {
        if (page_) page_->scan_redraw(reset);
    }
    SourcePage* sourcePage() { return page_.get(); }
    // Starts polling: the first poll at the next idle time, then one every `rate` ms.
    void shm_survey();
    // One poll, as the timer runs it.
    void poll();

    ShmPage& page() { return *page_; }
    SpecScanWidget& scan_widget() { return *scan_widget_; }
    SpecCounterWidget* scancounter_widget() { return scancounter_widget_.get(); }
    tk::Tabset& tabset() { return *tabset_; }
    tk::StringVar& entry(const std::string& which);  // "x", "xlabel", "y", "ylabel"
    tk::Window plotButton() const { return *plotButton_; }
    tk::Window choiceButton() const { return *choiceButton_; }

private:
    void fire(dataevents::AnyDataEvent&& e);
    void schedule(std::chrono::milliseconds delay);

    SPSSelect& owner_;
    EventHandler& eh_;
    ScanInfoConfigure scaninfo_;
    std::string spec_;
    std::unique_ptr<tk::Tabset> tabset_;
    std::unique_ptr<ShmPage> page_;
    std::unique_ptr<SpecScanWidget> scan_widget_;
    std::unique_ptr<SpecCounterWidget> scancounter_widget_;
    std::unique_ptr<tk::Frame> columns_;
    std::vector<std::unique_ptr<tk::Widget>> columnWidgets_;
    std::unique_ptr<tk::Widget> plotButton_, choiceButton_;
    tk::StringVar xentry_, xlabel_, yentry_, ylabel_, choice_, nmax_;
    tk::Timer timer_;
    bool surveying_ = false;
    bool polling_ = false;
};

// The page of a SPEC version.
class ShmSelect : public SPSSelect {
public:
    ShmSelect(const tk::Window& master, WSource& owner, const std::string& spec,
              const std::optional<std::string>& shm, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
              const tk::Options& options = {});
    ~ShmSelect() override;

    void redraw(int reset = 1) override;
    SourcePage* sourcePage() override;

    // The selector's callbacks.
    void update_arraylist();
    void array_selection(const std::string& item);

    // The array names offered for a version's array list: no "_ENV" arrays, "SCAN_D" shown as
    // "Scan" and put first.
    static std::vector<std::string> offered(const std::vector<std::string>& arrays);

    ShmBody* body() { return shown_; }
    ShmBody* body(const std::string& shm);
    Selector& selector() { return *selector_; }

private:
    ShmBody& makeBody(const std::string& shm, const std::optional<std::string>& env);
    void show(ShmBody& b);

    std::unique_ptr<tk::Widget> label_;
    std::unique_ptr<Selector> selector_;
    std::map<std::string, std::unique_ptr<ShmBody>> list_shm_;
    ShmBody* shown_ = nullptr;
};

}  // namespace quarvel
