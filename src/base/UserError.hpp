#pragma once
// A failure the user must see: it travels as an exception up to the handler of the user action,
// which shows a modal error box with this title and text and leaves the application running.
// Toolkit-free, so cores may throw it. Callbacks registered through quarvel::tk show the box
// themselves when one escapes them.
#include <stdexcept>
#include <string>

namespace quarvel {

// The text of a box that reports bad outside input (a data file, a theory file): the
// system's own message exactly as it stands, then the reason on a second line of the same box,
// so the user learns what is wrong without the message changing.
inline std::string withReason(std::string text, const std::string& reason) {
  if (!reason.empty()) text += "\n" + reason;
  return text;
}

class UserError : public std::runtime_error {
 public:
  explicit UserError(std::string text, std::string title = "Error")
      : std::runtime_error(text), title_(std::move(title)), text_(std::move(text)) {}
  const std::string& title() const noexcept { return title_; }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string title_;
  std::string text_;
};

}  // namespace quarvel
