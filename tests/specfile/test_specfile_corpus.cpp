// Reader on real files of the shared corpus (skipped when the corpus is absent).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "child.hpp"
#include "tempfiles.hpp"
#include "specfile/specfile.hpp"
#include "variants.hpp"

namespace fs = std::filesystem;

namespace {

// The spec files live under a corpus directory given by QUARVEL_CORPUS_DIR.
const fs::path kCorpus = fs::path(QUARVEL_CORPUS_DIR) / "spec";

// GTEST_SKIP returns from the enclosing function, so this must be used directly in a test body,
// before anything reads the corpus.
#define NEED_CORPUS()                                                          \
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;

// Opens a corpus file by its path relative to the spec directory.
specfile::File open(const std::string& rel) { return specfile::File(kCorpus / rel); }

// Decompresses SRC into DST.
bool bunzip(const fs::path& src, const fs::path& dst) {
    // bzip2 -dc writes the decompressed bytes to standard output, captured in r.out; any exit
    // status other than 0 counts as failure.
    const auto r = testutil::run("bzip2", {"-dc", src.string()});
    if (!r.exited(0)) return false;
    // Binary mode keeps the bytes unchanged. The temporary stream is closed at the end of the
    // statement, so the size check below sees everything written.
    std::ofstream(dst, std::ios::binary) << r.out;
    // A size different from the captured output means a short write, and counts as failure.
    return fs::file_size(dst) == r.out.size();
}

// The large MCA file, decompressed once for all tests.
const fs::path& big_mca_file() {
    // The static TempDir lives until the program ends, so the decompressed file stays available to
    // every test that asks for it.
    static testutil::TempDir dir;
    // The lambda runs only on the first call; later calls return the same path. An empty path
    // means decompression failed, and callers assert against that.
    static const fs::path path = [] {
        auto p = dir.path() / "test.spec";
        if (!bunzip(kCorpus / "xrayutilities/test.spec.bz2", p)) return fs::path();
        return p;
    }();
    return path;
}

}  // namespace

TEST(SpecfileCorpus, EveryFileOpensAndEveryScanParses) {
    NEED_CORPUS();
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
        // SOURCES.md is not a data file and is skipped.
        if (!e.is_regular_file() || e.path().filename() == "SOURCES.md") continue;
        if (e.path().extension() == ".bz2") {
            // Only this one compressed file is expected; any other .bz2 fails the test instead of
            // being skipped unread.
            ASSERT_EQ(e.path().filename(), "test.spec.bz2");
            ASSERT_FALSE(big_mca_file().empty());
            files.push_back(big_mca_file());
        } else {
            files.push_back(e.path());
        }
    }
    // A lower bound on the file count, so a corpus that is mostly missing does not pass unnoticed.
    ASSERT_GE(files.size(), 27u);
    for (const auto& p : files) {
        SCOPED_TRACE(p.string());
        specfile::File f(p);
        EXPECT_GT(f.scanno(), 0u);
        // Every scan of every file is read through all its accessors; any exception fails the
        // test.
        for (auto s : f) {
            const auto cols = s.columns();
            EXPECT_EQ(s.alllabels().size(), cols);
            if (cols) {
                // The last column holds one value per data line.
                EXPECT_EQ(s.column(cols - 1).size(), s.lines());
            }
            if (s.nbmca()) {
                // The last spectrum, numbered nbmca(), must hold channels.
                EXPECT_FALSE(s.mca(s.nbmca()).empty());
            }
            // Called only so that a throw from any of them would fail the test; the results are
            // not used.
            s.allmotorpos();
            s.header();
            s.fileheader();
        }
    }
}

TEST(SpecfileCorpus, RepeatedScanNumbers) {
    NEED_CORPUS();
    auto twoc = open("spec2nexus/twoc.dat");  // CRLF line ends throughout
    ASSERT_EQ(twoc.scanno(), 3u);
    // A repeated scan number is told apart by the order after the dot: "2.1" first, "2.2" second.
    EXPECT_EQ(twoc[1].key(), "2.1");
    EXPECT_EQ(twoc[2].key(), "2.2");
    // A bare number selects the last scan with that number. index() counts from 1, so the second
    // scan 2 is at 3.
    EXPECT_EQ(twoc.select("2").index(), 3u);
    // Positions 1 and 2 hold scans 1 and 2 as a range, and the repeat of 2 follows after a comma.
    EXPECT_EQ(twoc.list(), "1:2,2");
    auto labels = twoc[2].alllabels();
    ASSERT_EQ(labels.size(), 17u);
    EXPECT_EQ(labels[2], "Kth@15");
    EXPECT_EQ(labels[16], "Kth@14");  // trailing blanks after the last label
    EXPECT_EQ(twoc[0].command(), "ascan  y -25.09 -13.09  20 2");

    auto cdoso = open("spec2nexus/CdOsO");  // new header blocks, scan 1 twice
    ASSERT_EQ(cdoso.scanno(), 74u);
    // The second scan 1 sits at position 49, between scans 48 and 49.
    EXPECT_EQ(cdoso.list(), "1:48,1,49:73");
    auto again = cdoso.select("1.2");
    EXPECT_EQ(again.index(), 49u);
    EXPECT_EQ(again.lines(), 20u);
    // fileheader("E") keeps only #E lines. Each scan reports the header block that stands before
    // it, so the two scans numbered 1 show different values.
    EXPECT_EQ(again.fileheader("E"), (std::vector<std::string>{"#E 1447296537"}));
    EXPECT_EQ(cdoso[73].fileheader("E"), (std::vector<std::string>{"#E 1447297529"}));  // #E without #F
    EXPECT_EQ(cdoso.select("1.1").fileheader("E"), (std::vector<std::string>{"#E 1447278756"}));

    auto bluesky = open("spec2nexus/20220311-161530.dat");
    EXPECT_EQ(bluesky.scanno(), 78u);
    // The key is the number, a dot, and the order of that scan among those with the same number;
    // scan 1 occurs at least ten times here.
    EXPECT_EQ(bluesky.select("1").key(), "1." + std::to_string(bluesky.select("1").order()));
    EXPECT_GE(bluesky.select("1").order(), 10);
    auto nolabels = bluesky.select("4.1");  // no #L and no data (a fly scan saved elsewhere)
    EXPECT_EQ(nolabels.columns(), 0u);
    EXPECT_EQ(nolabels.lines(), 0u);
    EXPECT_TRUE(nolabels.alllabels().empty());
    EXPECT_FALSE(nolabels.header("MD").empty());
}

TEST(SpecfileCorpus, AbortedAndEmptyScans) {
    NEED_CORPUS();
    auto cdse = open("spec2nexus/CdSe");
    ASSERT_EQ(cdse.scanno(), 102u);
    auto aborted = cdse.select("92");
    EXPECT_EQ(aborted.lines(), 19u);  // "Scan aborted after 19 points", the 20th broken
    EXPECT_EQ(aborted.columns(), 55u);
    // Exact comparison holds because the parser and the compiler read the same decimal text.
    EXPECT_EQ(aborted.column(0).front(), -10.118571);
    EXPECT_EQ(aborted.column(0).back(), -5.5910424);
    // The aborted scan gives two warnings, and its broken 20th point is not counted as a line.
    EXPECT_EQ(aborted.warnings().size(), 2u);
    EXPECT_EQ(cdse.select("10").lines(), 0u);
    EXPECT_EQ(cdse.select("65").lines(), 0u);
    EXPECT_EQ(cdse.select("10").columns(), 55u);  // labels still known

    auto user = open("spec2nexus/user6idd.dat");  // labels with single blanks, aborted at 0 points
    EXPECT_EQ(user[0].lines(), 0u);
    auto labels = user[0].alllabels();
    ASSERT_EQ(labels.size(), 25u);
    EXPECT_EQ(labels[0], "dummy");
    EXPECT_EQ(user[1].lines(), 55u);

    auto bm = open("spec2nexus/33bm_spec.dat");
    EXPECT_EQ(bm.scanno(), 17u);
    EXPECT_EQ(bm.select("15").lines(), 0u);
    EXPECT_EQ(bm.select("17").lines(), 10201u);

    auto comment = open("spec2nexus/issue109_data.txt");  // #C between data lines of #S 11
    EXPECT_EQ(comment.select("11").lines(), 61u);
    EXPECT_EQ(comment.select("25").lines(), 6000u);
}

TEST(SpecfileCorpus, LabelQuirks) {
    NEED_CORPUS();
    auto nm = open("spec2nexus/n_m.txt");  // #N 15 8: points wrapped over two lines
    auto s = nm[0];
    EXPECT_EQ(s.key(), "6.1");
    ASSERT_EQ(s.columns(), 15u);
    EXPECT_EQ(s.lines(), 31u);
    // With #N 15 8, one point spans two lines of text, and dataline(1) joins them into 15 values.
    EXPECT_EQ(s.dataline(1), (std::vector<double>{15.61017, -0.010, 111.529, 15.498519, 3, 99997, 999970, 9.99968e-08,
                                                  627, 0.3, 38, 9, 100075, 243, 243}));
    EXPECT_TRUE(s.fileheader().empty());

    auto chess = open("spec2nexus/issue216_scan1.spec");  // #N 7, six labels with single blanks
    EXPECT_EQ(chess[0].alllabels(),
              (std::vector<std::string>{"EPOCH", "Phi", "CESR", "IC1", "IC2", "DIODE", "col7"}));
    // With seven columns but six labels, the missing seventh label is named col7.
    EXPECT_EQ(chess[0].column(6).back(), 53122.0);

    auto lmn = open("spec2nexus/lmn40.spe");
    EXPECT_EQ(lmn.scanno(), 262u);
    EXPECT_EQ(lmn[0].alllabels().front(), "Two Theta");
    auto motors = lmn.allmotors();
    EXPECT_NE(std::find(motors.begin(), motors.end(), "DCM Theta"), motors.end());

    auto tabs = open("spec2nexus/issue64_data.txt");  // tabs inside #O lines
    auto m = tabs.allmotors();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[1], "si6b");
    EXPECT_EQ(m[2], "si6t");
    EXPECT_EQ(tabs[0].key(), "50.1");

    auto spock = open("spec2nexus/spec_from_spock.spc");  // no file header, #O in every scan, nan
    EXPECT_EQ(spock.scanno(), 171u);
    EXPECT_TRUE(spock[0].fileheader().empty());
    EXPECT_EQ(spock.allmotors().front(), "position");
    EXPECT_EQ(spock[0].columns(), 23u);
    // A nan value in the data is read as NaN.
    EXPECT_TRUE(std::isnan(spock[0].column(10)[0]));
    EXPECT_EQ(spock[0].allmotorpos()[2], 2725.16928406);
}

TEST(SpecfileCorpus, McaSpectra) {
    NEED_CORPUS();
    auto id = open("spec2nexus/33id_spec.dat");  // @A records before their data line
    EXPECT_EQ(id.scanno(), 106u);
    auto s = id[0];
    EXPECT_EQ(s.lines(), 41u);
    // One spectrum per data point.
    EXPECT_EQ(s.nbmca(), 41u);
    EXPECT_EQ(s.mca(1).size(), 91u);
    ASSERT_TRUE(s.mcachann());
    // mcachann() is empty when no channel description is known; here it gives a count of 1201
    // starting at 1110.
    EXPECT_EQ(s.mcachann()->count, 1201);
    EXPECT_EQ(s.mcachann()->first, 1110);

    ASSERT_FALSE(big_mca_file().empty());
    specfile::File f(big_mca_file());  // data line before its @A record, 2048 channels
    ASSERT_EQ(f.scanno(), 4u);
    // Expected data lines, and equally spectra, for each of the four scans.
    const std::vector<std::size_t> points = {801, 801, 801, 401};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f[i].number(), static_cast<int>(33 + i));
        EXPECT_EQ(f[i].lines(), points[i]);
        EXPECT_EQ(f[i].nbmca(), points[i]);
    }
    EXPECT_EQ(f[3].mca(401).size(), 2048u);
    EXPECT_EQ(f[0].mca(1).size(), 2048u);
}

TEST(SpecfileCorpus, RefreshedFileGrowsInSteps) {
    NEED_CORPUS();
    testutil::TempDir tmp;
    // Reads one piece of the file from the corpus.
    const auto part = [](const char* n) { return testutil::read_file(kCorpus / "spec2nexus" / n); };
    auto p = tmp.write("grow.spec", part("refresh1.txt"));
    specfile::File f(p);
    EXPECT_EQ(f.list(), "1:3");
    const auto before = f[2].lines();
    tmp.append("grow.spec", part("refresh2.txt"));
    // 1: the file only grew, so the scans already read are kept, and scan 3 gains lines.
    EXPECT_EQ(f.update(), 1);
    EXPECT_EQ(f.list(), "1:5");
    EXPECT_GT(f[2].lines(), before);
    tmp.append("grow.spec", part("refresh3.txt"));
    EXPECT_EQ(f.update(), 1);
    EXPECT_EQ(f.list(), "1:6");
    // A third update() with no new bytes reports nothing.
    EXPECT_EQ(f.update(), 0);
    // The same as reading the whole file at once.
    specfile::File whole(p);
    // The File grown by updates must agree with one read from the finished file.
    ASSERT_EQ(whole.scanno(), f.scanno());
    for (std::size_t i = 0; i < f.scanno(); ++i) {
        EXPECT_EQ(whole[i].lines(), f[i].lines());
        EXPECT_EQ(whole[i].header(), f[i].header());
    }
}

// Every file of the corpus (the large MCA file too), and bzip2 files left out.
std::vector<fs::path> all_corpus_files() {
    // Walks the whole corpus directory, not only the spec files, so files that are not SPEC data
    // reach the parser too and are dropped where opening throws.
    std::vector<fs::path> files = {big_mca_file()};
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUARVEL_CORPUS_DIR)))
        if (entry.is_regular_file() && entry.path().extension() != ".bz2") files.push_back(entry.path());
    return files;
}

// The index pass counts every scan of every corpus file (the large MCA file too) as the
// parser reads it.
TEST(SpecfileCorpus, IndexCountsEveryScanAsTheParserReads) {
    NEED_CORPUS();
    const auto files = all_corpus_files();
    std::size_t compared = 0;
    for (const auto& path : files) {
        // Wrapped in an optional and built inside the try, because opening a file that is not SPEC
        // data throws.
        std::optional<specfile::File> f;
        try {
            f.emplace(path);
        } catch (const specfile::error&) {
            continue;  // not a SPEC data file
        }
        for (const auto& s : *f) {
            SCOPED_TRACE(path.string() + " scan " + s.key());
            // Every corpus scan must have counts from the index, and they must equal the lines and
            // columns of the full parse.
            const auto counts = s.counts();
            ASSERT_TRUE(counts.has_value());
            const auto data = s.data();
            EXPECT_EQ(counts->lines, data.lines());
            EXPECT_EQ(counts->columns, data.columns());
            ++compared;
        }
    }
    // A lower bound on the scans checked, so a run that skips most files does not pass.
    EXPECT_GT(compared, 900u);
}

// Each index variant counts every scan of every corpus file as the parser reads it (the
// parse is done once, with the processor's own variant, and kept for all variants).
class CorpusIndexVariant : public testing::TestWithParam<specfile::detail::Variant> {};

TEST_P(CorpusIndexVariant, CountsEveryScanAsTheParserReads) {
    NEED_CORPUS();
    SKIP_UNLESS_AVAILABLE(GetParam());
    using Counts = specfile::Scan::Counts;
    using Parsed = std::vector<std::pair<fs::path, std::vector<Counts>>>;
    // Static, so the parse runs once for all parameters: on the first parameter that gets this
    // far, before any variant object is made. Each later variant is compared against these counts.
    static const Parsed parsed = [] {
        Parsed all;
        for (const auto& path : all_corpus_files()) {
            try {
                specfile::File f(path);
                std::vector<Counts> counts;
                for (const auto& s : f) {
                    const auto data = s.data();
                    counts.push_back({data.lines(), data.columns()});
                }
                all.emplace_back(path, std::move(counts));
            } catch (const specfile::error&) {
                // not a SPEC data file
            }
        }
        return all;
    }();
    std::size_t compared = 0;
    for (const auto& [path, counts] : parsed) {
        SCOPED_TRACE(path.string());
        // Made before the File, so that File is opened with this variant.
        specfile::detail::IndexVariant variant(GetParam());
        const specfile::File f(path);
        // The index of each variant must find as many scans as the parse did, before the counts
        // are compared one by one.
        ASSERT_EQ(f.scanno(), counts.size());
        for (std::size_t i = 0; i < counts.size(); ++i) {
            EXPECT_EQ(f[i].counts(), counts[i]) << "scan " << f[i].key();
            ++compared;
        }
    }
    EXPECT_GT(compared, 900u);
}

INDEX_VARIANTS_SUITE(CorpusIndexVariant);
