/*
 * Builds a Tcl array that maps each Tk font text a graph uses to a PostScript font name and whole
 * point size, then points the graph's PostScript -fontmap at it. postscript_font asks Tk for the
 * font's actual family, weight, slant and size, and picks Courier, Times, Symbol or Helvetica from
 * words in the family name. add stores that result under the font text, and map_graph_fonts calls
 * add for every font option of the graph before setting -fontmap. The array is created empty by
 * the constructor and unset by the destructor, but only while the interpreter still exists.
 */
#include "graph/FontMap.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "tk/Blt.hpp"

namespace quarvel::graph {

namespace {
// Each byte goes through unsigned char so that std::tolower never gets a negative value for bytes
// above 127.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}
bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
}  // namespace

// Setting an empty list creates the array, so -fontmap names an existing variable even before any
// add; unique_name keeps several maps apart.
FontMap::FontMap(tk::Interp& interp) : interp_(interp.ref()), name_(interp.unique_name("fontmap")) {
  interp.call("array", "set", name_, tk::list());
}

FontMap::~FontMap() {
  // The map may outlive its interpreter. Any error of unset is swallowed, because a destructor
  // must not throw.
  if (tk::Interp* in = interp_.get()) {
    try {
      in->call("unset", "-nocomplain", name_);
    } catch (...) {
    }
  }
}

std::pair<std::string, double> FontMap::postscript_font(tk::Interp& interp, std::string_view tk_font) {
  std::string family = lower(interp.call("font", "actual", tk_font, "-family").str());
  bool bold = interp.call("font", "actual", tk_font, "-weight").str() == "bold";
  bool italic = interp.call("font", "actual", tk_font, "-slant").str() == "italic";
  double size = interp.call("font", "actual", tk_font, "-size").as_double();
  // Tk reports pixel sizes as negative numbers, and tk scaling is pixels per point: -16 at a
  // scaling of 1.333 gives 12 points.
  if (size < 0) size = -size / interp.call("tk", "scaling").as_double();  // pixels -> points
  if (size == 0) size = 12;

  std::string base;
  const char* upright = "";
  const char* slanted = "Oblique";
  // Monospace is tested first, so a family like "dejavu sans mono" gives Courier. "serif" counts
  // only without "sans", so "sans serif" falls through to Helvetica.
  if (has(family, "courier") || has(family, "mono") || has(family, "fixed")) {
    base = "Courier";
  } else if (has(family, "times") || has(family, "roman") ||
             (has(family, "serif") && !has(family, "sans"))) {
    base = "Times";
    upright = "Roman";
    slanted = "Italic";
  } else if (has(family, "symbol")) {
    return {"Symbol", size};
  } else {
    base = "Helvetica";
  }
  // Bold italic Times gives "Times-BoldItalic", plain Times gives "Times-Roman", and plain
  // Helvetica stays bare. The size is rounded to one decimal.
  std::string style = std::string(bold ? "Bold" : "") + (italic ? slanted : "");
  if (style.empty()) style = upright;
  return {style.empty() ? base : base + "-" + style, std::round(size * 10) / 10};
}

void FontMap::add(std::string_view tk_font) {
  // An option with no font set reads as empty text and gets no entry.
  if (tk_font.empty()) return;
  tk::Interp& in = *interp_;
  auto [font, size] = postscript_font(in, tk_font);
  // Whole points: BLT's graph reads the size as an integer and, given "10.0", drops the whole
  // entry for its default 12-point bold font.
  in.call("array", "set", name_, tk::list(tk_font, tk::list(font, std::lround(size))));
}

void map_graph_fonts(const tk::Graph& graph, FontMap& map) {
  map.add(graph.cget("font").str());
  map.add(graph.call("legend", "cget", "-font").str());
  for (const std::string& axis : graph.call("axis", "names").as_strings()) {
    map.add(graph.axis_cget(axis, "tickfont"));
    map.add(graph.axis_cget(axis, "titlefont"));
  }
  for (const std::string& marker : graph.call("marker", "names").as_strings())
    if (graph.call("marker", "type", marker).str() == "text")
      map.add(graph.call("marker", "cget", marker, "-font").str());
  graph.postscript_configure({{"fontmap", map}});
}

}  // namespace quarvel::graph
