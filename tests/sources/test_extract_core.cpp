/*
 * Tests of extracting scans from a spec data file into another file. compress_scans writes scan
 * numbers as ranges, and parse_marked_scans reads the user's entry or refuses it with an
 * ExtractError message. extract_number_text formats each value, and extract_target picks the
 * output path. extract_scans appends the source's file header and the chosen scans to the target.
 * Most tests check that a refusal or a failure leaves the target exactly as it was. One test runs
 * in a child process through testutil::call, so its file-size limit stays out of the test runner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <numeric>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child.hpp"
#include "tempfiles.hpp"
#include "sources/ExtractCore.hpp"
#include "sources/SpecScanFile.hpp"

using namespace quarvel;

namespace {

// The refusal for every malformed entry, compared character for character, including the run of 44
// spaces between its two halves.
const std::string kAlpha = "Error : alphabetical characters are not" + std::string(44, ' ') + "permitted here";

// Returns the ExtractError text when parse_marked_scans refuses the text, and an empty string when
// it accepts it.
std::string refusal(std::string_view text) {
    try {
        parse_marked_scans(text);
    } catch (const ExtractError& e) {
        return e.what();
    }
    return "";
}

// A file header, then scans 3, 4 and 7, each block ended by a blank line. Scan 3 has a #P0 line
// and values written as "0" and "1e20", scan 4 has a negative value and nan, and scan 7 has no
// data lines.
const char* kSource =
    "#F src.spec\n#E 1000\n#O0 th  tth\n\n"
    "#S 3 ascan th 0 1 2 1\n#P0 1 2\n#L th  det\n0 1\n0.5 2.25\n1 1e20\n\n"
    "#S 4 ascan th 0 1 1 1\n#L th  det\n0 -3\n1 nan\n\n"
    "#S 7 timescan\n#L t  det\n#C aborted\n\n";

}  // namespace

TEST(ExtractCore, CompressSortsAndJoinsRuns) {
    // Numbers are sorted and consecutive runs joined: 3, 4, 5 give "3:5", 12, 13 give "12:13", and
    // 9 stays alone. Duplicates are not merged, so {2, 2} gives "2,2".
    EXPECT_EQ(compress_scans({13, 3, 9, 4, 12, 5}), "3:5,9,12:13");
    EXPECT_EQ(compress_scans({}), "");
    EXPECT_EQ(compress_scans({2, 2}), "2,2");
}

TEST(ExtractCore, MarkedScansText) {
    struct Case {
        std::string text;
        std::vector<int> numbers;
    };
    // Ranges expand in the order written and repeats are kept. Spaces around separators are
    // allowed, and a reversed range such as 5:3 yields nothing. "1:3:9" reads as 1 to 3, and
    // negative numbers and a leading plus are accepted.
    for (const auto& c : std::vector<Case>{{"7,3:5,3", {7, 3, 4, 5, 3}},
                                           {" 1 : 3 , 5", {1, 2, 3, 5}},
                                           {"5:3", {}},
                                           {"1:3:9", {1, 2, 3}},
                                           {"-2:0", {-2, -1, 0}},
                                           {"+4", {4}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_marked_scans(c.text), c.numbers);
    }
    // The empty entry has its own message; every other malformed text gets kAlpha, including one
    // too large for an int ("99999999999").
    EXPECT_EQ(refusal(""), "Error : please fill the scans marked entry");
    for (const char* bad : {"3,", "a", "1:", ":2", "1.5", "3 4", " ", "1,,2", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(refusal(bad), kAlpha);
    }
    // Both a single huge range and two ranges of 60000 each are refused as "too many".
    EXPECT_NE(refusal("1:2000000000").find("too many"), std::string::npos);
    EXPECT_NE(refusal("1:60000,1:60000").find("too many"), std::string::npos);
}

TEST(ExtractCore, NumberText) {
    struct Case {
        double v;
        const char* text;
    };
    // Whole numbers gain ".0", at most 12 significant digits are kept, and exponents use the
    // "e+20" form. For example, 123456789012345 becomes "1.23456789012e+14", and 1/3 becomes
    // twelve 3s.
    for (const auto& c : std::vector<Case>{{1, "1.0"},
                                           {0.25, "0.25"},
                                           {1e20, "1e+20"},
                                           {-3, "-3.0"},
                                           {0, "0.0"},
                                           {123456789012345.0, "1.23456789012e+14"},
                                           {1.0 / 3, "0.333333333333"},
                                           {std::nan(""), "nan"}})
        EXPECT_EQ(extract_number_text(c.v), c.text);
}

TEST(ExtractCore, Target) {
    // An explicit path wins over the default name. With neither an explicit path nor a non-empty
    // default, there is no target.
    EXPECT_EQ(extract_target(std::filesystem::path("a.spec"), "b.spec"), std::filesystem::path("a.spec"));
    EXPECT_EQ(extract_target(std::nullopt, "b.spec"), std::filesystem::path("b.spec"));
    EXPECT_FALSE(extract_target(std::nullopt, "").has_value());
}

TEST(ExtractCore, WritesHeaderAndScansAppending) {
    testutil::TempDir d;
    SpecScanFile f(d.write("src.spec", kSource));
    const auto out = d.write("out.spec", "old contents\n");
    // Scans are written in the order asked, repeats included, after one copy of the source header
    // and after the target's old contents.
    const std::vector<int> numbers = {4, 3, 4};
    extract_scans(f, numbers, out);
    const std::string header = "#F src.spec\n#E 1000\n#O0 th  tth\n\n";
    // Data lines are rewritten through extract_number_text, each value followed by one space. So
    // "0 1" becomes "0.0 1.0 ".
    const std::string s3 = "#S 3 ascan th 0 1 2 1\n#P0 1 2\n#L th  det\n0.0 1.0 \n0.5 2.25 \n1.0 1e+20 \n\n";
    const std::string s4 = "#S 4 ascan th 0 1 1 1\n#L th  det\n0.0 -3.0 \n1.0 nan \n\n";
    EXPECT_EQ(testutil::read_file(out), "old contents\n" + header + s4 + s3 + s4);
    // Again: a second file header follows the first extraction.
    const std::vector<int> seven = {7};
    // Each call appends its own copy of the header, even to a target that already holds one.
    extract_scans(f, seven, out);
    EXPECT_EQ(testutil::read_file(out),
              "old contents\n" + header + s4 + s3 + s4 + header + "#S 7 timescan\n#L t  det\n#C aborted\n\n");
}

TEST(ExtractCore, RefusesBeforeWritingAnything) {
    testutil::TempDir d;
    const auto src = d.write("src.spec", kSource);
    SpecScanFile f(src);
    const auto out = d.path() / "new.spec";
    // Scans 5 and 8 do not exist; both are named, and the new target is never created.
    const std::vector<int> with_missing = {3, 5, 8};
    try {
        extract_scans(f, with_missing, out);
        FAIL() << "no error";
    } catch (const ExtractError& e) {
        EXPECT_NE(std::string(e.what()).find("no scan 5, 8"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::vector<int> three = {3};
    // A directory, a path under missing directories, and the source file itself are all refused.
    // The source's bytes stay unchanged.
    EXPECT_THROW(extract_scans(f, three, d.path()), ExtractError);          // a directory
    EXPECT_THROW(extract_scans(f, three, d.path() / "no/such/dir/x"), ExtractError);
    EXPECT_THROW(extract_scans(f, three, src), ExtractError);                // the data file itself
    EXPECT_EQ(testutil::read_file(src), kSource);
}

// A write that fails midway (here the file-size limit) leaves the target as it was: its old
// contents alone, or no file at all when the extraction would have created it.
TEST(ExtractCore, FailedWriteLeavesTheTargetAsItWas) {
    // The file-size limit could break the test runner, so it is set inside the child.
    testutil::TempDir d;
    SpecScanFile f(d.write("src.spec", kSource));
    struct Case {
        const char* what;
        std::optional<std::string> before;  // none: no target yet
    };
    for (const auto& c : std::vector<Case>{{"existing target", std::string("old contents\n")}, {"new target", {}}}) {
        SCOPED_TRACE(c.what);
        const auto out = d.path() / "out.spec";
        // Removed first, so the "new target" case starts without a file even after the previous
        // case wrote one.
        std::filesystem::remove(out);
        if (c.before) d.write("out.spec", *c.before);
        const auto r = testutil::call([&] {
            // Room for the file header and part of the first scan only.
            ::signal(SIGXFSZ, SIG_IGN);
            // RLIMIT_FSIZE caps the file's whole size, so the limit counts from the existing
            // contents: 50 bytes more than the old contents allows.
            const rlim_t limit = (c.before ? c.before->size() : 0) + 50;
            const struct rlimit rl {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            const std::vector<int> numbers = {3, 4};
            try {
                extract_scans(f, numbers, out);
            } catch (const ExtractError& e) {
                // The child's exit status encodes the outcome: 0 means the expected refusal, 1
                // means no error, and 2 means another error.
                return std::string(e.what()).find("File too large; nothing written") != std::string::npos ? 0 : 2;
            }
            return 1;
        });
        EXPECT_TRUE(r.exited(0)) << "1: no error, 2: another error; status " << r.status;
        if (c.before) EXPECT_EQ(testutil::read_file(out), *c.before);
        else EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The reader fails while the scans are formatted (the source lost its end after indexing):
// no target file appears, not even an empty one.
TEST(ExtractCore, ReaderFailureWhileFormattingCreatesNoTarget) {
    testutil::TempDir d;
    const auto src = d.write("src.spec", kSource);
    SpecScanFile f(src);
    // The file is cut 10 bytes into scan 4 after indexing. Scan 3 still reads, but scan 4 fails
    // while the output is being formatted.
    std::filesystem::resize_file(src, std::string(kSource).find("#S 4") + 10);
    const auto out = d.path() / "new.spec";
    const std::vector<int> numbers = {3, 4};
    EXPECT_THROW(extract_scans(f, numbers, out), ExtractError);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The source rewritten in place after it was indexed: what now stands at a scan's place is
// not that scan (other numbers, blank lines), and the extraction fails with nothing written.
TEST(ExtractCore, SourceRewrittenInPlaceFailsWithNothingWritten) {
    // Three scans whose offsets the SpecScanFile records when constructed; each case then
    // overwrites the bytes behind those offsets.
    const std::string before = "#F s\n\n#S 1 a\n#L x y\n1 1\n\n#S 2 a\n#L x y\n2 2\n\n#S 3 a\n#L x y\n3 3\n\n";
    struct Case {
        const char* what;
        std::string after;  // same size as before
    } cases[] = {
        {"numbers moved on", "#F s\n\n#S 2 a\n#L x y\n2 2\n\n#S 3 a\n#L x y\n3 3\n\n#S 4 a\n#L x y\n4 4\n\n"},
        {"blank lines", "#F s\n\n" + std::string(before.size() - 6, '\n')},
        {"scan lines shifted", "#F s\n\n\n#S 1 a\n#L x y\n1 1\n#S 2 a\n#L x y\n2 2\n\n#S 3 a\n#L x y\n3 3\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Same size, so the overwrite replaces every byte and no old tail remains.
        ASSERT_EQ(c.after.size(), before.size());
        testutil::TempDir d;
        const auto src = d.write("src.spec", before);
        SpecScanFile f(src);
        {
            // Opening with in|out writes over the file without truncating it, so the size and the
            // recorded offsets stay the same.
            std::ofstream rewrite(src, std::ios::binary | std::ios::in | std::ios::out);
            rewrite << c.after;
        }
        const auto out = d.path() / "new.spec";
        const std::vector<int> numbers = {1, 2, 3};
        try {
            extract_scans(f, numbers, out);
            ADD_FAILURE() << "extracted: " << testutil::read_file(out);
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()).find("changed on disk"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(ExtractCore, OnlyARegularFileIsATarget) {
    testutil::TempDir d;
    SpecScanFile f(d.write("src.spec", kSource));
    // With no reader, opening the FIFO for writing would block, so the refusal must come before
    // any such open.
    const auto fifo = d.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<int> three = {3};
    for (const std::filesystem::path& target : {fifo, std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(target.string());
        try {
            extract_scans(f, three, target);  // would block on the FIFO if opened for writing
            ADD_FAILURE() << "no error";
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        }
    }
    // With a reader at the other end the FIFO opens, and is refused all the same.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    try {
        extract_scans(f, three, fifo);
        ADD_FAILURE() << "no error";
    } catch (const ExtractError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    char byte;
    // No byte was written into the FIFO. The read returns 0 or -1, depending on whether a writer
    // is still attached.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

TEST(ExtractCore, ManyMissingScansAreCountedNotListed) {
    testutil::TempDir d;
    SpecScanFile f(d.write("src.spec", kSource));
    // The numbers 8 through 100007, none of them in the source. Only the first ten are listed,
    // then the rest are counted: 100000 − 10 = 99990.
    std::vector<int> numbers(100000);
    std::iota(numbers.begin(), numbers.end(), 8);
    try {
        extract_scans(f, numbers, d.path() / "out.spec");
        FAIL() << "no error";
    } catch (const ExtractError& e) {
        EXPECT_EQ(std::string(e.what()), "Error : no scan 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 and 99990 more in " +
                                             (d.path() / "src.spec").string() + "; nothing written");
    }
}
