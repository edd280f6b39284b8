/*
 * Tests Payload, the keyed set of values that travels with an event. Typed getters convert between
 * numeric kinds, and integer arrays stay integer until a caller asks for reals. A missing key or a
 * value of the wrong kind throws PayloadError, whose message names the key, the kind found and the
 * kind expected. str() prints the keys sorted, with reals always shown with a decimal point.
 */
#include "events/Payload.hpp"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(Payload, TypedGettersAndConversions) {
    Payload p{{"name", "Detector 1.1"},
              {"min", 2.5},
              {"count", 3},
              {"xdata", RealArray{1.0, 2.0}},
              {"ydata", IntArray{4, 5}},
              {"monname", TextList{"Mon 1.1", "Mon 2.1"}},
              {"mondata", ArrayList{{1.0}, {2.0, 3.0}}},
              {"absent", Value{}}};
    std::size_t n = 7;
    // A std::size_t stored with set reads back through integer.
    p.set("size", n);

    EXPECT_EQ(p.text("name"), "Detector 1.1");
    EXPECT_EQ(p.number("min"), 2.5);
    EXPECT_EQ(p.number("count"), 3.0);
    EXPECT_EQ(p.integer("count"), 3);
    EXPECT_EQ(p.integer("size"), 7);
    EXPECT_EQ(p.reals("xdata"), (RealArray{1.0, 2.0}));
    EXPECT_EQ(p.reals("ydata"), (RealArray{4.0, 5.0}));  // integer arrays keep their type
    EXPECT_EQ(p.intArray("ydata"), (IntArray{4, 5}));    // until a caller asks for reals
    EXPECT_EQ(p.texts("monname").size(), 2u);
    // textOrTexts wraps a single text into a one-element list, and arrayOrArrays does the same for
    // a single array.
    EXPECT_EQ(p.textOrTexts("name"), (TextList{"Detector 1.1"}));
    EXPECT_EQ(p.arrayOrArrays("xdata"), (ArrayList{{1.0, 2.0}}));
    EXPECT_EQ(p.arrays("mondata").size(), 2u);
    EXPECT_TRUE(p.at("absent").isNone());
    // A key holding None still counts as present for has.
    EXPECT_TRUE(p.has("absent"));
    EXPECT_FALSE(p.has("color"));
}

TEST(Payload, WrongKindOrMissingKeyGivesAClearError) {
    Payload p{{"xname", "x"}, {"min", 1.5}};
    struct Case {
        std::function<void()> get;
        std::string message;
    };
    std::vector<Case> cases = {
        {[&] { p.text("xdata"); }, "payload has no key 'xdata'"},
        {[&] { p.integer("min"); }, "payload key 'min' holds real, expected integer"},
        {[&] { p.reals("xname"); }, "payload key 'xname' holds text, expected numeric array"},
        {[&] { p.number("xname"); }, "payload key 'xname' holds text, expected number"},
        {[&] { p.texts("xname"); }, "payload key 'xname' holds text, expected text list"},
    };
    for (const auto& c : cases) {
        try {
            c.get();
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const PayloadError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(Payload, PrintableForm) {
    // Keys given as b, a, c, d print as a, b, c, d. The empty integer array prints as [] and the
    // empty Value as None.
    Payload p{{"b", RealArray{1.0, 0.5}}, {"a", "t"}, {"c", IntArray{}}, {"d", Value{}}};
    EXPECT_EQ(p.str(), "{'a': 't', 'b': [1.0, 0.5], 'c': [], 'd': None}");
}

}  // namespace
}  // namespace quarvel
