// Values, option lists and the output helper: no display needed.
#include <gtest/gtest.h>

#include <thread>

#include "tk/Interp.hpp"
#include "tk/Obj.hpp"
#include "base/Output.hpp"

namespace tk = quarvel::tk;

// Obj turns numbers, booleans, text and lists into Tcl values and back; list elements keep
// brackets, braces, dollar signs and empty strings, and an empty optional makes a null Obj whose
// text is empty.
TEST(Obj, ConvertsNumbersTextAndLists) {
  EXPECT_EQ(tk::Obj(42).as_int(), 42);
  EXPECT_DOUBLE_EQ(tk::Obj(2.5).as_double(), 2.5);
  EXPECT_TRUE(tk::Obj("yes").as_bool());
  EXPECT_EQ(tk::Obj(std::string("a b")).str(), "a b");
  std::vector<double> xs{1.5, -2, 1e300};
  EXPECT_EQ(tk::Obj(xs).as_doubles(), xs);
  // Each of these words needs quoting inside a Tcl list, so as_strings must undo that quoting
  // exactly.
  std::vector<std::string> words{"scan [12] $HOME; 50%.spec", "", "{"};
  EXPECT_EQ(tk::Obj(words).as_strings(), words);
  EXPECT_EQ(tk::list("Helvetica", 12).as_strings(), (std::vector<std::string>{"Helvetica", "12"}));
  EXPECT_TRUE(tk::Obj(std::optional<int>()).is_null());
  EXPECT_EQ(tk::Obj().str(), "");
}

// Failed conversions throw TclError: as_int refuses "1.5" instead of truncating it, an unbalanced
// brace is not a list, and a null Obj has no integer.
TEST(Obj, BadConversionsRaiseTclError) {
  EXPECT_THROW(tk::Obj("abc").as_int(), tk::TclError);
  EXPECT_THROW(tk::Obj("1.5").as_int(), tk::TclError);
  EXPECT_THROW(tk::Obj("x").as_double(), tk::TclError);
  EXPECT_THROW(tk::Obj("{a").as_list(), tk::TclError);
  EXPECT_THROW(tk::Obj().as_int(), tk::TclError);
}

// merge keeps the defaults' order and replaces a value in its own place, accepts names with or
// without the dash, appends new names at the end, and treats an empty optional as absent;
// append_options then writes dashed name-value pairs.
TEST(Options, CallerOverridesDefaultsInPlace) {
  struct Case {
    tk::Options defaults, overrides;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{{"relief", "ridge"}, {"bd", 2}}, {}, {"-relief", "ridge", "-bd", "2"}},
      {{{"relief", "ridge"}, {"bd", 2}}, {{"bd", 5}}, {"-relief", "ridge", "-bd", "5"}},
      {{{"relief", "ridge"}}, {{"-relief", "flat"}, {"width", 3}}, {"-relief", "flat", "-width", "3"}},
      {{{"bd", 2}}, {{"bd", std::optional<int>()}}, {"-bd", "2"}},  // absent: the default stands
      {{}, {{"text", std::optional<std::string>()}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<tk::Obj> words;
    tk::append_options(words, tk::merge(c.defaults, c.overrides));
    std::vector<std::string> texts;
    for (auto& w : words) texts.push_back(w.str());
    EXPECT_EQ(texts, c.words);
  }
}

// say goes only to the innermost live capture, so "two" never reaches outer; once inner ends,
// outer takes the lines again, also from another thread.
TEST(Output, SayIsCapturedInnermostFirst) {
  quarvel::OutputCapture outer;
  quarvel::say("one");
  {
    quarvel::OutputCapture inner;
    quarvel::say("two");
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"two"});
  }
  std::thread([] { quarvel::say("three"); }).join();
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"one", "three"}));
}
