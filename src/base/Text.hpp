#pragma once
// Splitting a text at one separator character: the colon lists typed in entries and held in
// environment keys, the comma lists of plot lists and marked scans; one field of a CSV table.
// Toolkit-free and header-only.
#include <charconv>
#include <cmath>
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

// One field of a CSV table as spreadsheet programs read it: quoted, its quotes doubled, when it
// holds a comma, a quote or a line break (RFC 4180); and a text that a spreadsheet would take
// for a formula (first character '=', '+', '-', '@', a tab or a carriage return; a number such
// as -1.5 is not one) is quoted with an apostrophe before it, which shows it as plain text:
// "=1+2" is written "'=1+2" in quotes.
inline std::string csv_field(const std::string& text) {
  bool formula = false;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    formula = ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value);
  }
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

}  // namespace quarvel
