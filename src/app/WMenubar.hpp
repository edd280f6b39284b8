#pragma once
// The menu bar of the main window: six menus built from tables by one routine, each entry
// calling an operation of the main window. Before each opening the Graph menu is relabelled
// from the graph's state and the Open Spec sub-menu follows the running SPEC versions. Entries
// with a keyboard shortcut show it as their accelerator, and the same table binds the keys in
// the main window, where they never take a key from an entry field that has the focus.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/GraphExport.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class Ombrix;

class WMenubar : public tk::Frame {
public:
    enum Kind { COMMAND = 1, SEPARATOR = 2, CASCADE = 3 };
    struct Item {
        Kind kind = COMMAND;
        std::string label{};
        std::function<void()> command{};                                // COMMAND
        std::function<tk::Window(const tk::Window& parent)> cascade{};  // CASCADE: builds the sub-menu
        std::string accelerator{};                                      // shown beside the label
        std::vector<std::string> keys{};                                // bound in the main window
    };
    struct MenuDesc {
        std::string title;
        std::function<void()> before;  // run before each opening; may be empty
        std::vector<Item> items;
    };

    // Builds the whole bar. Side effects: binds the shortcut keys on the main window's
    // top-level (removed again with the bar).
    explicit WMenubar(Ombrix& master, const tk::Options& options = {});
    ~WMenubar() override;

    tk::Window create_menu(const MenuDesc& menudesc);
    tk::Window open_specmenu(const tk::Window& parent);
    // File > Export: the graph as PNG (window size or a chosen one) or PDF, the curves as CSV.
    tk::Window open_exportmenu(const tk::Window& parent);
    // Drops the entries of versions no longer running, appends the new ones.
    void update_specmenu(const tk::Window& menu);
    void hide_src_area();
    void hide_scaninfo();
    void update_graphmenu();
    // Relabels a Graph menu entry: option is a key of graphmenu_index.
    void graph_menubar_conf(const std::string& option, const std::string& value);
    void version();
    void author();
    void contact();

    // The tables the bar was built from, in the order File, Window, Graph, Maths, Scan, Help.
    const std::vector<MenuDesc>& menus() const { return menus_; }
    // The menu button of each menu, by title.
    tk::Window menubutton(const std::string& title) const;

    std::vector<std::string> spec_list;
    int src_area_hiden = 0;
    int scaninfo_hiden = 0;
    std::optional<tk::Window> filemenu, winmenu, graphmenu, mathmenu, scanmenu, helpmenu;
    std::map<std::string, int> graphmenu_index;
    std::unique_ptr<GraphExport> exporter;

private:
    std::vector<MenuDesc> table();
    void bindKeys(const Item& item);
    int entryIndex(const tk::Window& menu, const std::string& label) const;
    // Relabels a Window entry and hides or shows its panel, as the flag says.
    void toggle(int& hidden, const char* hideLabel, const char* unhideLabel, void (Ombrix::*hide)(),
                void (Ombrix::*unhide)());

    Ombrix& master_;
    std::vector<MenuDesc> menus_;
    std::vector<std::unique_ptr<tk::Widget>> parts_;
    std::map<std::string, std::string> buttons_;  // title -> menu button path
    std::string keysTag_;                        // the top-level whose keys we bound
    std::vector<std::string> boundKeys_;
};

// The "not available yet" box of an operation whose window comes in a later version.
void notAvailable(const tk::Window& parent, const std::string& what);
// The master's openspec, or that box while this build has no pages for SPEC versions.
void openSpecVersion(Ombrix& master, const std::string& spec);

}  // namespace quarvel
