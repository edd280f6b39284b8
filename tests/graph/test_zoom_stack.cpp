/*
 * Checks ZoomStack, which turns a mouse release or a plus, minus or reset into a ZoomAction: Apply
 * with a rectangle ordered xmin, xmax, ymin, ymax, or SelfScale, or Nothing. The stack keeps a
 * level, a redo limit and a click anchor that later calls read, so each test's calls must run in
 * the order shown. clampPoint is checked on its own.
 */
#include <gtest/gtest.h>

#include "graph/ZoomStack.hpp"

using namespace quarvel::graph;
using Kind = ZoomAction::Kind;

namespace quarvel::graph {
void PrintTo(const ZoomAction& a, std::ostream* os) {
    *os << int(a.kind) << " {" << a.rect.xmin << ", " << a.rect.xmax << ", " << a.rect.ymin << ", "
        << a.rect.ymax << "}";
}
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace quarvel::graph

namespace {
const Range kX{0, 100};
const Range kY{0, 10};
}  // namespace

TEST(ZoomStack, DragMinusDragOnlyRedoesTheSecondBox) {
    ZoomStack z;
    EXPECT_EQ(z.release({10, 1}, {20, 2}), (ZoomAction{Kind::Apply, {10, 20, 1, 2}}));
    EXPECT_EQ(z.minus(), (ZoomAction{Kind::SelfScale, {}}));
    // Corners given in any order are ordered.
    EXPECT_EQ(z.release({60, 8}, {40, 5}), (ZoomAction{Kind::Apply, {40, 60, 5, 8}}));
    // The box that minus stepped back from is replaced, not kept, so only the second box is stored
    // and plus below redoes {40, 60, 5, 8}.
    EXPECT_EQ(z.redoLimit(), 1);
    EXPECT_EQ(z.minus().kind, Kind::SelfScale);
    EXPECT_EQ(z.plus(kX, kY), (ZoomAction{Kind::Apply, {40, 60, 5, 8}}));
    EXPECT_EQ(z.level(), 1);
    EXPECT_EQ(z.minus().kind, Kind::SelfScale);
    EXPECT_EQ(z.minus().kind, Kind::Nothing);  // already at level 0
}

TEST(ZoomStack, PlusAtTheTopHalvesAroundTheCentreOrTheAnchor) {
    ZoomStack z;
    // With nothing stored above, plus halves each span around its centre: 50 ± 25 on x and 5 ± 2.5
    // on y.
    EXPECT_EQ(z.plus(kX, kY), (ZoomAction{Kind::Apply, {25, 75, 2.5, 7.5}}));
    EXPECT_EQ(z.level(), 1);
    z.release({30, 4}, {30, 4});  // a click sets the anchor
    EXPECT_EQ(z.anchor(), (Point{30, 4}));
    // Around the anchor (30, 4), half the width 50 gives x 17.5..42.5, and 17.5 is raised to the
    // view's 25; y is 4 ± 1.25, already inside.
    EXPECT_EQ(z.plus({25, 75}, {2.5, 7.5}), (ZoomAction{Kind::Apply, {25, 30 + 12.5, 4 - 1.25, 4 + 1.25}}));
    // Only the lower bounds are clamped into the view.
    z.release({26, 3}, {26, 3});
    // Now both lower bounds leave the view: 13.5 rises to 25 and 1.75 to 2.5, while 38.5 and 4.25
    // stay as computed.
    EXPECT_EQ(z.plus({25, 75}, {2.5, 7.5}), (ZoomAction{Kind::Apply, {25, 26 + 12.5, 2.5, 3 + 1.25}}));
    EXPECT_EQ(z.level(), 3);
    // A reset keeps the anchor.
    EXPECT_EQ(z.reset().kind, Kind::SelfScale);
    EXPECT_EQ(z.level(), 0);
    EXPECT_EQ(z.redoLimit(), 0);
    EXPECT_EQ(z.anchor(), (Point{26, 3}));
}

TEST(ZoomStack, ClickBelowTheTopMakesTheNextPlusAnAnchorZoom) {
    ZoomStack z;
    z.release({0, 0}, {80, 8});
    z.release({10, 1}, {70, 7});
    z.release({20, 2}, {60, 6});
    z.minus();
    ASSERT_EQ(z.level(), 2);
    z.release({40, 4}, {40, 4});
    // The redo limit now equals the level, so plus cannot redo the third box.
    EXPECT_EQ(z.redoLimit(), 2);
    // Anchor zoom on the view 10..70, 1..7: 40 ± 15 and 4 ± 1.5.
    EXPECT_EQ(z.plus({10, 70}, {1, 7}), (ZoomAction{Kind::Apply, {25, 55, 2.5, 5.5}}));
    EXPECT_EQ(z.level(), 3);
}

TEST(ZoomStack, EmptyRectanglesAddNoLevel) {
    ZoomStack z;
    EXPECT_EQ(z.release({5, 1}, {5, 9}).kind, Kind::Nothing);   // no width
    EXPECT_EQ(z.release({1, 5}, {9, 5}).kind, Kind::Nothing);   // no height
    EXPECT_EQ(z.plus({3, 3}, {0, 1}).kind, Kind::Nothing);      // view without width
    EXPECT_EQ(z.level(), 0);
    EXPECT_EQ(z.reset().kind, Kind::Nothing);  // nothing ever stored
}

TEST(ZoomStack, ClampWidensTheViewByOneTwentieth) {
    // A twentieth of each span is 5 on x and 0.5 on y, so points are clamped into -5..105 and
    // -0.5..10.5.
    EXPECT_EQ(clampPoint({-50, 20}, kX, kY), (Point{-5, 10.5}));
    EXPECT_EQ(clampPoint({50, 5}, kX, kY), (Point{50, 5}));
    EXPECT_EQ(clampPoint({500, -3}, kX, kY), (Point{105, -0.5}));
}
