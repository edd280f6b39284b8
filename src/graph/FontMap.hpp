#pragma once
// PostScript font maps. With Tk 8.6's scalable fonts, graph and canvas PostScript output names
// every text in one default font unless -fontmap names a Tcl array mapping each font text used
// to a PostScript font and size. FontMap owns such an array.
#include <string>
#include <string_view>
#include <utility>

#include "tk/Interp.hpp"

namespace quarvel::tk {
class Graph;
}

namespace quarvel::graph {

class FontMap {
 public:
  explicit FontMap(tk::Interp& interp);
  ~FontMap();
  FontMap(const FontMap&) = delete;
  FontMap& operator=(const FontMap&) = delete;

  const std::string& name() const noexcept { return name_; }
  tk::Obj tcl_word() const { return name_; }  // the value for -fontmap

  // Maps the font text `tk_font` (exactly as given to a widget option) to its PostScript font,
  // at the nearest whole point size.
  void add(std::string_view tk_font);

  // The standard PostScript font and point size closest to a Tk font, e.g.
  // "Helvetica 12 bold" -> ("Helvetica-Bold", 12).
  static std::pair<std::string, double> postscript_font(tk::Interp& interp, std::string_view tk_font);

 private:
  tk::InterpRef interp_;
  std::string name_;
};

// Maps every font the graph shows (title, legend, axis ticks and titles, text markers) and sets
// the graph's PostScript -fontmap to `map`, which must live as long as the graph prints.
void map_graph_fonts(const tk::Graph& graph, FontMap& map);

}  // namespace quarvel::graph
