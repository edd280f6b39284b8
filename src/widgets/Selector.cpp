/*
 * Wraps a menubutton whose menu lists the strings in optlist_, with each entry calling one shared
 * registered command with its text. choose stores that text in value, which the button displays,
 * and then calls callback. setoptions and fillmenu rebuild the menu from the list, and show_item
 * goes through the menu itself, so a programmatic pick behaves like a click.
 */
#include "widgets/Selector.hpp"

#include <algorithm>
#include <stdexcept>

namespace quarvel {

Selector::Selector(const tk::Window& master, std::vector<std::string> optlist,
                   std::function<void()> postcommand, Command command,
                   const tk::Options& options)
    : tk::Widget(master, "menubutton", options,
                 {{"borderwidth", 2},
                  {"indicatoron", 1},
                  {"relief", "raised"},
                  {"anchor", "c"},
                  {"highlightthickness", 2}}),
      value(interp()),
      callback(std::move(command)),
      optlist_(std::move(optlist)),
      menu_path_(path() + ".menu") {
    // The button is tied to value only when the caller passed no textvariable of its own;
    // otherwise value still changes but the button does not show it.
    bool ownVariable = std::none_of(options.begin(), options.end(), [](const tk::Option& o) {
        return o.name == "textvariable" || o.name == "-textvariable";
    });
    if (ownVariable) configure({{"textvariable", value}});
    // One command serves every entry: the entry passes its choice as a word, so the menu can be
    // rebuilt any number of times without making new commands.
    choose_cmd_ = register_callback(
        tk::make_callback([this](const tk::Args& a) { choose(a.str(0)); }), "choose");
    tk::Options menuOptions{{"tearoff", 0}};
    if (postcommand)
        menuOptions.push_back(
            {"postcommand", register_callback(tk::make_callback(std::move(postcommand)), "post")});
    interp().call("menu", menu_path_, menuOptions);
    configure({{"menu", menu_path_}});
    // With no choices, value is left untouched here, unlike setoptions, which sets it to the empty
    // text.
    if (!optlist_.empty()) value.set(optlist_.front());
    fillmenu();
}

Selector::~Selector() = default;

void Selector::setoptions(std::vector<std::string> newlist) {
    optlist_ = std::move(newlist);
    value.set(optlist_.empty() ? std::string() : optlist_.front());
    fillmenu();
}

void Selector::fillmenu() {
    tk::Window m = menu();
    m.call("delete", 0, "end");
    for (const std::string& item : optlist_)
        m.call("add", "command", "-label", item, "-command", tk::list(choose_cmd_, item));
}

void Selector::choose(const std::string& item) {
    value.set(item);
    if (callback) callback(item);
}

void Selector::show_item(const std::string& item) {
    auto it = std::find(optlist_.begin(), optlist_.end(), item);
    if (it == optlist_.end()) throw std::invalid_argument("Selector: no choice \"" + item + "\"");
    // With tearoff 0 the menu has no tear-off entry, so an entry's index equals its position in
    // optlist_. A repeated text always picks its first entry.
    menu().call("invoke", static_cast<std::int64_t>(it - optlist_.begin()));
}

}  // namespace quarvel
