// The BLT binding: loading, vectors through the C API, graph queries, tab sets, busy windows,
// and eps items on a canvas whose PostScript Ghostscript renders.
#include <gtest/gtest.h>


#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "child.hpp"
#include "tk/Blt.hpp"
#include "graph/FontMap.hpp"
#include "tk/testing/TkFixture.hpp"


namespace tk = quarvel::tk;
namespace g = quarvel::graph;
namespace fs = std::filesystem;

namespace {
// Holds Tcl command and variable substitution, a semicolon and a percent sign; it is used as
// element, label, tab and file name so that any layer pasting it into a script instead of passing
// it as a word would fail.
const std::string kHostile = "scan [12] $HOME; 50%.spec";

// TkFixture plus a scratch folder per test, made only when a test first asks for it.
class BltTest : public tk::testing::TkFixture {
 protected:
  void TearDown() override {
    // Only a folder temp_dir created is removed; tests that never asked for one leave the field
    // empty.
    if (!dir_.empty()) fs::remove_all(dir_);
    TkFixture::TearDown();
  }
  fs::path temp_dir() {
    if (dir_.empty()) {
      // The process id and the test name keep folders of concurrent test processes and of
      // different tests apart.
      dir_ = fs::temp_directory_path() / ("quarvel-blt-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
      fs::create_directories(dir_);
    }
    return dir_;
  }

 private:
  fs::path dir_;
};


// Renders PostScript to a grey map at 20 dpi; returns the pixels (empty when gs failed).
std::vector<unsigned char> render(const fs::path& ps, const fs::path& out) {
  // Renders to raw PGM (P5) at 20 dpi. Any Ghostscript failure gives no pixels, and the callers
  // then check whether Ghostscript exists at all.
  if (!testutil::ghostscript({"-sDEVICE=pgmraw", "-r20", "-sOutputFile=" + out.string(), ps.string()}).exited(0))
    return {};
  std::ifstream in(out, std::ios::binary);
  // A successful >> never yields an empty word, so word[0] is safe; a word starting with # drops
  // the rest of its line.
  auto token = [&in] {  // a header word, skipping "# ..." comment lines
    std::string word;
    while (in >> word && word[0] == '#') std::getline(in, word);
    return word;
  };
  // Only the binary grey format is accepted; anything else counts as a failed render.
  if (token() != "P5") return {};
  int w = std::stoi(token()), h = std::stoi(token());
  // maxval is skipped; each pixel is read as one byte.
  token();  // maxval
  // Exactly one whitespace byte separates the header from the raster; without this get it would be
  // read as the first pixel.
  in.get();
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  // A raster shorter than w*h bytes gives no pixels, not a partly filled picture.
  return in ? pixels : std::vector<unsigned char>{};
}

std::size_t dark_pixels(const std::vector<unsigned char>& pixels) {
  // Dark means a grey value under 64.
  return static_cast<std::size_t>(std::count_if(pixels.begin(), pixels.end(), [](unsigned char p) { return p < 64; }));
}
}  // namespace

// haveblt and havebltbusy both report true after one load. The second _loadBlt must issue no Tcl
// command at all, which the counter checks.
TEST_F(BltTest, LoadsOnceAndSetsBothFlags) {
  tk::_loadBlt();
  EXPECT_TRUE(tk::haveblt());
  EXPECT_TRUE(tk::havebltbusy(root()));
  auto before = interp().commands_issued();
  tk::_loadBlt(root());
  EXPECT_TRUE(tk::haveblt(root()));
  EXPECT_EQ(interp().commands_issued(), before);
}

TEST_F(BltTest, FallsBackToTheLinkedBlt) {
  // Make `package require BLT` fail: no index script, no unknown handler.
  interp().call("package", "forget", "BLT");
  // An empty unknown handler leaves package require no way to find BLT, so the true results below
  // can only come from BLT linked into the program.
  interp().call("package", "unknown", "");
  EXPECT_THROW(interp().call("package", "require", "BLT"), tk::TclError);
  EXPECT_TRUE(tk::haveblt());
  EXPECT_TRUE(tk::havebltbusy());
  EXPECT_EQ(interp().call("info", "commands", "::blt::graph").str(), "::blt::graph");
}

// Serials grow by one per vector and are not taken back. Destroying a deletes its Tcl command, and
// the next vector still gets b's serial plus one, so its name differs from a's.
TEST_F(BltTest, VectorSerialsAreNeverReused) {
  auto a = std::make_optional<tk::Vector>(interp());
  tk::Vector b(interp());
  EXPECT_EQ(b.serial(), a->serial() + 1);
  std::string a_name = a->name();
  a.reset();
  EXPECT_EQ(interp().call("info", "commands", a_name).str(), "");
  tk::Vector c(interp());
  EXPECT_EQ(c.serial(), b.serial() + 1);
  EXPECT_NE(c.name(), a_name);
  EXPECT_EQ(tk::Vector::next_serial(), c.serial() + 1);
}

// A copy shares the Tcl vector. Resetting the first holder leaves it usable through copy, and the
// command goes only when copy leaves scope.
TEST_F(BltTest, VectorLivesWithItsLastHolder) {
  std::string name;
  {
    auto first = std::make_unique<tk::Vector>(interp());
    name = first->name();
    tk::Vector copy = *first;
    first.reset();
    copy.set(std::vector<double>{1, 2});
    EXPECT_EQ(interp().call(name, "length").as_int(), 2);
  }
  EXPECT_EQ(interp().call("info", "commands", name).str(), "");
  // Made with a size: that many zeros.
  tk::Vector sized(interp(), 3);
  EXPECT_EQ(sized.get(), (std::vector<double>{0, 0, 0}));
}

TEST_F(BltTest, VectorDataRoundTripsThroughTheCApi) {
  tk::Vector v(interp());
  auto before = interp().commands_issued();
  EXPECT_TRUE(v.get().empty());
  EXPECT_EQ(v.length(), 0u);
  // Reading an empty vector must not issue a Tcl command, for example an index read.
  EXPECT_EQ(interp().commands_issued(), before);  // no index read of an empty vector

  v.set(std::vector<double>{1.5, -2, 3e10});
  v.append(4);
  v.append(std::vector<double>{5, 6});
  EXPECT_EQ(v.get(), (std::vector<double>{1.5, -2, 3e10, 4, 5, 6}));
  EXPECT_EQ(v.length(), 6u);
  // Tcl sees the same values.
  EXPECT_EQ(interp().call(v, "length").as_int(), 6);
  EXPECT_DOUBLE_EQ(interp().call(v, "index", 2).as_double(), 3e10);
  // name(end) reads through the Tcl array variable tied to the vector, a third path besides the C
  // API and the vector command.
  EXPECT_DOUBLE_EQ(interp().call("set", v.name() + "(end)").as_double(), 6);

  std::vector<double> big(1'000'000);
  // 0.25, 1.25, and so on up to 999999.25 are all exact in a double, so get must equal big element
  // for element.
  std::iota(big.begin(), big.end(), 0.25);
  v.set(big);
  EXPECT_EQ(v.get(), big);
  std::vector<double> more(100'000, -1);
  v.append(more);
  EXPECT_EQ(v.length(), big.size() + more.size());
  // Index big.size() is the first of the appended -1 values, read straight from the view.
  EXPECT_EQ(v.view()[big.size()], -1);
  v.set(std::vector<double>{});
  EXPECT_TRUE(v.get().empty());

  // Changed from Tcl, read through the C API.
  interp().call(v, "set", tk::list(7, 8, 9));
  EXPECT_EQ(v.get(), (std::vector<double>{7, 8, 9}));
}

// Once Tcl has destroyed the vector, the C++ object reports TclError on use.
TEST_F(BltTest, VectorDestroyedFromTclRaisesTclError) {
  tk::Vector v(interp());
  interp().call("::blt::vector", "destroy", v);
  EXPECT_THROW(v.length(), tk::TclError);
  EXPECT_THROW(v.set(std::vector<double>{1}), tk::TclError);
}

TEST_F(BltTest, GraphElementsFollowTheirVectors) {
  tk::Graph graph(root(), {{"width", 400}, {"height", 300}},
                 {{"topmargin", 0}, {"title", ""}, {"bufferelements", 0}});
  graph.pack();
  tk::Vector x(interp()), y(interp());
  x.set(std::vector<double>{0, 1, 2, 3, 4});
  y.set(std::vector<double>{0, 10, 40, 10, 0});
  // kHostile serves as element name and label, so both must pass through as single words.
  graph.element_create(kHostile, {{"xdata", x}, {"ydata", y}, {"label", kHostile}, {"symbol", "circle"}});
  // loose 0 makes the x axis span exactly the data, 0 to 4; after 8 is appended and the display
  // updates, the upper limit follows to 8.
  graph.xaxis_configure({{"loose", 0}});
  interp().update();
  EXPECT_EQ(graph.element_names(), std::vector<std::string>{kHostile});
  EXPECT_EQ(graph.element_cget(kHostile, "label"), kHostile);
  EXPECT_EQ(graph.element_cget(kHostile, "-xdata"), x.name());
  EXPECT_EQ(graph.xaxis_limits(), (std::pair<double, double>{0, 4}));

  x.append(8);
  y.append(5);
  interp().update();
  EXPECT_EQ(graph.xaxis_limits().second, 8);

  // Data point (2, 40) in screen pixels; mapping back goes through whole pixels, hence the
  // tolerances 0.05 and 0.5.
  auto [px, py] = graph.transform(2, 40);
  EXPECT_TRUE(graph.inside(px, py));
  EXPECT_FALSE(graph.inside(-10, -10));
  auto [gx, gy] = graph.invtransform(px, py);
  EXPECT_NEAR(gx, 2, 0.05);
  EXPECT_NEAR(gy, 40, 0.5);

  // Searching one pixel right of and below the point finds index 2 (x 2, y 40) at about 1.4
  // pixels, under the bound of 3.
  auto hit = graph.element_closest(px + 1, py + 1, kHostile);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->name, kHostile);
  EXPECT_EQ(hit->index, 2);
  EXPECT_DOUBLE_EQ(hit->x, 2);
  EXPECT_DOUBLE_EQ(hit->y, 40);
  EXPECT_LT(hit->dist, 3);
  EXPECT_TRUE(graph.element_closest(px + 1, py + 1).has_value());
  // A second element nearer to the point: the named search ignores it, the display list stays.
  tk::Vector y2(interp());
  // y2 has six values to match x after the append, and differs only at index 2 (41 against 40), so
  // other lies nearer that spot.
  y2.set(std::vector<double>{0, 10, 41, 10, 0, 5});
  graph.element_create("other", {{"xdata", x}, {"ydata", y2}});
  interp().update();
  auto shown = graph.call("element", "show").as_strings();
  // The named search must return kHostile although other is nearer, and must leave the element
  // show list as it was.
  auto named = graph.element_closest(px, py, kHostile);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->name, kHostile);
  EXPECT_EQ(graph.call("element", "show").as_strings(), shown);
  EXPECT_EQ(graph.element_closest(graph.transform(2, 41).first, graph.transform(2, 41).second)->name, "other");
  graph.element_delete("other");

  // Far from every point, or only hidden elements: absent.
  EXPECT_FALSE(graph.element_closest(px + 60, py + 60, kHostile).has_value());
  // With the only element hidden, the search over all elements finds nothing.
  graph.element_configure(kHostile, {{"hide", 1}});
  EXPECT_FALSE(graph.element_closest(px, py).has_value());

  graph.element_delete(kHostile);
  EXPECT_TRUE(graph.element_names().empty());
}

TEST_F(BltTest, GraphComponentsConfigureAndAnswer) {
  tk::Graph graph(root());
  graph.pack();
  // Axis, pen, marker, crosshairs, grid and legend options are set and read back with the leading
  // dash left out. The hostile title comes back unchanged.
  graph.axis_configure("y", {{"title", kHostile}, {"logscale", 0}});
  EXPECT_EQ(graph.axis_cget("y", "title"), kHostile);
  EXPECT_EQ(graph.yaxis_cget("title"), kHostile);
  graph.y2axis_configure({{"hide", 0}});
  EXPECT_EQ(graph.y2axis_cget("hide"), "0");
  graph.pen_create("active", {{"color", "red"}});
  EXPECT_EQ(graph.pen_cget("active", "color"), "red");
  graph.pen_configure("active", {{"linewidth", 2}});
  std::string marker = graph.marker_create("text", {{"text", kHostile}, {"coords", tk::list(1, 1)}});
  EXPECT_FALSE(marker.empty());
  graph.marker_configure(marker, {{"text", "other"}});
  graph.marker_delete(marker);
  graph.crosshairs_configure({{"hide", 1}});
  EXPECT_EQ(graph.crosshairs_cget("hide"), "1");
  graph.crosshairs_toggle();
  EXPECT_EQ(graph.crosshairs_cget("hide"), "0");
  // The grid's starting hide value is read first, so the toggle is checked whatever the default
  // is.
  std::string grid = graph.grid_cget("hide");
  graph.grid_toggle();
  EXPECT_NE(graph.grid_cget("hide"), grid);
  graph.legend_configure({{"hide", 0}});
  // Tcl errors from an unknown element or option come back as TclError.
  EXPECT_THROW(graph.element_configure("missing", {{"hide", 1}}), tk::TclError);
  EXPECT_THROW(graph.xaxis_configure({{"nonsense", 1}}), tk::TclError);
}

TEST_F(BltTest, LegendBindingsCallBack) {
  tk::Graph graph(root(), {{"width", 300}, {"height", 200}});
  graph.pack();
  tk::Vector x(interp()), y(interp());
  x.set(std::vector<double>{0, 1});
  y.set(std::vector<double>{0, 1});
  graph.element_create(kHostile, {{"xdata", x}, {"ydata", y}, {"label", kHostile}});
  interp().update();
  // Find a point on the legend entry.
  std::optional<std::pair<int, int>> spot;
  // Scans a 4-pixel grid over the 300 by 200 graph for a point where legend get names the element.
  for (int px = 0; px < 300 && !spot; px += 4)
    for (int py = 0; py < 200 && !spot; py += 4)
      if (graph.call("legend", "get", "@" + std::to_string(px) + "," + std::to_string(py)).str() == kHostile)
        spot = std::pair{px, py};
  ASSERT_TRUE(spot.has_value());

  std::vector<std::string> got;
  // The first binding passes %x and %y as arguments; the second, with append true, adds a callback
  // after it instead of replacing it.
  graph.legend_bind(kHostile, "<ButtonPress-1>", [&](const tk::Args& a) { got.push_back(a.str(0) + "," + a.str(1)); },
                    false, {"%x", "%y"});
  graph.legend_bind(kHostile, "<ButtonPress-1>", [&] { got.push_back("added"); }, true);
  interp().call("event", "generate", graph, "<Motion>", "-x", spot->first, "-y", spot->second);
  interp().call("event", "generate", graph, "<ButtonPress-1>", "-x", spot->first, "-y", spot->second);
  interp().update();
  std::string where = std::to_string(spot->first) + "," + std::to_string(spot->second);
  // Both callbacks ran once, in binding order, and %x,%y gave the spot's own coordinates.
  EXPECT_EQ(got, (std::vector<std::string>{where, "added"}));
}

TEST_F(BltTest, TabsetIndexOfNoSelectionIsAbsent) {
  // The name option fixes the widget path, here .sources under the root.
  tk::Tabset tabs(root(), {{"name", "sources"}, {"relief", "flat"}});
  EXPECT_EQ(tabs.path(), ".sources");
  // With no tab selected, index("select") is absent instead of an error or a number.
  EXPECT_FALSE(tabs.index("select").has_value());
  int invoked = 0;
  tk::Frame page(tabs);
  tabs.insert("end", kHostile, {{"text", kHostile}, {"window", page}, {"fill", "both"},
                                {"command", tabs.callback([&] { ++invoked; return 5; })}});
  // Inserting at 0 moves the hostile tab to index 1, and inserting selects nothing.
  tabs.insert(0, "first", {{"text", "first"}});
  EXPECT_FALSE(tabs.index("select").has_value());
  EXPECT_EQ(tabs.get(1), kHostile);
  EXPECT_EQ(tabs.invoke(1).as_int(), 5);
  EXPECT_EQ(invoked, 1);
  tabs.call("select", 1);
  EXPECT_EQ(tabs.index("select"), std::optional<std::int64_t>(1));
  tabs.tab_configure(kHostile, {{"text", "renamed"}});
  EXPECT_EQ(interp().call(tabs, "tab", "cget", kHostile, "-text").str(), "renamed");
  tabs.activate(0);
  // Deleting tab 0 moves the hostile tab back to index 0.
  tabs.delete_tab(0);
  EXPECT_EQ(tabs.get(0), kHostile);

  // BLT answers a query for a sequence with no binding by an (empty) error.
  auto bound = [&] {
    try {
      return tabs.call("bind", kHostile, "<ButtonRelease-3>").str();
    } catch (const tk::TclError&) {
      return std::string();
    }
  };
  // tag_bind returns the Tcl command it made. The bound script is that command followed by %x %y,
  // and unbinding deletes the command as well.
  std::string id = tabs.tag_bind(kHostile, "<ButtonRelease-3>", [] {}, false, {"%x", "%y"});
  EXPECT_EQ(interp().call("info", "commands", id).str(), id);
  EXPECT_EQ(bound(), id + " %x %y");
  tabs.tag_unbind(kHostile, "<ButtonRelease-3>", id);
  EXPECT_EQ(interp().call("info", "commands", id).str(), "");
  EXPECT_EQ(bound(), "");
}

TEST_F(BltTest, BusyHoldAndRelease) {
  tk::Frame panel(root(), {{"width", 50}, {"height", 50}});
  panel.pack();
  interp().update();
  // The update after busy_hold lets the busy window appear before isbusy is asked.
  tk::busy_hold(panel);
  interp().update();
  EXPECT_EQ(interp().call("::blt::busy", "isbusy", panel).str(), panel.path());
  tk::busy_release(panel);
  EXPECT_EQ(interp().call("::blt::busy", "isbusy", panel).str(), "");
}

TEST_F(BltTest, GraphPostScriptRenders) {
  tk::Graph graph(root(), {{"width", 300}, {"height", 200}});
  graph.pack();
  tk::Vector x(interp()), y(interp());
  x.set(std::vector<double>{0, 1, 2});
  y.set(std::vector<double>{0, 1, 0});
  graph.element_create("c", {{"xdata", x}, {"ydata", y}, {"linewidth", 3}});
  interp().update();
  // The output file is named with kHostile, so the path must reach postscript as a single word.
  fs::path ps = temp_dir() / kHostile;
  graph.postscript_configure({{"decorations", 0}});
  graph.postscript_output(ps.string());
  ASSERT_TRUE(fs::exists(ps));
  auto pixels = render(ps, temp_dir() / "graph.pgm");
  // The test is skipped only when the render failed and gs --version fails too; a failed render
  // with Ghostscript present fails the test.
  if (pixels.empty() && !testutil::run("gs", {"--version"}).exited(0)) GTEST_SKIP() << "Ghostscript is not installed";
  ASSERT_FALSE(pixels.empty());
  // A 3-pixel line at 20 dpi still leaves more than 10 dark pixels.
  EXPECT_GT(dark_pixels(pixels), 10u);
}

TEST_F(BltTest, EpsItemsAreEmbeddedInCanvasPostScript) {
  // The EPS file name holds the same Tcl-special characters; its body fills a 100 by 100 square.
  fs::path eps = temp_dir() / "scan [12] $HOME; 50%.eps";
  {
    std::ofstream out(eps);
    out << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n%%BeginProlog\n"
           "0 0 moveto 100 0 lineto 100 100 lineto 0 100 lineto closepath fill\n"
           "showpage\n%%EOF\n";
  }
  tk::PsCanvas canvas(root(), {{"width", 300}, {"height", 300}, {"background", "white"}});
  canvas.pack();
  auto item = canvas.create_eps(10, 10, {{"anchor", "nw"}, {"file", eps.string()}, {"width", 200}, {"height", 200}});
  EXPECT_EQ(canvas.call("type", item).str(), "eps");
  EXPECT_EQ(canvas.call("itemcget", item, "-file").str(), eps.string());
  // showimage is false, so the canvas shows no preview and the file is only copied into the
  // PostScript.
  EXPECT_EQ(canvas.call("itemcget", item, "-showimage").as_bool(), false);
  // An image option is refused with invalid_argument.
  EXPECT_THROW(canvas.create_eps(0, 0, {{"image", "img"}}), std::invalid_argument);
  // Files whose first drawing line BLT would drop, or that it would not copy at all.
  for (const char* body : {"%%EndComments\n0 0 moveto\n", "0 0 moveto\n"}) {
    fs::path bad = temp_dir() / "bad.eps";
    std::ofstream(bad) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" << body;
    EXPECT_THROW(canvas.create_eps(0, 0, {{"file", bad.string()}}), std::runtime_error) << body;
  }
  // A missing file gives TclError.
  EXPECT_THROW(canvas.create_eps(0, 0, {{"file", (temp_dir() / "missing.eps").string()}}), tk::TclError);
  // None of the refused creations left an item behind; only the first eps item exists.
  EXPECT_EQ(canvas.call("find", "all").as_strings().size(), 1u);
  interp().update();

  fs::path ps = temp_dir() / "page.ps";
  canvas.call("postscript", "-file", ps.string());
  std::ifstream in(ps);
  std::stringstream text;
  text << in.rdbuf();
  // The canvas PostScript names the included file by its full path and copies the square's drawing
  // line verbatim.
  EXPECT_NE(text.str().find("including \"" + eps.string() + "\""), std::string::npos);
  EXPECT_NE(text.str().find("100 100 lineto 0 100 lineto closepath fill"), std::string::npos);
  auto pixels = render(ps, temp_dir() / "page.pgm");
  if (pixels.empty() && !testutil::run("gs", {"--version"}).exited(0)) GTEST_SKIP() << "Ghostscript is not installed";
  ASSERT_FALSE(pixels.empty());
  // The embedded square is filled black: a good share of the page is dark.
  EXPECT_GT(dark_pixels(pixels), 100u);
  // The canvas is destroyed inside the test, while the temporary folder still exists.
  canvas.destroy();
}

TEST_F(BltTest, FontMapsNameStandardPostScriptFonts) {
  struct Case {
    const char* tk_font;
    const char* ps_font;
    double size;
  };
  // Bold adds -Bold, Times italic gives -Italic, Courier bold italic gives -BoldOblique, and plain
  // Times becomes Times-Roman; the size is the Tk point size.
  const Case cases[] = {
      {"Helvetica 12 bold", "Helvetica-Bold", 12},
      {"Helvetica 10", "Helvetica", 10},
      {"Times 14 italic", "Times-Italic", 14},
      {"Times 9", "Times-Roman", 9},
      {"Courier 8 bold italic", "Courier-BoldOblique", 8},
  };
  for (const Case& c : cases) {
    auto [font, size] = g::FontMap::postscript_font(interp(), c.tk_font);
    EXPECT_EQ(font, c.ps_font) << c.tk_font;
    EXPECT_DOUBLE_EQ(size, c.size) << c.tk_font;
  }

  tk::Graph graph(root(), {{"width", 300}, {"height", 200}, {"font", "Times 15 bold"}, {"title", "T"}});
  graph.xaxis_configure({{"tickfont", "Courier 9"}, {"title", "x"}, {"titlefont", "Helvetica 13 bold"}});
  graph.pack();
  interp().update();
  g::FontMap map(interp());
  // Sets the graph's -fontmap to the map's array and adds one entry per font the graph uses; the
  // entry for Times 15 bold reads Times-Bold 15.
  g::map_graph_fonts(graph, map);
  EXPECT_EQ(graph.call("postscript", "cget", "-fontmap").str(), map.name());
  EXPECT_EQ(interp().call("array", "get", map.name(), "Times 15 bold").as_strings(),
            (std::vector<std::string>{"Times 15 bold", "Times-Bold 15"}));
  fs::path ps = temp_dir() / "fonts.ps";
  graph.postscript_output(ps.string());
  std::ifstream in(ps);
  std::stringstream text;
  text << in.rdbuf();
  // The output must use the mapped names for the graph, tick and title fonts.
  EXPECT_NE(text.str().find("15 /Times-Bold"), std::string::npos);
  EXPECT_NE(text.str().find("/Courier"), std::string::npos);
  EXPECT_NE(text.str().find("/Helvetica-Bold"), std::string::npos);
}
