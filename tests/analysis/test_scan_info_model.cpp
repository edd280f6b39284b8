/*
 * Checks what ScanInfoModel::configure returns: a list of field and text pairs, one for each
 * display field whose text changes. The first test pins the number formats, the source kind and
 * the max-minus-min difference; the second pins the cache that drops unchanged texts and the reset
 * that blanks every field but the kind.
 */
#include <gtest/gtest.h>

#include "analysis/ScanInfoModel.hpp"

using namespace quarvel;
using F = ScanInfoField;

namespace {
// Returns the text of the first update for f; the sentinel "<unchanged>" marks a field left out of
// the list, which an empty text, meaning a cleared field, could not mark.
std::string text(const std::vector<ScanInfoModel::Update>& u, F f) {
    for (const auto& [field, t] : u)
        if (field == f) return t;
    return "<unchanged>";
}
}  // namespace

TEST(ScanInfoModel, FormatsAndKind) {
    ScanInfoModel m;
    auto u = m.configure({.h = 1, .k = 0.5, .l = -2, .peak = 12345.678, .peakpos = 0.000123456, .type = "file",
                          .source = "/d/f.spec", .scan = "12.1", .ymax = 10, .ymin = 2.5});
    EXPECT_EQ(text(u, F::h), "1.0000");
    EXPECT_EQ(text(u, F::l), "-2.0000");
    EXPECT_EQ(text(u, F::peak), "1.235e+04");
    EXPECT_EQ(text(u, F::peakpos), "0.0001235");
    EXPECT_EQ(text(u, F::kind), "File : ");
    EXPECT_EQ(text(u, F::source), "/d/f.spec");
    EXPECT_EQ(text(u, F::delta), "7.5");
    EXPECT_EQ(m.hval(), 1.0);
    for (const char* t : {"spec", "other"}) {
        ScanInfoModel s;
        EXPECT_EQ(text(s.configure({.type = t}), F::kind), "Spec : ");
    }
}

TEST(ScanInfoModel, CacheRedrawsOnlyChangesAndResetClearsAllButKind) {
    ScanInfoModel m;
    m.configure({.peak = 10, .type = "file", .ymax = 4, .ymin = 1});
    auto u = m.configure({.peak = 10, .fwhm = 2, .cfwhm = 3, .com = 3});
    EXPECT_EQ(text(u, F::peak), "<unchanged>");
    EXPECT_EQ(text(u, F::fwhm), "2");
    EXPECT_EQ(text(u, F::delta), "") << "max and min not both given: difference cleared";
    EXPECT_EQ(text(u, F::max), "<unchanged>");
    u = m.configure({.reset = true, .peak = 99});
    EXPECT_EQ(text(u, F::peak), "");
    EXPECT_EQ(text(u, F::kind), "<unchanged>");
    EXPECT_EQ(std::get<std::string>(m.cache(F::h)), "");
    EXPECT_FALSE(m.hval());
    EXPECT_EQ(text(m.configure({.peak = 10}), F::peak), "10") << "after a reset the same value shows again";
}
