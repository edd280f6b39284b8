#pragma once
// One line on standard output: the channel for conditions that need no user action and for
// debug traces. Toolkit-free and header-only, so every component may use it; tests capture the
// lines with OutputCapture instead of reading the process's stdout.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

namespace detail {
struct OutputState {
  std::mutex mutex;
  std::function<void(std::string_view)> sink;  // empty: write to stdout
};
inline OutputState& output_state() {
  static OutputState state;
  return state;
}
}  // namespace detail

// Writes `line` and a newline to standard output (or to the active capture), flushed at once.
// Safe to call from any thread.
inline void say(std::string_view line) {
  auto& st = detail::output_state();
  std::lock_guard lock(st.mutex);
  if (st.sink) {
    st.sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// While alive, every say() line is recorded here instead of being written. Captures nest: the
// innermost one receives the lines, and the previous sink is restored on destruction.
class OutputCapture {
 public:
  OutputCapture() {
    auto& st = detail::output_state();
    std::lock_guard lock(st.mutex);
    previous_ = std::move(st.sink);
    st.sink = [this](std::string_view line) { lines_.emplace_back(line); };
  }
  ~OutputCapture() {
    auto& st = detail::output_state();
    std::lock_guard lock(st.mutex);
    st.sink = std::move(previous_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // The lines written so far (without their newlines).
  std::vector<std::string> lines() const {
    std::lock_guard lock(detail::output_state().mutex);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(detail::output_state().mutex);
    lines_.clear();
  }

 private:
  std::vector<std::string> lines_;
  std::function<void(std::string_view)> previous_;
};

}  // namespace quarvel
