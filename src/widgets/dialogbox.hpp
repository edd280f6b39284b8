#pragma once
// A modal dialog base with OK and Cancel buttons and validators (MyDialog), and a validated
// numeric entry field (NumEntry).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tk/Var.hpp"
#include "tk/Window.hpp"

namespace quarvel {

enum class Side { top, bottom, left, right, center };

// The modal start of any dialog window. Runs the event loop until `dialog` is mapped or
// destroyed, the Tcl variable `wake` is set to a value other than 0 (which this sets to 0
// first), or `limit` has passed. Not `tkwait visibility`: that waits for a visibility
// change, which an already visible window never gets.
void wait_mapped(const tk::Window& dialog, const std::string& wake, std::chrono::milliseconds limit);
// Takes the input grab for `dialog`, retrying every `retry` for `limit` while another
// application holds one; a grab still refused is said on standard error ("Warning: the
// dialog "<title>" runs without its input grab ...") and the dialog runs without it.
// Results: true when the grab is held.
bool take_grab(const tk::Window& dialog, std::chrono::milliseconds limit, std::chrono::milliseconds retry);

struct MyDialogConfig {
    std::optional<std::string> title;
    std::string oktext = "Ok";
    std::string canceltext = "Dismiss";  // empty: no Cancel button
    int btwidth = 6;
    int padx = 15;
    int pady = 8;
    int bd = 3;
    std::string bdrelief = "ridge";
};

class MyDialog : public tk::Toplevel {
public:
    using Config = MyDialogConfig;

    MyDialog(const tk::Window& master, Config config = {});
    ~MyDialog() override;

    // Builds the contents (body()) and the button box. Virtual calls cannot run from the
    // constructor, so this second step runs here; do_modal() calls it when nobody did.
    void build();

    // A bordered section with an inner frame to fill (gridded with the dialog's padding).
    tk::Window get_frame(Side frameside = Side::top, Side bodyside = Side::left,
                         bool multicolumn = false);
    // A validator: returns true when its field is valid. Called in order by ok().
    void add_validate(std::function<bool()> func);

    // Runs the dialog modally (local grab) until it closes; returns `result`. Waits until the
    // window is mapped (at most mapLimit), then takes the grab, retrying for grabLimit while
    // another application holds one; a grab still refused is reported on standard error and
    // the dialog runs without it.
    std::optional<int> do_modal();
    static constexpr std::chrono::milliseconds mapLimit{10000};
    static constexpr std::chrono::milliseconds grabLimit{1000};
    static constexpr std::chrono::milliseconds grabRetry{50};
    void ok(int retcode = 1);
    void cancel();
    void end_modal();

    std::optional<int> result;             // none until closed
    std::optional<tk::Window> init_focus;  // the dialog itself when body() names none
    const Config& config() const { return config_; }
    const tk::Window& master() const { return master_; }

    // The dialog whose top-level window is `toplevel`, or null.
    static MyDialog* forWindow(const tk::Window& toplevel);

protected:
    // Builds the contents with get_frame(); returns the widget to focus first.
    virtual std::optional<tk::Window> body() { return std::nullopt; }
    virtual bool validate() { return true; }
    virtual void apply() {}

private:
    // The free functions below with this dialog's limits.
    void wait_mapped();
    bool take_grab();

    tk::Window master_;
    Config config_;
    std::vector<std::function<bool()>> validate_func_;
    std::optional<tk::Window> rowframe_;
    bool built_ = false;
};

class NumEntry {
public:
    using Range = std::pair<double, double>;

    // `isDouble`: a real value, else an integer. `format` defaults to "%f" or "%d"; it takes one
    // printf conversion (d, i, f, e, g, E, G) with optional flags, width and precision.
    explicit NumEntry(bool isDouble = false, double val = 0,
                      std::optional<std::string> format = std::nullopt,
                      std::function<void()> callback = {}, MyDialog* owndlg = nullptr,
                      std::optional<Range> range = std::nullopt);
    ~NumEntry();
    NumEntry(const NumEntry&) = delete;
    NumEntry& operator=(const NumEntry&) = delete;

    double get() const { return value_; }
    void set(double val);
    void set_range(std::optional<Range> range) { range_ = range; }
    void update_entry();

    // Creates the entry field once (later calls return the same); FocusOut and Return validate.
    const tk::Window& create_entry(const tk::Window& master, const tk::Options& args = {});

    // Checks the text: a valid number in range is stored (normalised with the format; the
    // callback runs when it changed); otherwise the "NumEntry" box shows and the last valid
    // text comes back.
    bool validate();

    bool isDouble() const { return double_; }
    const std::string& format() const { return format_; }
    tk::StringVar str;
    const std::optional<tk::Window>& entry() const { return entry_; }

private:
    bool double_;
    double value_;
    std::string format_;
    std::function<void()> cback_;
    MyDialog* dlg_;
    std::optional<Range> range_;
    std::unique_ptr<tk::Widget> widget_;
    std::optional<tk::Window> entry_;
    bool in_message_ = false;
};

// Formats `value` with a one-conversion printf format (as NumEntry does); std::invalid_argument
// for any other format.
std::string formatNumber(const std::string& format, double value);

}  // namespace quarvel
