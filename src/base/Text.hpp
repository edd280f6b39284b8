#pragma once
// Splitting a text at one separator character: the colon lists typed in entries and held in
// environment keys, the comma lists of plot lists and marked scans. Toolkit-free and
// header-only.
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// Every part between separators, empty parts included, in order: "1::3" at ':' gives "1", ""
// and "3"; an empty text gives one empty part. Owned strings, so a temporary text may be split.
inline std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t end = text.find(sep);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

}  // namespace quarvel
