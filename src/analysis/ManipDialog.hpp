#pragma once
// The f(y) dialog: three entry fields for factor, offset and constant of
// f(y) = Factor * (y - Offset) + Constant, and a "Do it!" button that runs the owner's action.
// It computes nothing itself: the owner reads the texts and hands them to SpecFunctions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tk/Window.hpp"

namespace quarvel {

class ManipDialog : public tk::Toplevel {
public:
    // A top-level window titled "f(y)" showing the three values as reals.
    ManipDialog(const tk::Window& master, double factor, double offset, double constant,
                std::function<void()> doit);
    ~ManipDialog() override;

    // The texts typed in the entry fields, unchecked.
    std::string factor() const;
    std::string offset() const;
    std::string constant() const;
    // Brings the window to the front.
    void raise() const;

    const tk::Window& entry(int i) const { return *entries_.at(std::size_t(i)); }
    const tk::Window& button() const { return *button_; }

private:
    std::vector<std::unique_ptr<tk::Widget>> parts_;
    std::vector<tk::Widget*> entries_;
    tk::Widget* button_ = nullptr;
};

}  // namespace quarvel
