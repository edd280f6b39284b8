#pragma once
// A menu button whose menu of choices can be replaced at any time.

#include <functional>
#include <string>
#include <vector>

#include "tk/Var.hpp"
#include "tk/Window.hpp"

namespace quarvel {

class Selector : public tk::Widget {
public:
    using Command = std::function<void(const std::string&)>;

    // `postcommand` runs before each opening of the menu; `command` gets the chosen text.
    Selector(const tk::Window& master, std::vector<std::string> optlist,
             std::function<void()> postcommand = {}, Command command = {},
             const tk::Options& options = {});
    ~Selector() override;

    // The text shown on the button. Setting it shows a choice without calling the command.
    tk::StringVar value;
    const std::vector<std::string>& optlist() const { return optlist_; }
    Command callback;

    // Replaces the choices; the first (or the empty text) is shown.
    void setoptions(std::vector<std::string> newlist);
    void fillmenu();
    // Picks `item` as the user would (sets `value`, calls the command). std::invalid_argument
    // when `item` is not a choice.
    void show_item(const std::string& item);

    tk::Window menu() const { return tk::Window(interp(), menu_path_); }

private:
    void choose(const std::string& item);

    std::vector<std::string> optlist_;
    std::string menu_path_;
    std::string choose_cmd_;
};

}  // namespace quarvel
