// Windows and widgets: paths, options, geometry, bindings, lifetime, boxes.
#include <gtest/gtest.h>

#include "tk/Var.hpp"
#include "tk/Window.hpp"
#include "tk/testing/TkFixture.hpp"
#include "HostileTexts.hpp"

namespace tk = quarvel::tk;
using quarvel::tk::testing::hostileTexts;

namespace {
// The first of the shared hostile texts, used wherever one sample is enough.
const std::string kHostile = hostileTexts().front();

// Each test gets its interpreter, root window, recorded boxes and queued box answers from
// TkFixture.
class WindowTest : public tk::testing::TkFixture {};

// A panel as the other components write them: defaults the caller may override.
class Panel : public tk::Frame {
 public:
  // Panel's ridge relief and border of 2 are passed as the defaults, so any option the caller
  // gives replaces them.
  Panel(const tk::Window& master, const tk::Options& options = {})
      : tk::Frame(master, options, {{"relief", "ridge"}, {"bd", 2}}) {}
};
}  // namespace

// Each child gets a path of its own under its master, defaults show unless overridden, cget
// accepts names with or without the dash, the "name" option fixes the last path element, and an
// unknown option throws TclError during construction.
TEST_F(WindowTest, ChildPathsAreUniqueAndOptionsOverrideDefaults) {
  Panel a(root());
  Panel b(root(), {{"bd", 5}, {"background", "white"}});
  Panel inner(a, {});  // (a) alone would pick the deleted copy constructor
  EXPECT_NE(a.path(), b.path());
  // rfind with position 0 returning 0 is a starts-with test: inner's path begins with a's path and
  // a dot.
  EXPECT_EQ(inner.path().rfind(a.path() + ".", 0), 0u);
  EXPECT_EQ(a.cget("relief").str(), "ridge");
  EXPECT_EQ(a.cget("-bd").as_int(), 2);
  EXPECT_EQ(b.cget("bd").as_int(), 5);
  EXPECT_EQ(b.cget("relief").str(), "ridge");
  tk::Frame named(root(), {{"name", "status"}});
  EXPECT_EQ(named.path(), ".status");
  EXPECT_THROW(tk::Frame(root(), {{"no_such_option", 1}}), tk::TclError);
}

// Hostile text survives a widget option in both directions, and a variable linked as textvariable
// shows and receives the entry's text.
TEST_F(WindowTest, HostileTextInOptionsIsKept) {
  for (const std::string& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile);
    tk::Widget label(root(), "label", {{"text", hostile}});
    EXPECT_EQ(label.cget("text").str(), hostile);
    label.configure({{"text", hostile + "2"}});
    EXPECT_EQ(label.cget("text").str(), hostile + "2");
    tk::StringVar var(interp(), hostile);
    // The variable as an option value passes its name, so the entry reads and writes it; inserting
    // at the end then appears in var.get().
    tk::Widget entry(root(), "entry", {{"textvariable", var}});
    EXPECT_EQ(entry.call("get").str(), hostile);
    entry.call("insert", "end", "[x]");
    EXPECT_EQ(var.get(), hostile + "[x]");
  }
  EXPECT_FALSE(interp().getvar_if("::x").has_value());
}

// pack and grid each attach a frame; forget detaches either kind and winfo manager becomes empty.
TEST_F(WindowTest, GeometryManagersAndForget) {
  tk::Frame f(root());
  // Tk refuses pack and grid for children of one master, so g is gridded inside a packed holder
  // rather than in the root.
  tk::Frame holder(root());
  holder.pack();
  tk::Frame g(holder.window());
  f.pack({{"side", "left"}, {"fill", "both"}});
  g.grid({{"row", 0}, {"column", 1}});
  EXPECT_EQ(f.winfo("manager").str(), "pack");
  EXPECT_EQ(g.winfo("manager").str(), "grid");
  f.forget();
  g.forget();
  EXPECT_EQ(f.winfo("manager").str(), "");
  EXPECT_EQ(g.winfo("manager").str(), "");
}

// A Frame going out of scope destroys its Tk window and the Tcl commands made with callback;
// destroyed from Tcl first, it frees those callbacks at once, and a later destroy() does nothing
// harmful.
TEST_F(WindowTest, WidgetDestroysItsWindowAndCallbacks) {
  auto token = std::make_shared<int>();
  std::string path, command;
  {
    tk::Frame f(root());
    path = f.path();
    command = f.callback([token] {});
    EXPECT_TRUE(f.exists());
    EXPECT_EQ(token.use_count(), 2);
  }
  // A fresh Window for the same path checks whether Tk still has it.
  EXPECT_FALSE(tk::Window(interp(), path).exists());
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(interp().call("info", "commands", command).str(), "");

  // Destroyed from Tcl first: the callbacks go with the window, the C++ object stays harmless.
  tk::Frame f(root());
  f.callback([token] {});
  // Passing the Frame as a word gives its path.
  interp().call("destroy", f);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(f.exists());
  f.destroy();
}

// The button's command destroys the button's own master while Tk is running it; the button goes
// with the frame, and invoke must return normally.
TEST_F(WindowTest, ButtonCommandMayDestroyItsOwnWindow) {
  auto frame = std::make_unique<tk::Frame>(root());
  int clicks = 0;
  tk::Widget button(*frame, "button", {{"command", frame->callback([&] {
                                         ++clicks;
                                         frame.reset();
                                       })}});
  button.call("invoke");
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button.exists());
}

TEST_F(WindowTest, BindingsPassFieldsUnchanged) {
  // The frame is given a size, packed and updated so it is mapped before events are generated on
  // it.
  tk::Frame f(root(), {{"width", 100}, {"height", 80}});
  f.pack();
  interp().update();
  std::vector<std::string> got;
  // The field list chooses the % substitutions passed as arguments: %d is the event's data and %W
  // the window path.
  f.bind("<<Open>>", [&](const tk::Args& a) { got = {a.str(0), a.str(1)}; }, {"%d", "%W"});
  for (const std::string& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile);
    interp().call("event", "generate", f, "<<Open>>", "-data", hostile);
    EXPECT_EQ(got, (std::vector<std::string>{hostile, f.path()}));
  }
  EXPECT_FALSE(interp().getvar_if("::x").has_value());

  std::vector<std::int64_t> xy;
  // %x and %y arrive as text and are read as integers; the second bind with add set keeps the
  // first one, so one click runs both.
  f.bind("<ButtonPress-1>", [&](const tk::Args& a) { xy = {a.as_int(0), a.as_int(1)}; }, {"%x", "%y"});
  int second = 0;
  f.bind("<ButtonPress-1>", [&] { ++second; }, {}, /*add=*/true);
  interp().call("event", "generate", f, "<ButtonPress-1>", "-x", 12, "-y", 34);
  EXPECT_EQ(xy, (std::vector<std::int64_t>{12, 34}));
  EXPECT_EQ(second, 1);

  // unbind drops every script on the sequence, so the second callback stays at 1.
  f.unbind("<ButtonPress-1>");
  interp().call("event", "generate", f, "<ButtonPress-1>", "-x", 1, "-y", 1);
  EXPECT_EQ(second, 1);

  // A field entry holding anything besides a % substitution is refused with invalid_argument.
  EXPECT_THROW(f.bind("<<X>>", [] {}, {"%d; exit"}), std::invalid_argument);
}

// An exception in a binding becomes a background error, recorded by the fixture once update has
// run.
TEST_F(WindowTest, ErrorsInBindingsAreBackgroundErrors) {
  tk::Frame f(root(), {{"width", 10}, {"height", 10}});
  f.pack();
  interp().update();
  f.bind("<<Fail>>", [] { throw std::runtime_error("binding failed"); });
  interp().call("event", "generate", f, "<<Fail>>");
  interp().update();
  ASSERT_EQ(background_errors.size(), 1u);
  EXPECT_STREQ(background_errors[0].what(), "binding failed");
}

TEST_F(WindowTest, BoxesCarryTitleAndText) {
  // The queued answer is what the fixture's box hook returns for the next question box.
  box_answers = {"no"};
  EXPECT_EQ(tk::ask_box(root(), "Question", kHostile), "no");
  tk::error_box(root(), "Error", kHostile);
  tk::info_box(root(), "Info", "done");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].type, "yesno");
  EXPECT_EQ(boxes[1].icon, tk::BoxIcon::error);
  EXPECT_EQ(boxes[1].message, kHostile);
  EXPECT_EQ(boxes[2].icon, tk::BoxIcon::info);
}

// With the hook removed the real box runs in its own wait loop, so a timer set before it reads the
// box's window title and presses OK from inside that loop.
TEST_F(WindowTest, RealMessageBoxShowsWordsVerbatim) {
  // The real tk_messageBox, closed by a timer pressing its OK button.
  interp().set_box_hook(nullptr);
  for (const std::string& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile);
    std::string title;
    // .__tk__messagebox is the window path Tk gives its message box.
    tk::Timer close = interp().after(std::chrono::milliseconds(100), [&] {
      title = interp().call("wm", "title", ".__tk__messagebox").str();
      interp().call(".__tk__messagebox.ok", "invoke");
    });
    EXPECT_EQ(interp().message_box({.icon = tk::BoxIcon::error, .title = hostile, .message = hostile,
                                    .type = "ok", .parent = "."}),
              "ok");
    EXPECT_EQ(title, hostile);
  }
  EXPECT_FALSE(interp().getvar_if("::x").has_value());
}

// Tk's box wraps its text three inches wide, which cuts a long file name in the middle of a
// word; the box widens for the longest word (up to the screen) and still wraps prose.
TEST_F(WindowTest, RealMessageBoxKeepsALongFileNameWhole) {
  // The hook is removed again so Tk's own box is measured.
  interp().set_box_hook(nullptr);
  const std::string path = "/data/beamline/2026/user-experiment-with-a-long-name/run_0042/sample_b_temperature_series.dat";
  const std::string message = "Spec file " + path + " is not correct\nnot a SPEC data file: no scan";
  // The -1 starting values stay if a timer never ran, which the comparisons then fail on.
  long wrap = -1, pathWidth = 0, screen = 0, prose = -1;
  tk::Timer close = interp().after(std::chrono::milliseconds(100), [&] {
    const std::string msg = ".__tk__messagebox.msg";
    // -wraplength is a screen distance; winfo pixels turns it into pixels to compare with the font
    // measure of the path.
    wrap = interp().call("winfo", "pixels", msg, interp().call(msg, "cget", "-wraplength")).as_int();
    pathWidth = interp().call("font", "measure", interp().call(msg, "cget", "-font"), path).as_int();
    screen = interp().call("winfo", "screenwidth", msg).as_int();
    interp().call(".__tk__messagebox.ok", "invoke");
  });
  interp().message_box({.icon = tk::BoxIcon::error, .title = "Error", .message = message, .type = "ok", .parent = "."});
  // The wrap must be at least the path's width, so it stays on one line, yet below the screen's
  // width.
  EXPECT_GE(wrap, pathWidth) << "the file name is broken across lines";
  EXPECT_LT(wrap, screen);

  // A box of ordinary words keeps Tk's own width.
  tk::Timer again = interp().after(std::chrono::milliseconds(100), [&] {
    const std::string msg = ".__tk__messagebox.msg";
    prose = interp().call("winfo", "pixels", msg, interp().call(msg, "cget", "-wraplength")).as_int();
    interp().call(".__tk__messagebox.ok", "invoke");
  });
  interp().message_box({.icon = tk::BoxIcon::info, .title = "Info",
                        .message = "a sentence of ordinary words that is long enough to need more than one line in the box",
                        .type = "ok", .parent = "."});
  // 3i converted to pixels on the root window gives Tk's default width to compare with.
  EXPECT_EQ(prose, interp().call("winfo", "pixels", ".", "3i").as_int());
}
