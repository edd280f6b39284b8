#pragma once
// GoogleTest fixture with a fresh Tcl/Tk interpreter per test. Skips when no X display is set.
// Message boxes are recorded (and answered from `box_answers`, "ok" by default) instead of shown,
// background errors are recorded, and lines from quarvel::say() are captured.
//
//     class MyPanelTest : public quarvel::tk::testing::TkFixture {};
//     TEST_F(MyPanelTest, Something) {
//       MyPanel panel(root());
//       interp().update();
//       ...
//     }
// A derived fixture that overrides SetUp() must call TkFixture::SetUp() first and return when
// IsSkipped().
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tk/Interp.hpp"
#include "base/Output.hpp"
#include "tk/Window.hpp"

namespace quarvel::tk::testing {

class TkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (DISPLAY is unset)";
    interp_ = std::make_unique<Interp>();
    interp_->set_box_hook([this](const BoxRequest& request) {
      boxes.push_back(request);
      if (box_answers.empty()) return std::string("ok");
      std::string answer = box_answers.front();
      box_answers.pop_front();
      return answer;
    });
    interp_->set_background_error_handler(
        [this](const TclError& error) { background_errors.push_back(error); });
    output_ = std::make_unique<OutputCapture>();
  }
  void TearDown() override {
    interp_.reset();
    output_.reset();
  }

  Interp& interp() { return *interp_; }
  Window root() { return Window::root(*interp_); }
  std::vector<std::string> output_lines() const { return output_ ? output_->lines() : std::vector<std::string>{}; }

  std::vector<BoxRequest> boxes;         // every message box asked for, in order
  std::deque<std::string> box_answers;   // answers to give, then "ok"
  std::vector<TclError> background_errors;

 private:
  std::unique_ptr<Interp> interp_;
  std::unique_ptr<OutputCapture> output_;
};

}  // namespace quarvel::tk::testing
