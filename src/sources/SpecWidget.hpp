#pragma once
// The source page of the source manager (SPSSelect) and its body (Spec_Widget). A file body
// shows the file browser and the counter list in its own tab set, turns the user's choices into
// data events on the bus through FilePage, and keeps the statistics panel up to date for the
// graph's active curve.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ScanInfoModel.hpp"
#include "events/EventHandler.hpp"
#include "sources/FilePage.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"

namespace quarvel {

namespace tk {
class Tabset;
}
class SpecScanFile;
class SpecFileWidget;
class SpecCounterWidget;
class SpecExtract;
class WSource;

// The statistics panel's configure, as the pages call it.
using ScanInfoConfigure = std::function<void(const ScanInfoValues&)>;

class Spec_Widget : public tk::Frame {
public:
    // Registers make_arithmetic for NewActiveElementEvent (withdrawn when the body goes).
    Spec_Widget(const tk::Window& master, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
                const tk::Options& options = {});
    ~Spec_Widget() override;

    // Builds the file body; false when the file is missing or not a SPEC file (the error box
    // has been shown, nothing is left to add).
    bool create_file_widget(const std::string& filename, int scanno = -1);

    void file_scan_select(int index, int reset = 1) { page_->file_scan_select(index, reset); }
    void remove_file_scan(int idx) { page_->remove_file_scan(idx); }
    std::string file_counter_selection() const { return page_->file_counter_selection(); }
    void file_redraw(int reset = 1);
    // What the page shows; null before the file is open.
    SourcePage* sourcePage() { return page_.get(); }
    void make_arithmetic(const dataevents::NewActiveElementEvent& e);
    void showerror(const std::string& message = "");

    void next();
    void prev();
    void last();
    void mark();
    void extract();

    // Auto-follow: while on, the file is re-read every second and a new last scan is shown
    // when the user is on the last scan. Off at first.
    void set_follow(bool on);
    bool following() const { return follow_.get() != 0; }
    // One re-reading, as the timer runs it.
    void follow_tick();

    bool built() const { return page_ != nullptr; }
    FilePage& page() { return *page_; }
    SpecFileWidget& file_widget() { return *file_widget_; }
    SpecCounterWidget& file_counter_widget() { return *file_counter_widget_; }
    tk::Tabset& tabset() { return *tabset_; }
    const tk::Window& follow_button() const { return *followButton_; }
    // The extraction window last opened from this body (it may have been closed since).
    SpecExtract* extract_window() { return extractwins_.empty() ? nullptr : extractwins_.back().get(); }

private:
    void openExtract(const std::string& outname, const std::vector<long>& numbers);
    void schedule();

    EventHandler& eh_;
    ScanInfoConfigure scaninfo_widget_configure_;
    std::unique_ptr<tk::Tabset> tabset_;
    std::unique_ptr<SpecScanFile> specfile_;
    std::unique_ptr<SpecCounterWidget> file_counter_widget_;
    std::unique_ptr<FilePage> page_;
    std::unique_ptr<SpecFileWidget> file_widget_;
    std::vector<std::unique_ptr<SpecExtract>> extractwins_;
    tk::IntVar follow_;
    std::unique_ptr<tk::Widget> followButton_;
    tk::Timer followTimer_;
};

// One page of the source manager's tab set. This class is the file page; the shared-memory
// page derives from it (protected constructor) and overrides the operations it answers.
class SPSSelect : public tk::Frame {
public:
    // Builds the body under a busy hold of the top-level window, released also when the file
    // cannot be opened; built() then says whether the page exists.
    SPSSelect(const tk::Window& master, WSource& owner, const std::string& filename, int scanno,
              EventHandler& eventhandler, ScanInfoConfigure scaninfo, const tk::Options& options = {});
    ~SPSSelect() override;

    bool built() const { return current_ && current_->built(); }
    virtual void redraw(int reset = 1);
    // The page shown in this tab; null when there is none.
    virtual SourcePage* sourcePage();
    virtual void next();
    virtual void prev();
    virtual void last();
    virtual void mark();
    virtual void extract();
    virtual void reset() { redraw(1); }
    void openfile(const std::string& filename, int scanno = -1);

    Spec_Widget* current() { return current_.get(); }
    const std::optional<std::string>& spec() const { return spec_; }

protected:
    SPSSelect(const tk::Window& master, WSource& owner, EventHandler& eventhandler, ScanInfoConfigure scaninfo,
              std::string spec, const tk::Options& options = {});

    WSource& master_object_;
    EventHandler& eh_;
    ScanInfoConfigure scaninfo_widget_configure_;
    std::optional<std::string> spec_;
    std::unique_ptr<Spec_Widget> current_;
};

}  // namespace quarvel
