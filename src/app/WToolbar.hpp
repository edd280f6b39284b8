#pragma once
// The tool bar of the main window: 18 image buttons with help balloons, each calling an
// operation of the main window; the SPEC button pops up the running SPEC versions.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tk/Window.hpp"
#include "widgets/BalloonWidget.hpp"

namespace quarvel {

class Ombrix;

class WToolbar : public tk::Frame {
public:
    struct Button {
        int column;
        std::string image;            // file in the images directory
        std::function<void()> command;  // empty: the SPEC button
        std::string balloon;
        std::string sticky = "w";
    };

    // Reads the images (a missing image is a failure: tk::TclError naming the file) and
    // builds every button. Without `balloon` the bar makes its own.
    explicit WToolbar(Ombrix& master, BalloonWidget* balloon = nullptr, const tk::Options& options = {});
    ~WToolbar() override;

    // Posts a new menu of the running SPEC versions at the SPEC button's right edge.
    void open_spec_menu();
    void openspec(const std::string& spec);

    const std::vector<Button>& table() const { return table_; }
    // The button showing this image file.
    tk::Window button(const std::string& image) const;
    std::optional<tk::Window> specmenu;  // the last posted pop-up
    BalloonWidget& balloon() { return *balloon_; }

private:
    Ombrix& master_;
    std::unique_ptr<BalloonWidget> own_balloon_;
    BalloonWidget* balloon_;
    std::vector<Button> table_;
    std::vector<std::string> images_;
    std::vector<std::unique_ptr<tk::Widget>> parts_;
    std::map<std::string, std::string> buttons_;
    std::unique_ptr<tk::Widget> popup_;
};

}  // namespace quarvel
