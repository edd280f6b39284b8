#pragma once
// Delayed help balloons (tool tips) and status-line help for widgets, and for the items of a
// canvas or the tabs of a tab set.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "events/EventHandler.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class BalloonWidget : public tk::Toplevel {
public:
    // Balloon options; `options` given to the constructor or configure() may name them (e.g.
    // {"initwait", 200}); every other option goes to the top-level window.
    struct Settings {
        int initwait = 500;             // milliseconds before a balloon shows
        std::string state = "both";     // both, balloon, status, none
        std::string relmouse = "none";  // both, x, y, none: coordinates that follow the pointer
        // A command prefix (e.g. a tk::Command's name) called with the status help text, and
        // without it to clear the status; empty: none.
        std::string statuscommand;
        int xoffset = 20;
        int yoffset = 1;
        std::string label_justify = "left";
        // Stored for configure/cget only.
        std::string label_background = "lightyellow";
        int hull_borderwidth = 0;
        int hull_background = 0;
        int hull_highlightthickness = 1;
        std::string hull_highlightbackground = "black";
    };

    // Without `eh` the balloon listens on a private handler.
    BalloonWidget(const tk::Window& master, EventHandler* eh = nullptr,
                  const tk::Options& options = {});
    ~BalloonWidget() override;

    // Help for a whole widget; a missing status text takes the balloon text. Both none: only
    // removes this balloon's earlier bindings.
    void bind(const tk::Window& widget, std::optional<std::string> balloonHelp,
              std::optional<std::string> statusHelp = std::nullopt);
    void unbind(const tk::Window& widget);
    // Help for the items with `tag` in a canvas, or for a tab of a tab set.
    void tagbind(const tk::Window& widget, const std::string& tag,
                 std::optional<std::string> balloonHelp,
                 std::optional<std::string> statusHelp = std::nullopt);
    void tagunbind(const tk::Window& widget, const std::string& tag);

    void showstatus(const std::optional<std::string>& statusHelp);
    void clearstatus() { showstatus(std::nullopt); }

    std::string cget(std::string_view option) const;
    // Balloon options are stored; the others go to the top-level window.
    void configure(const tk::Options& options);
    // The top-level's configuration with the balloon options added.
    tk::Obj configure() const;

    const Settings& settings() const { return settings_; }
    EventHandler& eventhandler() { return *eh_; }
    const tk::Window& label() const { return label_; }
    bool pending() const { return timer_.pending(); }

    // Cancels a pending show, then destroys the window.
    void destroy();

private:
    struct Help {
        std::optional<std::string> balloon;
        std::optional<std::string> status;
    };
    using Key = std::pair<std::string, std::optional<std::string>>;  // widget path, tag

    tk::Options takeSettings(const tk::Options& options);
    void install(const tk::Window& widget, const std::optional<std::string>& tag, Help help);
    void remove(const tk::Window& widget, const std::optional<std::string>& tag);
    void enter(const std::string& widget, const std::optional<std::string>& tag);
    void leave();
    void buttonpress();
    void showballoon(const std::string& widget, const std::optional<std::string>& tag);
    void withdraw();

    Settings settings_;
    std::unique_ptr<EventHandler> own_eh_;
    EventHandler* eh_;
    tk::Window label_;
    tk::Timer timer_;
    std::map<Key, Help> registry_;
    std::string enter_cmd_, motion_cmd_, leave_cmd_, press_cmd_;
};

}  // namespace quarvel
