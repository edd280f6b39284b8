// Reader behaviour on small files written by the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "../support/tempfiles.hpp"
#include "specfile/specfile.hpp"

using testutil::TempDir;

namespace {

// Compares element by element and counts two NaNs as equal, which == alone never does: {1, NaN}
// matches {1, NaN} here, but the same vectors compared with operator== would differ.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

// Returns the message of the specfile::error thrown while opening the path, or an empty string if
// the file opened. An empty result then fails both find checks in the caller. Other exception
// types are not caught and end the test.
std::string error_of(const std::filesystem::path& p) {
    try {
        specfile::File f(p);
    } catch (const specfile::error& e) {
        return e.what();
    }
    return "";
}

// Expected value for the unparsable or missing cells that the reader gives as NaN; compare such
// vectors with same(), not EXPECT_EQ.
const double NaN = std::nan("");

}  // namespace

// Every rejected input must give a message that names both the path and the kind of problem.
TEST(SpecfileInput, BadInputsAreErrorsNamingTheFile) {
    TempDir d;
    // The length is passed explicitly so that the embedded NUL bytes stay in the string instead of
    // ending it.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10#S 1 x\n", 27);
    struct Case {
        std::filesystem::path path;
        std::string problem;
    };
    std::vector<Case> cases = {
        {d.path() / "missing.spec", "No such file"},
        {d.path(), "directory"},
        {d.write("empty.spec", ""), "empty"},
        {d.write("image.spec", png), "binary"},
        {d.write("notes.txt", "#F notes\n#C just a header\n\n1 2 3\n"), "no scan"},
        {"/dev/null", "not a regular file"},
    };
    const auto fifo = d.path() / "fifo";
    // The FIFO case is added only when mkfifo succeeds. Opening a FIFO for reading waits for a
    // writer, so the reader has to refuse it without that wait or the test hangs.
    if (::mkfifo(fifo.c_str(), 0600) == 0) cases.push_back({fifo, "not a regular file"});  // must not block
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::string msg = error_of(c.path);
        EXPECT_NE(msg.find(c.path.string()), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.problem), std::string::npos) << msg;
    }
    // Mode 0 does not stop the superuser from reading, so the permission case runs only when the
    // effective uid is not 0.
    if (::geteuid() != 0) {  // root reads anything
        auto p = d.write("locked.spec", "#S 1 a\n1\n");
        ::chmod(p.c_str(), 0);
        EXPECT_NE(error_of(p).find("Permission denied"), std::string::npos);
    }
}

// Scan numbers may repeat. The key is number.order, where order counts earlier scans with the same
// number, so the three "#S 3" scans become 3.1, 3.2 and 3.3.
TEST(SpecfileStructure, RepeatedNumbersKeysAndSelection) {
    TempDir d;
    auto p = d.write("f.spec",
                     "\n#S 3 a\n#L x  y\n1 2\n\n#S 4 b\n#L x  y\n1 2\n\n#S 3 c\n#L x  y\n1 2\n3 4\n"
                     "#S 5 d\n#L x  y\n\n#S 3 e\n#L x\n");
    specfile::File f(p);
    ASSERT_EQ(f.scanno(), 5u);
    std::vector<std::string> keys;
    for (auto s : f) keys.push_back(s.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"3.1", "4.1", "3.2", "5.1", "3.3"}));
    // list() joins consecutive runs in file order: 3,4 becomes "3:4", then the later 3, 5 and 3
    // stay single.
    EXPECT_EQ(f.list(), "3:4,3,5,3");
    EXPECT_EQ(f.select("3.2").command(), "c");
    // The selector is trimmed, and index() is 1-based: 3.2 is f[2] but has index 3.
    EXPECT_EQ(f.select(" 3.2 ").index(), 3u);
    EXPECT_EQ(f.select("3").command(), "e");  // a number alone: the last scan of that number
    EXPECT_EQ(f.select("4").order(), 1);
    EXPECT_EQ(f[2].lines(), 2u);
    // Rejected selectors: an order past the last occurrence, an absent number, empty or
    // non-numeric text, an order missing or zero, three parts, and a missing number.
    for (const char* bad : {"3.4", "7", "", "x", "3.", "3.0", "3.1.1", ".1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(f.select(bad), specfile::error);
    }
    // Only five scans exist, so f[5] must throw rather than read past the end.
    EXPECT_THROW(f[5], specfile::error);
}

TEST(SpecfileStructure, HeaderBlocksMotorsAndPositions) {
    TempDir d;
    // Second header written after data without #F (motor list changed); a third with #F.
    auto p = d.write("m.spec",
                     "#F m.spec\n#E 100\n#O0 Two Theta  th  chi\n\n"
                     "#S 1 ascan th 0 1 1 1\n#P0 10 5 7\n#Q 1 2 3\n#L th  det\n0 1\n1 2\n"
                     "#E 200\n#D later\n#O0 th  Two Theta  phi\n\n"
                     "#S 2 ascan th 0 1 1 1\n#P0 6 11 9\n#L th  det\n0 1\n"
                     "#S 3 ascan th 0 1 1 1\n#P0 6 11\n#Q\n#L th  det\n0 1\n\n"
                     "#F m.spec\n#E 300\n\n#S 4 timescan\n#O0 own  motor\n#P0 1 2\n#L t  det\n0 5\n");
    specfile::File f(p);
    ASSERT_EQ(f.scanno(), 4u);
    // allmotors() is the union of all #O0 names in first-seen order. Names are split on double
    // blanks, so "Two Theta" stays one name, and the #O0 inside scan 4 adds its own names as well.
    EXPECT_EQ(f.allmotors(), (std::vector<std::string>{"Two Theta", "th", "chi", "phi", "own", "motor"}));
    EXPECT_EQ(f[0].fileheader(), (std::vector<std::string>{"#F m.spec", "#E 100", "#O0 Two Theta  th  chi"}));
    EXPECT_EQ(f[1].fileheader("E"), (std::vector<std::string>{"#E 200"}));
    // The header key is accepted both with and without the leading '#'.
    EXPECT_EQ(f[3].fileheader("#E"), (std::vector<std::string>{"#E 300"}));
    EXPECT_EQ(f[0].lines(), 2u);  // the #E line ended scan 1, it is not a data line of it
    EXPECT_EQ(f[1].allmotors(), (std::vector<std::string>{"th", "Two Theta", "phi"}));
    EXPECT_TRUE(same(f[0].allmotorpos(), {10, 5, 7, NaN, NaN, NaN}));
    // Positions are matched by name into the file-wide order. Scan 2's block lists th, Two Theta,
    // phi with 6 11 9, so the result is Two Theta=11, th=6, chi=NaN, phi=9.
    EXPECT_TRUE(same(f[1].allmotorpos(), {11, 6, NaN, 9, NaN, NaN}));  // matched by name
    // #P0 with two values for three motors: dropped, never shifted.
    EXPECT_TRUE(same(f[2].allmotorpos(), {NaN, NaN, NaN, NaN, NaN, NaN}));
    EXPECT_FALSE(f[2].warnings().empty());
    // The scan-level #O0 names "own" and "motor" take the last two slots.
    EXPECT_TRUE(same(f[3].allmotorpos(), {NaN, NaN, NaN, NaN, 1, 2}));
    auto hkl = f[0].hkl();
    EXPECT_EQ(hkl, (std::array<double, 3>{1, 2, 3}));
    EXPECT_THROW(f[2].hkl(), specfile::error);  // empty #Q
    EXPECT_THROW(f[3].hkl(), specfile::error);  // none
    EXPECT_EQ(f[0].header("S"), (std::vector<std::string>{"#S 1 ascan th 0 1 1 1"}));
    // The four header lines of scan 1 are #S, #P0, #Q and #L.
    EXPECT_EQ(f[0].header().size(), 4u);
}

TEST(SpecfileStructure, CrlfNoFileHeaderAndStrayLines) {
    TempDir d;
    auto p = d.write("crlf.spec",
                     "#S 7  ascan  th 0 1  2 1\r\n"
                     "0.1 0.2 0.3\r\n"  // junk from a command broken over lines
                     "#D today\r\n#L th  Monitor  Det\r\n0 10 100\r\n#C paused\r\n1 10 200\r\n\r\n");
    specfile::File f(p);
    auto s = f[0];
    // The trailing CR is stripped and the blanks after the scan number are dropped, but the double
    // blanks inside the command are kept.
    EXPECT_EQ(s.command(), "ascan  th 0 1  2 1");
    EXPECT_EQ(s.alllabels(), (std::vector<std::string>{"th", "Monitor", "Det"}));
    ASSERT_EQ(s.lines(), 2u);
    EXPECT_EQ(s.column(2), (std::vector<double>{100, 200}));
    // A #C between data points still counts as a header line and comes after #D and #L.
    EXPECT_EQ(s.header().back(), "#C paused");
    EXPECT_TRUE(s.fileheader().empty());
    // The one warning is the stray numeric line before #L.
    EXPECT_EQ(s.warnings().size(), 1u);
}

TEST(SpecfileStructure, LinesLongerThanTheReadBuffer) {
    TempDir d;
    // This is 9 MiB of 'x'. In scan 2 the "#S 3 c" text follows these characters on the same line,
    // so it is not at a line start and is not a scan.
    const std::string huge(9u << 20, 'x');  // longer than a read of the index pass
    auto p = d.write("long.spec", "#S 1 a\n#L x\n1\n#C " + huge + "\n#S 2 b\n#L x\n2\n" + huge + "#S 3 c\n" +
                                      huge + "\n#E 5\n\n#S 4 d\n#L y\n4\n");
    specfile::File f(p);
    ASSERT_EQ(f.scanno(), 3u);
    EXPECT_EQ(f[1].command(), "b");
    // Both junk lines after scan 2's data point are reported, and the scan numbered 4 becomes the
    // third scan.
    EXPECT_EQ(f[1].warnings().size(), 2u);  // the long junk lines, one hiding "#S 3" inside
    // "#E 5" begins a new header block with no #F line.
    EXPECT_EQ(f[2].fileheader(), (std::vector<std::string>{"#E 5"}));
    EXPECT_EQ(f[2].column(0), (std::vector<double>{4}));
}

TEST(SpecfileStructure, CommandsInOnePassMatchEachScan) {
    TempDir d;
    std::string text = "#F x\n\n";
    // 4000 scans, each with a 300-character data value, make the file span several read pieces.
    for (int n = 1; n <= 4000; ++n)  // more than one read piece
        text += "#S " + std::to_string(n) + "  ascan  th 0 " + std::to_string(n) + "  10 1\n#L a  b\n" +
                std::string(300, '1') + " 2\n\n";
    text += "#S 4001  " + std::string(5000, 'c') + " end\n#L a\n1\n";  // a #S line over 4 KiB
    specfile::File f(d.write("many.spec", text));
    ASSERT_EQ(f.scanno(), 4001u);
    auto all = f.commands(0, f.scanno());
    ASSERT_EQ(all.size(), 4001u);
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], f[i].command()) << i;
    EXPECT_EQ(f.commands(2, 4), (std::vector<std::string>{"ascan  th 0 3  10 1", "ascan  th 0 4  10 1"}));
    // commands() takes a half-open index range whose end is clipped to scanno(): 3999..9999 yields
    // indices 3999 and 4000.
    EXPECT_EQ(f.commands(3999, 9999).size(), 2u);
    EXPECT_TRUE(f.commands(5, 5).empty());
}

// Rows whose value count differs from #N are dropped whole instead of shifting values into the
// wrong columns.
TEST(SpecfileData, ColumnsStayAligned) {
    TempDir d;
    auto p = d.write("v.spec",
                     "#S 1 a\n#N 4\n#L a  b  c  d\n"
                     "1 nan 3 4\n"
                     "2 None inf -5e-1\n"
                     "3 x 1e400 +7\n"
                     "4 5\n"                              // interrupted point
                     "5 6 7 8 9\n"                        // a stray extra value
                     "6 7#C Scan aborted after 5 points.\n"  // point fused with a comment
                     "#C Scan aborted after 5 points.\n");
    specfile::File f(p);
    auto s = f[0];
    ASSERT_EQ(s.columns(), 4u);
    // Three points remain, and the short, long and comment-fused rows each give one warning.
    ASSERT_EQ(s.lines(), 3u);
    EXPECT_TRUE(same(s.column(1), {NaN, NaN, NaN}));
    EXPECT_TRUE(same(s.column(2), {3, INFINITY, INFINITY}));
    // dataline() is 1-based, which is why dataline(0) and dataline(4) throw below.
    EXPECT_TRUE(same(s.dataline(2), {2, NaN, INFINITY, -0.5}));
    EXPECT_EQ(s.column(3), (std::vector<double>{4, -0.5, 7}));
    EXPECT_EQ(s.warnings().size(), 3u);
    auto data = s.data();
    EXPECT_EQ(data.columns(), 4u);
    // data[] indexes column first, then row: column d is {4, -0.5, 7}, so [3][2] is 7.
    EXPECT_EQ(data[3][2], 7.0);
    EXPECT_THROW(s.column(4), specfile::error);
    EXPECT_THROW(s.dataline(0), specfile::error);
    EXPECT_THROW(s.dataline(4), specfile::error);
    EXPECT_THROW(data.column(9), specfile::error);
    // at() takes row first, so row 3 of the three rows is out of range, while at(0, 4) fails on
    // the column.
    EXPECT_THROW(data.at(3, 0), specfile::error);
    try {
        data.at(0, 4);
    } catch (const specfile::error& e) {
        EXPECT_NE(std::string(e.what()).find(p.string() + ": scan 1.1 has no column 4"), std::string::npos) << e.what();
    }
}

TEST(SpecfileData, LabelSplitting) {
    struct Case {
        std::string scan;
        std::vector<std::string> labels;
    };
    // Labels split on two or more blanks or on a tab, and a single blank stays inside a label.
    // Missing labels are filled as col plus a 1-based number, and extra labels are cut to the
    // data's column count.
    const std::vector<Case> cases = {
        {"#L Two Theta  Epoch  Det\n1 2 3\n", {"Two Theta", "Epoch", "Det"}},
        {"#L H K L Det\n1 2 3 4\n", {"H", "K", "L", "Det"}},                     // single blanks
        {"#L a\tb c  d\n1 2 3\n", {"a", "b c", "d"}},                             // a tab separates
        {"#L a\t  b \t c\n1 2 3\n", {"a", "b", "c"}},                               // tabs among blanks
        {"#N 4\n#L x y z\n1 2 3 4\n", {"x", "y", "z", "col4"}},                   // too few labels
        {"#L p  q  r  s\n1 2\n3 4\n", {"p", "q"}},                                 // too many labels
        {"#N 3\n1 2 3\n", {"col1", "col2", "col3"}},                               // no #L
        {"#L Time  Det  Det  \n1 2 3\n", {"Time", "Det", "Det"}},                 // duplicates, trailing blanks
        {"#N 3\n#L u  v  w\n", {"u", "v", "w"}},                                   // no data
    };
    TempDir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scan);
        specfile::File f(d.write("l.spec", "#S 1 a\n" + c.scan));
        EXPECT_EQ(f[0].alllabels(), c.labels);
        EXPECT_EQ(f[0].columns(), c.labels.size());
    }
}

TEST(SpecfileData, WrappedPoints) {
    TempDir d;
    // #N 5 2: five columns wrapped over lines of at most... the values run on as one stream.
    auto p = d.write("w.spec", "#S 1 a\n#N 5 2\n#L a  b  c  d  e\n1 2 3\n4 5\n6 7 8\n9 10\n11 12\n");
    specfile::File f(p);
    ASSERT_EQ(f[0].lines(), 2u);
    EXPECT_EQ(f[0].dataline(2), (std::vector<double>{6, 7, 8, 9, 10}));
    EXPECT_EQ(f[0].warnings().size(), 1u);  // two values left over
    // Several one-column points on one line.
    specfile::File g(d.write("g.spec", "#S 1 a\n#N 1 4\n#L counts\n1 2 3 4\n5 6 7 8\n"));
    // Under #N 1 each value is a point of its own, so eight values on two lines make eight points.
    EXPECT_EQ(g[0].column(0), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(SpecfileData, McaRecords) {
    TempDir d;
    // Spectra are numbered from 1 in order of appearance, including @A1 and @A2. A trailing
    // backslash continues an @A record on the next line, and the lines of a record are not counted
    // as data points.
    auto p = d.write("mca.spec",
                     "#S 1 ascan\n#@MCA %16C\n#@CHANN 6 10 15 1\n#@CALIB 0.5 0.01 0 mca1\n#N 2\n#L th  det\n"
                     "@A 1 2 3\\\n 4 5 6\n0 10\n"        // spectrum before its data line
                     "1 20\n@A 7 8\\\n9 10\\\n 11 12\n"  // after it, over three lines
                     "2 30\n@A1 1 1\n@A2 2 2\n@CALIB 1 2 3\n");
    specfile::File f(p);
    auto s = f[0];
    EXPECT_EQ(s.lines(), 3u);
    ASSERT_EQ(s.nbmca(), 4u);
    EXPECT_EQ(s.mca(1), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.mca(2), (std::vector<double>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(s.mca(4), (std::vector<double>{2, 2}));
    EXPECT_THROW(s.mca(5), specfile::error);
    EXPECT_THROW(s.mca(0), specfile::error);
    ASSERT_TRUE(s.mcachann().has_value());
    // first is the second number on the #@CHANN line.
    EXPECT_EQ(s.mcachann()->first, 10);
    // The header's #@CALIB holds; the @CALIB line after the data leaves b at 0.01.
    EXPECT_EQ(s.mcacalib().b, 0.01);
    EXPECT_EQ(s.column(1), (std::vector<double>{10, 20, 30}));
    // A channel line whose numbers no integer holds is ignored, not converted.
    specfile::File g(d.write("huge.spec", "#S 2 mca\n#@CHANN 4 4444444444444444444444444440 3 1\n#L a\n1\n"
                                          "#S 3 mca\n#@CHANN inf 0 3\n#L a\n1\n"));
    EXPECT_FALSE(g[0].mcachann().has_value());
    EXPECT_FALSE(g[1].mcachann().has_value());
}

// update() returns 0 when nothing changed, 1 when appended text was indexed, and 2 when the file
// was read again from the start.
TEST(SpecfileUpdate, GrowingFile) {
    TempDir d;
    auto p = d.write("live.spec", "#F live\n#O0 th\n\n#S 1 a\n#L th  det\n0 1\n1 2\n\n#S 2 b\n#L th  det\n0 5\n1 6");
    specfile::File f(p);
    ASSERT_EQ(f.scanno(), 2u);
    // A last line without a newline already counts as a point.
    EXPECT_EQ(f[1].lines(), 2u);  // "1 6" has no line end yet but is complete
    d.append("live.spec", "");
    EXPECT_EQ(f.update(), 0);
    auto first = f[0];
    // The appended "5" lengthens the unterminated line, so the value read earlier as 6 is read
    // again as 65.
    d.append("live.spec", "5\n2 7");  // the partial line became "1 65"; "2 7" complete
    EXPECT_EQ(f.update(), 1);
    EXPECT_EQ(f[1].column(1), (std::vector<double>{5, 65, 7}));
    // A last value still being written at the end of the file is not taken as final; here 70. only
    // becomes 70.5 after the next append.
    d.append("live.spec", "0.");  // "2 70." is being written: the last value is not final yet
    EXPECT_EQ(f.update(), 1);
    d.append("live.spec", "5\n\n#S 3 c\n#L th  det\n0 1\n");
    EXPECT_EQ(f.update(), 1);
    ASSERT_EQ(f.scanno(), 3u);
    EXPECT_EQ(f[1].column(1), (std::vector<double>{5, 65, 70.5}));
    EXPECT_EQ(f[2].key(), "3.1");
    EXPECT_EQ(f.list(), "1:3");
    EXPECT_EQ(first.lines(), 2u);  // earlier handles stay valid over appends
    // A header block appended, then scans under it.
    d.append("live.spec", "\n#F live\n#E 5\n#O0 phi\n");
    EXPECT_EQ(f.update(), 1);
    EXPECT_EQ(f.scanno(), 3u);
    d.append("live.spec", "\n#S 1 d\n#L phi  det\n0 1\n");
    EXPECT_EQ(f.update(), 1);
    ASSERT_EQ(f.scanno(), 4u);
    // The number 1 was already used by scan 1.1, so this scan becomes 1.2; its header is the block
    // appended just before it.
    EXPECT_EQ(f[3].key(), "1.2");
    EXPECT_EQ(f[3].fileheader("O"), (std::vector<std::string>{"#O0 phi"}));
    EXPECT_EQ(f.allmotors(), (std::vector<std::string>{"th", "phi"}));
    // Rewritten shorter: indexed again from the start, old handles refuse.
    d.write("live.spec", "#S 9 z\n#L a\n1\n");
    // A file that shrank is indexed again from the start, and older scan handles throw.
    EXPECT_EQ(f.update(), 2);
    EXPECT_EQ(f.scanno(), 1u);
    EXPECT_THROW(first.lines(), specfile::error);
    // Replaced by another file under the same name.
    auto other = d.write("other.spec", "#S 1 a\n#L a\n1\n#S 2 b\n#L a\n2\n");
    std::filesystem::rename(other, p);
    // The new file is longer than the one it replaces, yet the swap under the same name still
    // forces a full reindex.
    EXPECT_EQ(f.update(), 2);
    EXPECT_EQ(f.scanno(), 2u);
    std::filesystem::remove(p);
    // update() throws once the file is gone.
    EXPECT_THROW(f.update(), specfile::error);
}

TEST(SpecfileUpdate, KeyWordCutAtTheEndOfTheFile) {
    TempDir d;
    // "#S" without anything after it yet: it may still become "#S1..." (not a scan) or "#S 3".
    auto p = d.write("cut.spec", "#S 1 a\n#L x\n1\n#S");
    specfile::File f(p);
    EXPECT_EQ(f.scanno(), 1u);
    d.append("cut.spec", "1 junk\n#S");
    EXPECT_EQ(f.update(), 1);
    EXPECT_EQ(f.scanno(), 1u);
    const auto h = f[0].header();
    EXPECT_NE(std::find(h.begin(), h.end(), "#S1 junk"), h.end());
    d.append("cut.spec", " 3 c\n#L x\n5\n");
    EXPECT_EQ(f.update(), 1);
    ASSERT_EQ(f.scanno(), 2u);
    EXPECT_EQ(f[1].key(), "3.1");
    EXPECT_EQ(f[1].column(0), (std::vector<double>{5}));
}

TEST(SpecfileMisc, RunsText) {
    struct Case {
        std::vector<int> numbers;
        std::string text;
    };
    // Ascending runs of consecutive numbers collapse to a:b. A duplicate breaks a run, as in
    // "2,2:3", descending pairs stay separate, and negative numbers work the same way.
    for (const auto& c : std::vector<Case>{{{3, 4, 5, 9, 12, 13}, "3:5,9,12:13"},
                                           {{}, ""},
                                           {{1}, "1"},
                                           {{2, 2, 3}, "2,2:3"},
                                           {{5, 4}, "5,4"},
                                           {{-1, 0, 1}, "-1:1"}})
        EXPECT_EQ(specfile::runs_text(c.numbers), c.text);
}
