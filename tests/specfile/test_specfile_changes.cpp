// Files that change under an open File: every change gives what a fresh read gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "../support/tempfiles.hpp"
#include "specfile/specfile.hpp"

using testutil::TempDir;
namespace fs = std::filesystem;

namespace {

// Everything a caller can see of the file, compared with a File opened afresh.
void expect_same_as_fresh(const specfile::File& f, const fs::path& p) {
    // Building the File may throw, so it goes in an optional and is built inside the try; a throw
    // means the current bytes no longer make a readable file.
    std::optional<specfile::File> fresh;
    try {
        fresh.emplace(p);
    } catch (const specfile::error&) {
        // When a fresh open fails, the live File must have dropped its whole index: no scans and
        // an empty list, instead of entries that point into bytes that changed.
        EXPECT_EQ(f.scanno(), 0u) << "the file holds no scan any more";
        EXPECT_EQ(f.list(), "");
        return;
    }
    // ASSERT stops this case on a count mismatch, so the loop below never indexes a scan that only
    // one of the two Files has.
    ASSERT_EQ(f.scanno(), fresh->scanno());
    EXPECT_EQ(f.list(), fresh->list());
    EXPECT_EQ(f.warnings(), fresh->warnings());
    EXPECT_EQ(f.allmotors(), fresh->allmotors());
    // Asks for every command over the full range [0, scanno) in one call, then the loop below
    // compares each scan's own fields.
    EXPECT_EQ(f.commands(0, f.scanno()), fresh->commands(0, fresh->scanno()));
    for (std::size_t i = 0; i < f.scanno(); ++i) {
        SCOPED_TRACE("scan at " + std::to_string(i));
        const auto a = f[i], b = (*fresh)[i];
        EXPECT_EQ(a.key(), b.key());
        EXPECT_EQ(a.command(), b.command());
        EXPECT_EQ(a.header(), b.header());
        EXPECT_EQ(a.fileheader(), b.fileheader());
        EXPECT_EQ(a.alllabels(), b.alllabels());
        // ASSERT keeps the column loop in range when the two scans disagree on their column count.
        ASSERT_EQ(a.columns(), b.columns());
        for (std::size_t c = 0; c < a.columns(); ++c) EXPECT_EQ(a.column(c), b.column(c));
    }
}

// Builds one scan with a two-label #L and `points` data lines. For example, scan(2, "b", 2) gives
// "#S 2 b\n#L x  y\n0 20\n1 21\n\n": the second value is n*10+i, so each scan's data differs from
// the others'. The final empty line separates it from whatever follows.
std::string scan(int n, const std::string& command, int points) {
    std::string s = "#S " + std::to_string(n) + " " + command + "\n#L x  y\n";
    for (int i = 0; i < points; ++i) s += std::to_string(i) + " " + std::to_string(n * 10 + i) + "\n";
    return s + "\n";
}

// A file header block: #F, #E, one #O0 line naming the motors th and chi (two blanks between
// them), then an empty line before the first scan.
const std::string kHeader = "#F f.spec\n#E 1765000000\n#O0 th  chi\n\n";

}  // namespace

TEST(SpecfileUpdate, FileChangedUnderAnOpenFile) {
    // Scans numbered 1, 2 and 3 with 3, 2 and 4 points. Most cases below start from this text.
    const std::string three = kHeader + scan(1, "ascan th 0 1 2 1", 3) + scan(2, "ascan th 1 2 2 1", 2) +
                              scan(3, "dscan chi -1 1 4 1", 4);
    // Long comments keep scan 2 away from the bytes compared at the start and the end.
    const std::string padded = kHeader + "#C " + std::string(6000, 'c') + "\n\n" + scan(1, "a", 2) + scan(2, "b", 2) +
                               "#C " + std::string(6000, 'd') + "\n\n" + scan(3, "c", 2);
    // Pads `text` with a #C comment so the result has exactly like.size() bytes; the -1 leaves
    // room for the final "\n". For example, text of 90 bytes and like of 100: after "#C " it is
    // 93, 93+1 < 100 adds 6 'p', and the "\n" makes 100. If text is already too long, no padding
    // happens and the sizes differ, which the ASSERT below reports.
    auto same_size = [](std::string text, const std::string& like) {
        text += "#C ";
        if (text.size() + 1 < like.size()) text += std::string(like.size() - text.size() - 1, 'p');
        return text + "\n";
    };
    // The same-size rewrite puts short lines where the old scans started.
    const std::string rewritten = same_size(kHeader + scan(9, "x", 1) + "#C a\n#C b\n" + scan(8, "y", 9), three);
    // Precondition of the same-size case: without equal sizes it would test an ordinary rewrite
    // instead.
    ASSERT_EQ(rewritten.size(), three.size());

    using Change = std::function<void(const TempDir&, const fs::path&)>;
    // Each factory captures its text by value, so the returned Change stays valid after the
    // factory returns. It rewrites the named file inside the test's directory in place.
    auto write = [](std::string text) -> Change {
        return [text](const TempDir& d, const fs::path& p) { d.write(p.filename().string(), text); };
    };
    // Adds bytes at the end, leaving every earlier byte as it was.
    auto append = [](std::string text) -> Change {
        return [text](const TempDir& d, const fs::path& p) { d.append(p.filename().string(), text); };
    };
    // Deletes the file first, so the path then names a newly created file instead of the old one
    // rewritten.
    auto recreate = [](std::string text) -> Change {
        return [text](const TempDir& d, const fs::path& p) {
            // Removes the file at p, so the write below creates it anew.
            fs::remove(p);
            d.write(p.filename().string(), text);
        };
    };
    // Cuts the file to `size` bytes, keeping only its first bytes.
    auto truncate = [](std::size_t size) -> Change {
        return [size](const TempDir&, const fs::path& p) { fs::resize_file(p, size); };
    };
    // In the table below, expect is 0 when nothing changed, 1 when bytes were only added, and 2
    // when earlier bytes were changed, cut or replaced.
    struct Case {
        const char* what;
        std::string initial;
        Change change;
        int expect;         // update()'s result, -1 for an error
        std::string later;  // appended afterwards, then update() again
    };
    // The case "binary data, then a clean file" is picked out by the word "clean" in its name
    // further down, so that word must stay in the text.
    const std::vector<Case> cases = {
        {"unchanged", three, [](const TempDir&, const fs::path&) {}, 0, scan(4, "more", 2)},
        {"append", three, append(scan(4, "ascan th 0 1 1 1", 2)), 1, scan(5, "more", 1)},
        {"append of a partial line", three, append("4 3"), 1, "5\n5 77\n"},
        {"#S line cut in its number, then completed", three + "#S 4", append("2 more\n#L x\n1\n"), 1, ""},
        // Orders: the first number that does not rise comes in an update, or is the scan read again.
        {"a number appended again", three, append(scan(2, "again", 2)), 1, scan(2, "thrice", 1) + scan(9, "z", 1)},
        {"the first repeated number grows", three + scan(1, "again", 2), append("5 5\n"), 1, scan(1, "thrice", 1)},
        {"header block appended", three, append("#F f.spec\n#E 1765000100\n#O0 phi\n"), 1, scan(1, "phi", 2)},
        {"emptied", three, write(""), 2, kHeader + scan(1, "new", 2)},
        {"deleted and recreated header first", three, recreate(kHeader), 2, scan(1, "new", 2)},
        {"recreated, longer", three, recreate(three + scan(7, "z", 3)), 2, scan(8, "more", 1)},
        {"replaced by a shorter file", three, recreate(scan(5, "other", 1)), 2, ""},
        {"same-size rewrite in place", three, write(rewritten), 2, scan(10, "more", 2)},
        {"longer rewrite in place, first scan renumbered", three,
         write("#F f.spec\n#E 1765000000\n#O0 th  chi\n\n#S 6" + three.substr(kHeader.size() + 4) + scan(4, "new", 1)), 2,
         ""},
        {"longer rewrite in place, renumbered past the first bytes", padded,
         write(padded.substr(0, padded.find("#S 2")) + "#S 7" + padded.substr(padded.find("#S 2") + 4) +
               scan(4, "new", 1)),
         2, scan(5, "more", 1)},
        {"longer rewrite in place, last scan renumbered", three,
         write(three.substr(0, three.find("#S 3")) + "#S 5" + three.substr(three.find("#S 3") + 4) + scan(4, "n", 1)),
         2, ""},
        {"truncated inside the last scan", three, truncate(three.size() - 6), 2, "9 9\n"},
        {"truncated inside an earlier scan", three, truncate(three.find("#S 3") - 3), 2, scan(3, "again", 2)},
        {"truncated into the header", three, truncate(kHeader.size() - 2), 2, "\n" + scan(1, "again", 1)},
        {"binary data appended", three, append(std::string("1 2\n\0\0\0", 7)), -1, ""},
        {"binary data, then a clean file", three, append(std::string("\0", 1)), -1, ""},
    };
    // Each case gets its own TempDir and its own File, so no state carries over from one case to
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const auto p = d.write("f.spec", c.initial);
        specfile::File f(p);
        // A handle to the first scan, taken before the change, to check below whether the old
        // index is still honoured.
        const auto first = f[0];
        // The File stays open while its file changes under it.
        c.change(d, p);
        // After an error, the File must keep no index: scanno() is zero and the handle taken
        // earlier refuses.
        if (c.expect < 0) {
            EXPECT_THROW(f.update(), specfile::error);
            EXPECT_EQ(f.scanno(), 0u) << "no index that may not fit the file";
            EXPECT_THROW(first.command(), specfile::error);
            // Writing the three-scan text back must recover from the error state with a full
            // re-read (2). Otherwise the NUL bytes are still there, and a second update() must
            // throw again.
            if (std::string(c.what).find("clean") != std::string::npos) {
                d.write("f.spec", three);
                EXPECT_EQ(f.update(), 2);
            } else {
                EXPECT_THROW(f.update(), specfile::error) << "still binary";
            }
        } else {
            EXPECT_EQ(f.update(), c.expect);
        }
        // Whatever happened, the live File must match a fresh open of the current bytes. In the
        // error cases a fresh open throws too, so the helper checks the cleared state.
        expect_same_as_fresh(f, p);
        // A full re-read (2) invalidates the handles built from the old index.
        if (c.expect == 2) {
            EXPECT_THROW(first.key(), specfile::error) << "handles of the old index refuse";
        }
        // A second update() with no new bytes must report 0, so each change is reported only once.
        if (c.expect >= 0) {
            EXPECT_EQ(f.update(), 0) << "nothing changed since";
        }
        // Growth after the change must also be picked up. EXPECT_GE accepts either kind of
        // non-zero result, and the fresh-read comparison then checks the content.
        if (!c.later.empty()) {
            d.append("f.spec", c.later);
            EXPECT_GE(f.update(), 1);
            expect_same_as_fresh(f, p);
        }
    }
}

TEST(SpecfileText, LineEndsLfCrlfAndCrAlone) {
    TempDir d;
    // CR-only (old Mac editors), and a file mixing all three line ends.
    const std::string cr_only =
        "#F f\r#E 1\r#O0 th  chi\r\r#S 1 ascan th 0 1 1 1\r#P0 5 6\r#L th  det\r0 1\r1 2\r\r"
        "#S 2 timescan\r#L t  det\r0 3\r#C paused\r1 4\r2 5\r";
    const std::string mixed =
        "#F f\n#E 1\r\n#O0 th  chi\r\r\n#S 1 ascan th 0 1 1 1\r#P0 5 6\n#L th  det\r\n0 1\r1 2\n\r"
        "#S 2 timescan\n#L t  det\r0 3\r\n#C paused\r1 4\n2 5\r";
    // Both texts hold the same two scans, so every expectation below holds for either one.
    for (const auto& text : {cr_only, mixed}) {
        SCOPED_TRACE(text == cr_only ? "CR only" : "mixed");
        // The same file name is written again on each pass, replacing the previous text.
        specfile::File f(d.write("f.spec", text));
        ASSERT_EQ(f.scanno(), 2u);
        // Consecutive scan numbers are listed as a range, "first:last".
        EXPECT_EQ(f.list(), "1:2");
        EXPECT_EQ(f.commands(0, 2), (std::vector<std::string>{"ascan th 0 1 1 1", "timescan"}));
        EXPECT_EQ(f[0].fileheader(), (std::vector<std::string>{"#F f", "#E 1", "#O0 th  chi"}));
        // #P0 gives the positions of the motors named in #O0, one value per motor.
        EXPECT_EQ(f[0].allmotorpos(), (std::vector<double>{5, 6}));
        EXPECT_EQ(f[0].alllabels(), (std::vector<std::string>{"th", "det"}));
        EXPECT_EQ(f[0].column(1), (std::vector<double>{1, 2}));
        EXPECT_EQ(f[1].column(0), (std::vector<double>{0, 1, 2}));
        EXPECT_EQ(f[1].column(1), (std::vector<double>{3, 4, 5}));
        // A #C line inside the data of scan 2 is kept as that scan's last header line, and the
        // data points around it still count (3, 4 and 5).
        EXPECT_EQ(f[1].header().back(), "#C paused");
        EXPECT_TRUE(f[1].warnings().empty());
    }
    // A CRLF cut between two appends is one line end, as in a fresh read.
    auto p = d.write("live.spec", "#S 1 a\r\n#L x  y\r\n1 2\r");
    specfile::File f(p);
    d.append("live.spec", "\n3 4\r\n#S 2 b\r\n#L x\r\n5\r\n");
    // 1: bytes were only added.
    EXPECT_EQ(f.update(), 1);
    specfile::File fresh(p);
    ASSERT_EQ(f.scanno(), 2u);
    EXPECT_EQ(f[0].column(1), fresh[0].column(1));
    // Only two values: the CR and the LF that arrive in separate reads make one line end, not two.
    EXPECT_EQ(f[0].column(1), (std::vector<double>{2, 4}));
    EXPECT_EQ(f[0].warnings(), fresh[0].warnings());
}

TEST(SpecfileStructure, ScanNumbersAreNeverChanged) {
    TempDir d;
    struct Case {
        std::string line;
        // With a value, the scan is kept under that number; empty means the #S line is rejected.
        std::optional<int> number;  // none: the scan is left out
    };
    // Decimal digits are accepted, with leading zeros and a tab after the number, up to
    // 2147483647. A value one above that is rejected, as are hex, fractions, signs, trailing
    // letters, an empty number and control bytes.
    const std::vector<Case> cases = {
        {"#S 12 ascan", 12},          {"#S 007\tascan", 7},       {"#S 2147483647 a", 2147483647},
        {"#S 0", 0},                  {"#S 2147483648 a", {}},    {"#S 99999999999999999999 a", {}},
        {"#S abc def", {}},           {"#S 0x10 a", {}},          {"#S 1.5 a", {}},
        {"#S -3 a", {}},              {"#S +4 a", {}},            {"#S 12abc", {}},
        {"#S", {}},                   {"#S   ", {}},              {"#S \x1b[2J", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Line 7 is the #S line under test, between two good scans.
        auto p = d.write("n.spec", "#F n\n#O0 th\n\n#S 1 a\n#L x\n1\n" + c.line + "\n#L x\n99\n#C in it\n\n#S 3 c\n#L x\n3\n");
        specfile::File f(p);
        // An accepted line makes a middle scan with exactly the given number, and no warning.
        if (c.number) {
            ASSERT_EQ(f.scanno(), 3u);
            EXPECT_EQ(f[1].number(), *c.number);
            EXPECT_TRUE(f.warnings().empty());
            continue;
        }
        // A rejected line drops its scan: only 1 and 3 remain, listed with a comma because they
        // are not consecutive.
        ASSERT_EQ(f.scanno(), 2u);
        EXPECT_EQ(f.list(), "1,3");
        EXPECT_EQ(f[0].column(0), (std::vector<double>{1})) << "the scan above ends at the bad line";
        // The bad line and the #L after it are not added to scan 1's header.
        EXPECT_EQ(f[0].header(), (std::vector<std::string>{"#S 1 a", "#L x"}));
        const auto w = f.warnings();
        ASSERT_EQ(w.size(), 1u);
        // The warning names the line of the file where the rejected #S stands.
        EXPECT_EQ(w[0].rfind("line 7: ", 0), 0u) << w[0];
        EXPECT_EQ(w[0].find('\x1b'), std::string::npos) << "no terminal controls from the file";
    }
    // Right under the file header: the header ends there, its lines belong to no scan.
    auto p = d.write("h.spec", "#F h\n#O0 th\n#S x\n#O1 not a motor\n\n#S 2 b\n#L x\n2\n");
    specfile::File f(p);
    ASSERT_EQ(f.scanno(), 1u);
    EXPECT_EQ(f[0].fileheader(), (std::vector<std::string>{"#F h", "#O0 th"}));
    EXPECT_EQ(f.allmotors(), (std::vector<std::string>{"th"}));
    // Only bad #S lines: no scan.
    EXPECT_THROW(specfile::File(d.write("none.spec", "#S x\n#L a\n1\n")), specfile::error);
    // Many bad lines: the first ones described, the rest counted.
    std::string many = "#S 1 a\n";
    // 150 rejected lines after one good scan.
    for (int i = 0; i < 150; ++i) many += "#S -1\n";
    specfile::File g(d.write("many.spec", many));
    const auto w = g.warnings();
    // 101 warnings: the first 100 rejected lines described one by one, then one line counting the
    // other 50.
    ASSERT_EQ(w.size(), 101u);
    EXPECT_EQ(w[100].rfind("50 more", 0), 0u) << w[100];
    EXPECT_EQ(w[99].rfind("line 101: ", 0), 0u) << w[99];
}

TEST(SpecfileInput, LimitsAndBinaryDataNameTheFileAndTheLine) {
    TempDir d;
    const specfile::Limits small{100, 400};
    auto p = d.write("l.spec", "#F l\n#C " + std::string(200, 'h') + "\n\n#S 1 a\n#L x\n1\n" +  // header line too long
                                   "#S 2 b\n#L x\n" + std::string(150, '7') + "\n" +           // data line too long
                                   "#S 3 c\n#L x\n" + std::string(60, '1') + [] {              // scan too long
                                       std::string s;
                                       for (int i = 0; i < 200; ++i) s += "\n1";
                                       return s;
                                   }() + "\n#S 4 " + std::string(120, 'd') + "\n#L x\n4\n" +  // #S line too long
                                   "#S 5 e\n#L x\n5\n");
    specfile::File f(p, small);
    ASSERT_EQ(f.scanno(), 5u);
    auto message = [](const std::function<void()>& access) {
        try {
            access();
        } catch (const specfile::error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    struct Case {
        const char* what;
        std::function<void()> access;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"header line", [&] { f[0].fileheader(); }, {"file header: line 2 ", "limit of 100"}},
        {"header streamed", [&] { f[0].fileheader_lines([](std::string_view) {}); }, {"line 2 ", "limit of 100"}},
        {"data line", [&] { f[1].lines(); }, {"scan 2.1: line 9 ", "limit of 100"}},
        {"scan", [&] { f[2].data(); }, {"scan 3.1 (line 10) is ", "limit of 400"}},
        {"#S line", [&] { f[3].command(); }, {"scan 4.1", "#S line", "limit of 100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string m = message(c.access);
        EXPECT_EQ(m.rfind(p.string() + ": ", 0), 0u) << m;
        for (const auto& s : c.said) EXPECT_NE(m.find(s), std::string::npos) << m;
    }
    EXPECT_EQ(f[4].column(0), (std::vector<double>{5})) << "the rest of the file stays readable";
    EXPECT_EQ(f.commands(4, 5), (std::vector<std::string>{"e"}));

    // A count alone makes up no million column names.
    specfile::File bare(d.write("bare.spec", "#S 1 a\n#N 999999\n#S 2 b\n#N 3\n"));
    EXPECT_EQ(bare[0].columns(), 0u);
    EXPECT_NE(bare[0].warnings().at(0).find("#N gives 999999 columns"), std::string::npos);
    EXPECT_EQ(bare[1].alllabels(), (std::vector<std::string>{"col1", "col2", "col3"}));

    // A NUL byte in the first block, in a block amid others, in a later read piece, and in
    // the last bytes: its line is named.
    for (const std::size_t lines : {0, 5, 300, 40000}) {
        SCOPED_TRACE(lines);
        std::string text = "#S 1 a\n#L x\n";
        for (std::size_t i = 0; i < lines; ++i) text += "1234567\n";
        text += std::string("2\0\n", 3) + std::string(lines % 2 ? 0 : 500, '\n');
        try {
            specfile::File g(d.write("nul" + std::to_string(lines) + ".spec", text));
            ADD_FAILURE() << "binary data accepted";
        } catch (const specfile::error& e) {
            EXPECT_NE(std::string(e.what()).find("(a NUL byte) at line " + std::to_string(lines + 3) + ","),
                      std::string::npos)
                << e.what();
        }
    }
    // A NUL byte far beyond the first bytes.
    const std::string body = "#S 1 a\n#L x\n" + std::string(10000, '\n') + "1\n";
    const auto nul = d.write("nul.spec", body + std::string("2\0\n", 3));
    try {
        specfile::File g(nul);
        ADD_FAILURE() << "binary data accepted";
    } catch (const specfile::error& e) {
        EXPECT_NE(std::string(e.what()).find("binary data (a NUL byte) at line 10004"), std::string::npos) << e.what();
    }
}

TEST(SpecfileStructure, FileHeaderStreamedInPieces) {
    TempDir d;
    std::string header = "#F big\r\n";
    for (int i = 0; i < 30000; ++i) header += "#C comment line " + std::to_string(i) + " of a long header\n";
    header += "#C " + std::string(1500000, 'x') + "\r#O0 th\n";  // a line over one read piece
    specfile::File f(d.write("h.spec", header + "\n#S 1 a\n#L x\n1\n"));
    std::vector<std::string> streamed;
    f[0].fileheader_lines([&](std::string_view l) { streamed.emplace_back(l); });
    EXPECT_EQ(streamed, f[0].fileheader());
    EXPECT_EQ(streamed.size(), 30003u);
}
