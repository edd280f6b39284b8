// Data lines and columns counted by the index pass, checked against the parse of each scan.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/tempfiles.hpp"
#include "specfile/specfile.hpp"
#include "variants.hpp"

using testutil::TempDir;

namespace {

using Counts = specfile::Scan::Counts;

// The index counted every scan of `f`, and as the parser reads it.
void expect_counts_as_parsed(const specfile::File& f) {
    for (const auto& s : f) {
        SCOPED_TRACE("scan " + s.key());
        const auto counts = s.counts();
        ASSERT_TRUE(counts.has_value());
        const auto data = s.data();
        EXPECT_EQ(*counts, (Counts{data.lines(), data.columns()}));
        EXPECT_EQ(s.lines(), data.lines());
        EXPECT_EQ(s.columns(), data.columns());
    }
}

// Scans written in the ways the parser has a rule for.
struct Case {
    const char* what;
    std::string text;
    std::vector<Counts> counts;  // lines, columns per scan
};

const std::vector<Case> kCases = {
    {"#N disagrees with the data", "#S 1 a\n#N 3\n#L a  b  c\n1 2 3 4\n5 6 7 8\n", {{2, 4}}},
    {"no #N", "#S 1 a\n#L a  b\n1 2\n3 4\n5 6\n", {{3, 2}}},
    {"aborted scan", "#S 1 a\n#N 3\n#L a  b  c\n1 2 3\n4 5 6\n7 8\n#C aborted after 2 points\n", {{2, 3}}},
    {"comments among the data", "#S 1 a\n#N 2\n#L a  b\n1 2\n#C pause\n3 4\n5 6 #C fused\n7 8\n", {{3, 2}}},
    {"command broken over lines", "#S 1 a  th 1\n 2 3\n#N 2\n#L a  b\n1 2\n", {{1, 2}}},
    {"lines without a number", "#S 1 a\n#L a  b\nx y\n1 2\nnan 3\n- -\n1-2 3e\n", {{2, 2}}},
    {"signs and exponents", "#S 1 a\n#L a  b\n1e-5 -2\n+3 .5\n-.5e+3 4.\n12345678901234567890 1\n", {{4, 2}}},
    {"a tie goes to the labels", "#S 1 a\n#L a  b  c\n1 2\n3 4\n1 2 3\n4 5 6\n", {{2, 3}}},
    {"a tie without labels goes to the first count", "#S 1 a\n1 2\n3 4 5\n6 7\n8 9 10\n", {{2, 2}}},
    {"points wrapped over lines", "#S 1 a\n#N 3 2\n#L a  b  c\n1 2 3 4\n5 6\n7 8 9\n10\n", {{3, 3}}},
    {"MCA records between points", "#S 1 a\n#N 2\n#L a  b\n@A 1 2 3 \\\n 4 5 6\n1 2\n@A 7 8\n3 4\n", {{2, 2}}},
    {"CRLF and CR line ends", "#S 1 a\r\n#L a  b\r\n1 2\r\n3 4\r\n\r\n#S 2 b\r#L x\r5\r6\r", {{2, 2}, {2, 1}}},
    {"no data", "#S 1 a\n#L a  b  c\n#S 2 b\n#N 4\n#S 3 c\n#C nothing\n", {{0, 3}, {0, 4}, {0, 0}}},
    {"blank and indented lines", "#S 1 a\n#L a  b\n   \n  1 2\n\t3\t4\n\n", {{2, 2}}},
    {"last line complete without line end", "#S 1 a\n#L a  b\n1 2\n3 4", {{2, 2}}},
    {"last line still being written", "#S 1 a\n#L a  b\n1 2\n3", {{1, 2}}},
    {"labels after the data", "#S 1 a\n1 2\n3 4\n#L a  b\n5 6\n", {{1, 2}}},
    {"a scan ended by a file header", "#S 1 a\n#L a\n1\n#F other\n2 3\n#S 2 b\n#L a  b\n1 2\n", {{1, 1}, {1, 2}}},
};

}  // namespace

TEST(SpecfileCounts, IndexCountsAsTheParserReads) {
    TempDir d;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        specfile::File f(d.write("case.spec", c.text));
        ASSERT_EQ(f.scanno(), c.counts.size());
        for (std::size_t i = 0; i < f.scanno(); ++i) EXPECT_EQ(f[i].counts(), c.counts[i]) << "scan " << i + 1;
        expect_counts_as_parsed(f);
    }
}

// Each index variant counts the table's scans as the parser reads them, in a file that puts
// the cases at every offset within a block (a value, a CRLF, a '#' across block edges).
class IndexVariantCounts : public testing::TestWithParam<specfile::detail::Variant> {};

TEST_P(IndexVariantCounts, CountsAsTheParserReads) {
    SKIP_UNLESS_AVAILABLE(GetParam());
    TempDir d;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        specfile::detail::IndexVariant variant(GetParam());
        specfile::File f(d.write("case.spec", c.text));
        ASSERT_EQ(f.scanno(), c.counts.size());
        for (std::size_t i = 0; i < f.scanno(); ++i) EXPECT_EQ(f[i].counts(), c.counts[i]) << "scan " << i + 1;
        expect_counts_as_parsed(f);
    }
    std::string all;
    for (const auto& c : kCases) all += c.text + (c.text.back() == '\n' || c.text.back() == '\r' ? "" : "\n");
    for (std::size_t shift = 0; shift < 64; ++shift) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        specfile::detail::IndexVariant variant(GetParam());
        specfile::File f(d.write("all.spec", "#F all\n#C " + std::string(shift, 'x') + "\n" + all));
        expect_counts_as_parsed(f);
    }
}

INDEX_VARIANTS_SUITE(IndexVariantCounts);

// A file written a few bytes at a time, cut anywhere (inside a value, a CRLF, a `#S` line):
// after each update() the counts are those of a fresh parse, the last scan's above all.
TEST(SpecfileCounts, GrowingFileKeepsTheLastScanCounted) {
    std::string text = "#F grow\n#E 1\n#O0 th\n";
    for (const auto& c : kCases) text += c.text + (c.text.back() == '\n' || c.text.back() == '\r' ? "" : "\n");
    TempDir d;
    const auto path = d.write("grow.spec", "");
    std::optional<specfile::File> live;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t step = 1 + (at * 7) % 13;
        d.append("grow.spec", text.substr(at, step));
        at += step;
        if (!live) {
            if (text.substr(0, at).find("#S 1 a\n") == std::string::npos) continue;
            live.emplace(path);
        } else {
            live->update();
        }
        SCOPED_TRACE("after " + std::to_string(at) + " bytes");
        const specfile::File fresh(path);
        ASSERT_EQ(live->scanno(), fresh.scanno());
        for (std::size_t i = 0; i < fresh.scanno(); ++i) {
            const auto data = fresh[i].data();
            ASSERT_EQ(live->operator[](i).counts(), (Counts{data.lines(), data.columns()})) << "scan " << i + 1;
        }
    }
    ASSERT_TRUE(live.has_value());
    expect_counts_as_parsed(*live);
}

// Lines the index cannot see whole leave the count to the parser, which counts or refuses.
TEST(SpecfileCounts, LinesBeyondWhatTheIndexSeesAreParsed) {
    TempDir d;
    std::string wide;
    for (int i = 0; i < 400000; ++i) wide += "1234567890 ";  // 4.4 MB in one line: more than the index reads at once
    specfile::File f(d.write("wide.spec", "#S 1 a\n" + wide + "\n#S 2 b\n#L x\n1\n"));
    EXPECT_FALSE(f[0].counts().has_value());
    EXPECT_EQ(f[0].lines(), 1u);
    EXPECT_EQ(f[0].columns(), 400000u);
    EXPECT_EQ(f[1].counts(), (Counts{1, 1}));

    specfile::File limited(d.write("limit.spec", "#S 1 a\n#L x\n" + std::string(200, '7') + "\n#S 2 b\n#L x\n1\n"),
                           specfile::Limits{100, 1 << 20});
    EXPECT_FALSE(limited[0].counts().has_value());
    EXPECT_THROW(limited[0].lines(), specfile::error);
    EXPECT_EQ(limited[1].counts(), (Counts{1, 1}));
}
