#pragma once
// Splitting a text at one separator character: the colon lists typed in entries and held in
// environment keys, the comma lists of plot lists and marked scans; one field of a CSV table;
// lines of any system's line ends. Toolkit-free and header-only.
#include <charconv>
#include <cmath>
#include <optional>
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

// Calls f(line) for each line of `text`, without its end: a line ends at "\n", "\r\n" or a
// lone "\r" (old Mac files), so a file from any system reads alike. A last line without an
// end counts when it is not empty.
template <class F>
void forEachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      f(text);
      return;
    }
    f(text.substr(0, end));
    const std::size_t next = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
}

// The 1-based line number of the byte at `offset` of `text`, counting line ends as
// forEachLine does.
inline std::size_t lineAt(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  return line;
}

// The Latin-1 bytes of a UTF-8 text whose characters are all below U+0100: how Tcl shows a
// file name holding bytes that are not UTF-8 ("caf\xe9" reads as "café"). None when the text
// holds another character or is not valid UTF-8, or when it is plain ASCII (the same bytes).
inline std::optional<std::string> latin1Bytes(std::string_view utf8) {
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if ((c != 0xC2 && c != 0xC3) || (next & 0xC0) != 0x80) return std::nullopt;
    out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    changed = true;
    ++i;
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace quarvel
