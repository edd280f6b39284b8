#pragma once
// The fit window's menu bar: BasicMenu (menu buttons described as data, and a Help menu) and
// DravikConf, which owns the fit configuration record, reads the per-user defaults file and
// offers the "Config" menu (the "Dravik Config" notebook dialog, loading and saving
// configuration files and the defaults). Every change of the record is signalled through
// `fitconfigupdated`.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fit/FitConfig.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"
#include "widgets/ScriptOption.hpp"

namespace quarvel {

struct MenuItem {
    enum Kind { COMMAND = 1, SEPARATOR = 2, CASCADE = 3 };
    Kind kind = COMMAND;
    std::string label{};
    std::function<void()> command{};
    std::function<void(const tk::Window& parent)> cascade{};  // fills the submenu
};

// A menu button: with items a menu, without items a plain button running `command`.
struct MenuDesc {
    std::string label;
    std::function<void()> postcommand{};
    std::vector<MenuItem> items{};
    std::function<void()> command{};
};

class BasicMenu : public tk::Frame {
public:
    static constexpr int MAXMENUENTRIES = 40;
    BasicMenu(const tk::Window& master, const tk::Options& options = {});
    ~BasicMenu() override;

    tk::Window create_menu(const MenuDesc& menudesc, const std::string& side = "left");
    void update_menu(const MenuDesc& menudesc);
    std::optional<int> get_entry_index(const std::string& menu, const std::string& entrylabel) const;
    void version();
    void author();
    void contact();

    std::map<std::string, tk::Window> menulist;
    tk::Window button(const std::string& label) const;

private:
    void fill(const tk::Window& menu, const std::vector<MenuItem>& items);
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
};

class DravikConf : public BasicMenu {
public:
    using Dialog = std::function<std::optional<scriptoption::Values>(scriptoption::SheetDialogOptions)>;

    // fitconfig: the shared record (a copy of the defaults when none); configfile: the
    // defaults file (the per-user one when none).
    DravikConf(const tk::Window& master, std::shared_ptr<fit::FitConfig> fitconfig = nullptr,
               std::optional<fit::FitConfig> fitdefaults = std::nullopt,
               std::optional<std::string> configfile = std::nullopt, const tk::Options& options = {});
    ~DravikConf() override;

    void askconfig();
    void _loadconfig();
    // Reads `file` into the record, then signals; a file that cannot be read changes nothing.
    void loadconfig(const std::optional<std::string>& file);
    void _saveconfig();
    // Writes the whole record, the keys of `with` and the window's current geometry to `filen`.
    // Side effect: the record takes those keys once the file is written; a failure shows an
    // error box with the reason and leaves the record as it was. Results: true when written.
    bool saveconfig(const std::string& filen, const fit::FitConfig& with = {});
    void loaddefaults();
    void setdefaults();
    void savedefaults();

    const std::shared_ptr<fit::FitConfig>& fitconfig() const { return fitconfig_; }
    const fit::FitConfig& fitdefaults() const { return fitdefaults_; }
    const std::string& configfile() const { return configfile_; }
    tk::IntVar fitconfigupdated;
    // Set when a loaded file or the defaults brought a Geometry the window is to take; the
    // window clears it. The Configure dialog has no geometry, so its OK leaves the window's
    // size and place alone.
    bool geometry_given = false;
    // Runs a sheet dialog; tests replace it.
    Dialog rundialog;

private:
    void signal() { fitconfigupdated.set(1); }
    // The one-sheet file dialog of Load and Save Config, proposing the record's file for key.
    std::optional<std::string> askfile(const std::string& tab, const std::string& key);
    std::shared_ptr<fit::FitConfig> fitconfig_;
    fit::FitConfig fitdefaults_;
    std::string configfile_;
};

}  // namespace quarvel
