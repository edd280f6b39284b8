// The interpreter: safe words, errors, callbacks, timers, variables.
#include <gtest/gtest.h>

#include <thread>

#include "tk/Interp.hpp"
#include "base/UserError.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"
#include "tk/testing/TkFixture.hpp"
#include "HostileTexts.hpp"

namespace tk = quarvel::tk;
using quarvel::tk::testing::hostileTexts;

namespace {
// The first of the shared hostile texts, used wherever one sample is enough.
const std::string kHostile = hostileTexts().front();

// Each test gets its interpreter, root window and the recorded message boxes and background errors
// from TkFixture.
class InterpTest : public tk::testing::TkFixture {};
}  // namespace

// Each argument of call must reach Tcl as one word, byte for byte: set stores it, string length
// counts it as a whole word, and list keeps it as one element beside the numbers 1 and 2.5 turned
// into their usual text.
TEST_F(InterpTest, WordsReachTclUnevaluated) {
  for (const std::string& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile);
    interp().call("set", "::probe", hostile);
    EXPECT_EQ(interp().getvar("::probe").str(), hostile);
    EXPECT_EQ(interp().call("string", "length", hostile).as_int(), static_cast<long>(hostile.size()));
    EXPECT_EQ(interp().call("list", hostile, 1, 2.5).as_strings(),
              (std::vector<std::string>{hostile, "1", "2.5"}));
  }
  // The words are one command: a ';' or a closing brace does not start a second one.
  EXPECT_FALSE(interp().getvar_if("::x").has_value());
}

// A Tcl error raised in a procedure becomes a TclError whose what() is the Tcl message, while
// errorinfo() keeps Tcl's trace naming the procedure it came from.
TEST_F(InterpTest, TclErrorsCarryErrorInfo) {
  interp().eval_trusted("proc ::failing {x} { error \"bad $x\" }");
  try {
    interp().call("::failing", kHostile);
    FAIL() << "no exception";
  } catch (const tk::TclError& e) {
    EXPECT_EQ(std::string(e.what()), "bad " + kHostile);
    EXPECT_NE(e.errorinfo().find("(procedure \"::failing\""), std::string::npos) << e.errorinfo();
  }
  // An unknown command and an unset variable both throw TclError.
  EXPECT_THROW(interp().call("no_such_command"), tk::TclError);
  EXPECT_THROW(interp().getvar("::unset_variable"), tk::TclError);
  // A null Obj among the words of evalv is refused on the C++ side with invalid_argument, not with
  // a TclError.
  EXPECT_THROW(interp().evalv(std::vector<tk::Obj>{"set", tk::Obj()}), std::invalid_argument);
  // The interpreter is still usable.
  EXPECT_EQ(interp().call("expr", "1+1").as_int(), 2);
}

// The callback receives every argument as given, the empty last one included, and returns how many
// it got; that count comes back as the Tcl result, so two words give 2.
TEST_F(InterpTest, CallbacksReceiveTheirArgumentsUnchanged) {
  std::vector<std::string> got;
  tk::Command cmd = interp().command([&](const tk::Args& a) {
    for (std::size_t i = 0; i < a.size(); ++i) got.push_back(a.str(i));
    return a.size();
  });
  // relay makes a Tcl script invoke the command itself, reading the word from ::arg, so the text
  // passes through a script's variable substitution once as a value.
  interp().eval_trusted("proc ::relay {c} { $c $::arg }");
  for (const std::string& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile);
    got.clear();
    EXPECT_EQ(interp().call(cmd, hostile, "").as_int(), 2);
    EXPECT_EQ(got, (std::vector<std::string>{hostile, ""}));
    // Also when Tcl calls it from a script.
    interp().setvar("::arg", hostile);
    got.clear();
    interp().call("::relay", cmd);
    EXPECT_EQ(got, std::vector<std::string>{hostile});
  }
  EXPECT_FALSE(interp().getvar_if("::x").has_value());
}

// Every kind of C++ exception thrown from a callback turns into a Tcl error that a script can
// catch: a std::exception keeps its message, and anything else gets a fixed text.
TEST_F(InterpTest, ExceptionsInCallbacksBecomeTclErrors) {
  tk::Command std_error = interp().command([] { throw std::runtime_error("broken " + kHostile); });
  tk::Command odd = interp().command([] { throw 42; });
  tk::Command missing_arg = interp().command([](const tk::Args& a) { return a.str(3); });
  tk::Command nested = interp().command([&] { interp().call("error", "inner failure"); });

  // trap returns a two-element list: the catch code, 1 for an error, and the message.
  interp().eval_trusted("proc ::trap {c} { list [catch {$c} msg] $msg }");
  EXPECT_EQ(interp().call("::trap", std_error).as_strings(),
            (std::vector<std::string>{"1", "broken " + kHostile}));
  EXPECT_EQ(interp().call("::trap", odd).as_strings(),
            (std::vector<std::string>{"1", "unknown C++ exception"}));
  // Reading the fourth argument of a call with none fails; only the error code is checked here,
  // not its wording.
  EXPECT_EQ(interp().call("::trap", missing_arg).as_strings()[0], "1");
  try {
    // A Tcl error from a nested call inside a callback crosses back out through the outer call
    // with its message and error info kept.
    interp().call(nested);
    FAIL();
  } catch (const tk::TclError& e) {
    EXPECT_STREQ(e.what(), "inner failure");
    EXPECT_NE(e.errorinfo().find("inner failure"), std::string::npos);
  }
}

// A UserError thrown by a callback is not a Tcl error: the call returns normally and exactly one
// error box shows the error's title and message.
TEST_F(InterpTest, UserErrorInCallbackShowsItsBox) {
  std::string name;
  tk::Command cmd = interp().command([&] { throw quarvel::UserError("Cannot open " + name, "File Error"); });
  for (const std::string& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile);
    // The record is cleared each round, so the size check counts only this round's box.
    boxes.clear();
    name = hostile;
    EXPECT_NO_THROW(interp().call(cmd));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, tk::BoxIcon::error);
    EXPECT_EQ(boxes[0].title, "File Error");
    EXPECT_EQ(boxes[0].message, "Cannot open " + hostile);
  }
}

// A Command owns its callback, and the token's use count shows when the captured copy is freed: on
// rename from Tcl, on remove(), and when the Command goes out of scope; release() leaves the
// command with Tcl, so only a rename frees it.
TEST_F(InterpTest, CallbackIsFreedWithItsCommand) {
  auto token = std::make_shared<int>(0);
  tk::Command cmd = interp().command([token] {});
  std::string name = cmd.name();
  // Two owners: the test's token and the copy captured in the callback.
  EXPECT_EQ(token.use_count(), 2);
  interp().call("rename", name, "");
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(cmd.exists());

  tk::Command second = interp().command([token] {});
  name = second.name();
  second.remove();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(interp().call("info", "commands", name).str(), "");

  {
    tk::Command scoped = interp().command([token] {});
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);

  // release() is called on the temporary before it is destroyed, so the Tcl command outlives the
  // statement.
  std::string released = interp().command([token] {}).release();
  EXPECT_EQ(interp().call("info", "commands", released).str(), released);
  interp().call("rename", released, "");
  EXPECT_EQ(token.use_count(), 1);
}

// Deleting a command from inside its own callback must not free the closure while it still runs.
TEST_F(InterpTest, CallbackMayDeleteItselfWhileRunning) {
  auto token = std::make_shared<std::string>("alive");
  std::string seen;
  // Default-constructed first, so the lambda can capture it by reference and read its name after
  // the assignment.
  tk::Command cmd;
  cmd = interp().command([&, token] {
    interp().call("rename", cmd.name(), "");
    seen = *token;  // the captures are still there until the call returns
  });
  interp().call(cmd.name());
  EXPECT_EQ(seen, "alive");
  // Once the call has returned the closure is gone, leaving the test's token as the only owner.
  EXPECT_EQ(token.use_count(), 1);
}

// after and after_idle run each callback once; cancel() and letting a Timer go out of scope both
// keep it from firing.
TEST_F(InterpTest, TimersFireOnceAndCancel) {
  int fired = 0, cancelled = 0, dropped = 0, idle = 0;
  tk::Timer t1 = interp().after(std::chrono::milliseconds(1), [&] { ++fired; });
  tk::Timer t2 = interp().after(std::chrono::milliseconds(1), [&] { ++cancelled; });
  { tk::Timer t3 = interp().after(std::chrono::milliseconds(1), [&] { ++dropped; }); }
  tk::Timer t4 = interp().after_idle([&] { ++idle; });
  t2.cancel();
  EXPECT_TRUE(t1.pending());
  EXPECT_FALSE(t2.pending());
  // 20 ms is well past the 1 ms delays, so all three timers are due before update runs; updating
  // twice must still leave each count at 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  interp().update();
  interp().update();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(idle, 1);
  EXPECT_FALSE(t1.pending());
}

// Exceptions from timer callbacks do not escape update: a std::exception goes to the background
// error handler, and a UserError given no title shows a box titled "Error".
TEST_F(InterpTest, TimerErrorsGoToTheBackgroundHandler) {
  tk::Timer t = interp().after_idle([] { throw std::runtime_error("timer broke"); });
  tk::Timer u = interp().after_idle([] { throw quarvel::UserError("shown"); });
  interp().update();
  ASSERT_EQ(background_errors.size(), 1u);
  EXPECT_STREQ(background_errors[0].what(), "timer broke");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Error");
}

// A StringVar stores its text unchanged, and on_write fires for a write from Tcl as well as from
// C++.
TEST_F(InterpTest, VariablesHoldTextUnchangedAndReportWrites) {
  for (const std::string& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile);
    tk::StringVar text(interp(), hostile);
    EXPECT_EQ(interp().getvar(text.name()).str(), hostile);
    int writes = 0;
    text.on_write([&] { ++writes; });
    // The variable object passed as a word stands for its name, so Tcl's own set writes it.
    interp().call("set", text, "x");
    text.set(hostile + "!");
    EXPECT_EQ(text.get(), hostile + "!");
    // Two writes: the Tcl set and text.set; the initial value was stored before on_write was
    // attached.
    EXPECT_EQ(writes, 2);
  }
  EXPECT_FALSE(interp().getvar_if("::x").has_value());

  tk::IntVar number(interp(), 7);
  EXPECT_EQ(number.get(), 7);
  interp().setvar(number.name(), "seven");
  // Tcl may store any text in the variable; get then throws TclError, while try_get returns empty.
  EXPECT_THROW(number.get(), tk::TclError);
  EXPECT_FALSE(number.try_get().has_value());

  // The name is kept past the DoubleVar's life to show its Tcl variable is unset when it is
  // destroyed.
  std::string name;
  {
    tk::DoubleVar d(interp(), 0.5);
    name = d.name();
  }
  EXPECT_FALSE(interp().getvar_if(name).has_value());
}

// Using the interpreter from a thread other than the test's is refused with a logic_error.
TEST_F(InterpTest, UseFromAnotherThreadIsRefused) {
  bool refused = false;
  std::thread([&] {
    try {
      interp().call("set", "x", 1);
    } catch (const std::logic_error&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
}

// Handles outliving their Interp: the window and the command report that they no longer exist,
// reading the variable throws logic_error, and destroying the variable and cancelling the timer
// afterwards must not fail.
TEST_F(InterpTest, HandlesOutliveTheInterpreterSafely) {
  auto in = std::make_unique<tk::Interp>();
  auto var = std::make_unique<tk::StringVar>(*in, "v");
  tk::Command cmd = in->command([] {});
  tk::Timer timer = in->after(std::chrono::milliseconds(1000), [] {});
  tk::Window w = tk::Window::root(*in);
  in.reset();
  EXPECT_FALSE(w.exists());
  EXPECT_FALSE(cmd.exists());
  EXPECT_THROW(var->get(), std::logic_error);
  var.reset();
  timer.cancel();
}
