// The NeXus/HDF5 reader on files the tests write with the HDF5 C library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "h5write.hpp"
#include "nexus/nexus.hpp"
#include "tempfiles.hpp"

namespace fs = std::filesystem;
using h5w::Node;

namespace {

// Shared five-point columns whose values differ from one another, so a check on a column's values
// shows which dataset it came from.
const std::vector<double> kX{0, 1, 2, 3, 4};
const std::vector<double> kY{1, 4, 9, 4, 1};
const std::vector<double> kMon{2, 2, 2, 2, 2};

// One file layout and what the reader must make of it; write builds the layout into an open HDF5
// file, and every expectation except keys concerns only the first scan.
struct Case {
    std::string name;
    std::function<void(hid_t)> write;
    std::vector<std::string> keys;       // of every scan
    std::vector<std::string> labels;     // of the first scan
    std::size_t lines = 0;               // of the first scan
    std::vector<double> last;            // the first scan's last column
    std::string command;                 // of the first scan
    std::string warning;                 // part of a warning of the first scan, when one is due
    std::size_t nbmca = 0;
};

const std::vector<Case>& cases() {
    // Built once, on the first call; the test writes each case in turn to the same file path.
    static const std::vector<Case> table = {
        {"entry without NXdata: its measurement group",
         [](hid_t f) {
             // No NXdata and no signal, so the columns come from the measurement group in name
             // order, and the command comes from the title text.
             Node e = h5w::group(f, "entry", "NXentry");
             h5w::text(e, "title", "ascan th 0 4 4 1");
             Node m = h5w::group(e, "measurement", "NXcollection");
             h5w::doubles(m, "th", kX);
             h5w::doubles(m, "det", kY);
         },
         {"1.1"}, {"det", "th"}, 5, kX, "ascan th 0 4 4 1", "", 0},  // no signal: name order
        {"signal and axes as texts",
         [](hid_t f) {
             // The number in the entry name gives the key 7.1; with no title the command is the
             // entry name, and the labels run axes first, other counters next, signal last.
             Node e = h5w::group(f, "scan_7", "NXentry");
             Node d = h5w::group(e, "data", "NXdata");
             h5w::attr(d, "signal", std::string("det"));
             h5w::attr(d, "axes", std::string("th"));
             h5w::doubles(d, "det", kY);
             h5w::doubles(d, "mon", kMon);
             h5w::doubles(d, "th", kX);
         },
         {"7.1"}, {"th", "mon", "det"}, 5, kY, "scan_7", "", 0},
        {"signal and axes as arrays of fixed texts",
         [](hid_t f) {
             Node e = h5w::group(f, "S3", "NXentry");
             Node d = h5w::group(e, "data", "NXdata");
             // The same layout with both attributes stored as arrays of fixed-length strings; the
             // "." in axes adds no column.
             h5w::attr(d, "signal", std::vector<std::string>{"det"});
             h5w::attr(d, "axes", std::vector<std::string>{"th", "."});
             h5w::doubles(d, "det", kY);
             h5w::doubles(d, "mon", kMon);
             h5w::doubles(d, "th", kX);
         },
         {"3.1"}, {"th", "mon", "det"}, 5, kY, "S3", "", 0},
        {"older signal attribute on the dataset, integer counter",
         [](hid_t f) {
             Node e = h5w::group(f, "entry1", "NXentry");
             Node d = h5w::group(e, "data", "NXdata");
             // A 32-bit integer dataset whose largest value must read back exactly as a double.
             Node det = h5w::doubles(d, "counts", {7, 8, 2147483647.0, 0, -3}, {}, H5T_STD_I32LE);
             // Signal and axis are marked by attributes on the datasets themselves, the axis with
             // an integer, instead of by attributes of the group.
             h5w::attr(det, "signal", std::string("1"));
             Node th = h5w::doubles(d, "tth", kX);
             h5w::attr_int(th, "axis", 1);
         },
         {"1.1"}, {"tth", "counts"}, 5, {7, 8, 2147483647.0, 0, -3}, "entry1", "", 0},
        {"links to datasets in other groups, each dataset once",
         [](hid_t f) {
             Node e = h5w::group(f, "entry", "NXentry");
             Node inst = h5w::group(e, "instrument", "NXinstrument");
             Node mot = h5w::group(inst, "th", "NXpositioner");
             h5w::doubles(mot, "value", kX);
             Node det = h5w::group(inst, "det", "NXdetector");
             h5w::doubles(det, "data", kY);
             Node d = h5w::group(e, "data", "NXdata");
             h5w::attr(d, "signal", std::string("det"));
             h5w::attr(d, "axes", std::string("th"));
             // Both datasets are reached through soft and hard links from two groups, yet each
             // must appear once as a column; the dangling link "gone" gives only a warning.
             h5w::soft_link(d, "/entry/instrument/th/value", "th");
             h5w::hard_link(f, "/entry/instrument/det/data", d, "det");
             Node m = h5w::group(e, "measurement", "NXcollection");
             h5w::hard_link(f, "/entry/instrument/det/data", m, "det");
             h5w::soft_link(m, "/entry/instrument/th/value", "th");
             h5w::soft_link(m, "/entry/nowhere", "gone");
         },
         {"1.1"}, {"th", "det"}, 5, kY, "entry", "leads nowhere", 0},
        {"aborted scan: planned axis longer than the counted points",
         [](hid_t f) {
             Node e = h5w::group(f, "entry", "NXentry");
             Node d = h5w::group(e, "data", "NXdata");
             h5w::attr(d, "signal", std::string("det"));
             h5w::attr(d, "axes", std::string("th"));
             // Eight planned axis values against five counted points: the scan gets 5 lines and a
             // warning.
             h5w::doubles(d, "th", {0, 1, 2, 3, 4, 5, 6, 7});
             h5w::doubles(d, "det", kY);
             h5w::doubles(d, "mon", kMon);
         },
         {"1.1"}, {"th", "mon", "det"}, 5, kY, "entry", "its first 5 used", 0},
        {"a counter shorter than the scan is left out",
         [](hid_t f) {
             Node e = h5w::group(f, "entry", "NXentry");
             Node d = h5w::group(e, "data", "NXdata");
             h5w::attr(d, "signal", std::string("det"));
             h5w::doubles(d, "th", kX);
             // Three points against a scan of five: this counter is dropped with a warning, not
             // padded.
             h5w::doubles(d, "late", {1, 2, 3});
             h5w::doubles(d, "det", kY);
         },
         {"1.1"}, {"th", "det"}, 5, kY, "entry", "late: 3 points, the scan has 5; left out", 0},
        {"empty entry",
         [](hid_t f) { Node e = h5w::group(f, "entry", "NXentry"); },
         {"1.1"}, {}, 0, {}, "entry", "", 0},
        {"2-D spectrum per point",
         [](hid_t f) {
             Node e = h5w::group(f, "entry", "NXentry");
             Node d = h5w::group(e, "data", "NXdata");
             h5w::attr(d, "signal", std::string("det"));
             h5w::attr(d, "axes", std::string("th"));
             h5w::doubles(d, "th", kX);
             std::vector<double> spectra(5 * 3);
             for (std::size_t i = 0; i < spectra.size(); ++i) spectra[i] = double(i);
             // Shape {5, 3} is one 3-channel spectrum per point, so it is no column and nbmca is
             // 5.
             h5w::doubles(d, "mca", spectra, {5, 3});
             h5w::doubles(d, "det", kY);
         },
         {"1.1"}, {"th", "det"}, 5, kY, "entry", "", 5},
        {"entries in natural name order, numbers repeated",
         [](hid_t f) {
             // Natural order puts 1.1 and 1.2 before entry2 and entry10, whose bare numbers become
             // keys 2.1 and 10.1; the first scan's command is its entry name "1.1".
             for (const char* n : {"entry10", "entry2", "1.1", "1.2"}) {
                 Node e = h5w::group(f, n, "NXentry");
                 Node d = h5w::group(e, "data", "NXdata");
                 h5w::doubles(d, "x", kX);
                 h5w::doubles(d, "y", kY);
             }
         },
         {"1.1", "1.2", "2.1", "10.1"}, {"x", "y"}, 5, kY, "1.1", "", 0},
        {"HDF5 without NXentry: one scan per group of 1-D datasets",
         [](hid_t f) {
             // Without NXentry each group holding 1-D numeric datasets becomes a scan, numbered in
             // order with its path as command; "notes" holds only text and gives none.
             Node a = h5w::group(f, "a");
             h5w::doubles(a, "x", kX);
             h5w::doubles(a, "y", kY);
             Node b = h5w::group(f, "b");
             Node c = h5w::group(b, "c");
             h5w::doubles(c, "z", {1, 2, 3});
             Node texts = h5w::group(f, "notes");
             h5w::text(texts, "remark", "no numbers here");
         },
         {"1.1", "2.1"}, {"x", "y"}, 5, kY, "/a", "", 0},
    };
    return table;
}

}  // namespace

TEST(NexusFixtures, TableOfLayouts) {
    testutil::TempDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path() / "case.h5";
        {
            Node f = h5w::create(p);
            c.write(f);
        }
        nexus::File file(p);
        ASSERT_EQ(file.scanno(), c.keys.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(file[i].key(), c.keys[i]);
        const nexus::Scan s = file[0];
        EXPECT_EQ(s.alllabels(), c.labels);
        EXPECT_EQ(s.columns(), c.labels.size());
        EXPECT_EQ(s.lines(), c.lines);
        EXPECT_EQ(s.command(), c.command);
        if (!c.labels.empty()) {
            EXPECT_EQ(s.column(s.columns() - 1), c.last);
            // The default curve pairs column 0 with the last column, where each case's label order
            // puts the signal.
            EXPECT_EQ(s.default_curve(), (std::pair<std::size_t, std::size_t>{0, c.labels.size() - 1}));
            for (std::size_t col = 0; col < s.columns(); ++col) EXPECT_EQ(s.column(col).size(), c.lines);
        } else {
            // A scan without columns has no default curve, and column 0 is out of range.
            EXPECT_FALSE(s.default_curve());
            EXPECT_THROW(s.column(0), nexus::error);
        }
        const auto w = s.warnings();
        // A case expecting no warning passes only if no text matched; the first warning is printed
        // on failure.
        const bool warned = std::any_of(w.begin(), w.end(), [&](const std::string& t) {
            return !c.warning.empty() && t.find(c.warning) != std::string::npos;
        });
        EXPECT_EQ(warned, !c.warning.empty()) << (w.empty() ? "" : w.front());
        EXPECT_EQ(s.nbmca(), c.nbmca);
    }
}

TEST(NexusFixtures, SpectraCountThroughThePoints) {
    testutil::TempDir dir;
    const fs::path p = dir.path() / "mca.nxs";
    {
        Node f = h5w::create(p);
        Node e = h5w::group(f, "entry", "NXentry");
        Node d = h5w::group(e, "data", "NXdata");
        h5w::doubles(d, "th", {0, 1});
        std::vector<double> v(2 * 3 * 4);
        // Values 0..23 in row-major order show in each spectrum where it starts.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = double(i);
        h5w::doubles(d, "mca", v, {2, 3, 4});  // 3 spectra of 4 channels per point
    }
    nexus::File file(p);
    const nexus::Scan s = file[0];
    // 2 points times 3 spectra per point give 6 spectra.
    ASSERT_EQ(s.nbmca(), 6u);
    // Spectra are numbered from 1: spectrum 1 holds values 0..3 and spectrum 5 starts at 4 × 4 =
    // 16.
    EXPECT_EQ(s.mca(1), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(s.mca(5), (std::vector<double>{16, 17, 18, 19}));
    // Only 1..6 are valid, so 7 above and 0 below both throw.
    EXPECT_THROW(s.mca(7), nexus::error);
    EXPECT_THROW(s.mca(0), nexus::error);
}

TEST(NexusFixtures, HeaderReadsAsASpecScan) {
    testutil::TempDir dir;
    const fs::path p = dir.path() / "h.nxs";
    {
        Node f = h5w::create(p);
        // The double spaces in the command must collapse to single ones in the #S line.
        h5w::scan_entry(f, "scan_12", "ascan  th 0 4  4 1", {"th", kX}, {"det", kY}, {{"Sample slits (s5)", kMon}});
        Node e(H5Gopen2(f, "scan_12", H5P_DEFAULT), H5Gclose);
        h5w::text(e, "start_time", "2026-01-02T03:04:05");
        Node pos = h5w::group(e, "positioners", "NXcollection");
        // Nine positioners of one value each, enough to see the #O and #P lines wrap after eight
        // names.
        for (int i = 0; i < 9; ++i) h5w::doubles(pos, "m" + std::to_string(i), {double(i) + 0.5}, {1});
    }
    nexus::File file(p);
    const auto h = file[0].header();
    // Names in #O and labels in #L are joined by two spaces, so a label with single spaces inside
    // stays one label; #N counts the three columns.
    EXPECT_EQ(h, (std::vector<std::string>{"#S 12 ascan th 0 4 4 1", "#D 2026-01-02T03:04:05",
                                           "#O0 m0  m1  m2  m3  m4  m5  m6  m7", "#P0 0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5",
                                           "#O1 m8", "#P1 8.5", "#N 3", "#L th  Sample slits (s5)  det"}));
    EXPECT_EQ(file[0].allmotorpos().size(), 9u);
}

TEST(NexusFixtures, SelectTakesKeysAsTheSpecReaderDoes) {
    testutil::TempDir dir;
    const fs::path p = dir.path() / "k.nxs";
    {
        Node f = h5w::create(p);
        for (const char* n : {"1.1", "1.2", "2.1"}) h5w::scan_entry(f, n, n, {"x", kX}, {"y", kY});
    }
    nexus::File file(p);
    // A bare number picks the last scan with that number.
    EXPECT_EQ(file.select("1").name(), "/1.2");  // a number alone: the last of that number
    EXPECT_EQ(file.select("1.1").name(), "/1.1");
    EXPECT_EQ(file.select("2").name(), "/2.1");
    EXPECT_EQ(file.list(), "1,1:2");
    // An unknown number or order, text, and malformed forms must all throw.
    for (const char* bad : {"3", "1.3", "x", "1.", "1.0", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(file.select(bad), nexus::error);
    }
}

TEST(NexusErrors, ClearErrorsNamingTheFile) {
    testutil::TempDir dir;
    const fs::path good = dir.path() / "good.h5";
    {
        Node f = h5w::create(good);
        h5w::scan_entry(f, "entry", "t", {"x", kX}, {"y", kY});
    }
    // Bytes of a valid file, from which the cut-short cases keep half or the first 600.
    const std::string bytes = testutil::read_file(good);
    struct Bad {
        std::string name;
        std::string content;
        std::string says;
    };
    const std::vector<Bad> bad = {
        {"text.h5", "#F not hdf5\n#S 1 x\n", "not an HDF5 file"},
        {"empty.h5", "", "empty file"},
        {"hdf4.h5", std::string("\x0e\x03\x13\x01", 4) + std::string(200, '\0'), "an HDF4 file"},
        {"cut.h5", bytes.substr(0, bytes.size() / 2), "cut short"},
        {"cut-early.h5", bytes.substr(0, 600), "cut short"},
        {"no-scan.h5", "", "holds no scan"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const fs::path p = dir.path() / b.name;
        // This case needs a real HDF5 file without scans, so the library writes it instead of raw
        // content.
        if (b.name == "no-scan.h5") {
            Node f = h5w::create(p);
            Node g = h5w::group(f, "notes");
            h5w::text(g, "remark", "text only");
        } else {
            dir.write(b.name, b.content);
        }
        try {
            nexus::File f(p);
            ADD_FAILURE() << "opened";
        } catch (const nexus::error& e) {
            const std::string m = e.what();
            // Every message must begin with the path and ": ", then name the reason.
            EXPECT_EQ(m.rfind(p.string() + ": ", 0), 0u) << m;
            EXPECT_NE(m.find(b.says), std::string::npos) << m;
        }
    }
    // A missing path and a directory are refused as well.
    EXPECT_THROW(nexus::File(dir.path() / "missing.h5"), nexus::error);
    EXPECT_THROW(nexus::File(dir.path()), nexus::error);
}

TEST(NexusErrors, SignatureFoundWhereTheLibraryLooks) {
    testutil::TempDir dir;
    const fs::path p = dir.path() / "good.h5";
    {
        Node f = h5w::create(p);
        h5w::scan_entry(f, "entry", "t", {"x", kX}, {"y", kY});
    }
    EXPECT_TRUE(nexus::is_hdf5(p));
    const std::string bytes = testutil::read_file(p);
    // A user block before the file moves the signature to 512, 1024, ...; elsewhere it is none.
    EXPECT_TRUE(nexus::is_hdf5(dir.write("at512", std::string(512, ' ') + bytes)));
    EXPECT_TRUE(nexus::is_hdf5(dir.write("at2048", std::string(2048, ' ') + bytes)));
    EXPECT_FALSE(nexus::is_hdf5(dir.write("at100", std::string(100, ' ') + bytes)));
    // A missing file answers false instead of throwing.
    EXPECT_FALSE(nexus::is_hdf5(dir.path() / "missing"));
}

TEST(NexusChanges, FileGrowingWhileReRead) {
    testutil::TempDir dir;
    const fs::path p = dir.path() / "live.nxs";
    {
        Node f = h5w::create(p);
        h5w::scan_entry(f, "scan_1", "first", {"x", kX}, {"y", kY});
    }
    nexus::File file(p);
    ASSERT_EQ(file.scanno(), 1u);
    const nexus::Scan first = file[0];
    EXPECT_EQ(first.lines(), 5u);
    // 0: nothing has changed since the file was opened.
    EXPECT_EQ(file.update(), 0);
    // The writer (another process, whose bytes are copied here into the same inode) adds a scan.
    const fs::path grown = dir.path() / "grown.nxs";
    {
        Node f = h5w::create(grown);
        h5w::scan_entry(f, "scan_1", "first", {"x", kX}, {"y", kY});
        h5w::scan_entry(f, "scan_2", "second", {"x", {0, 1, 2}}, {"y", {5, 6, 7}});
    }
    // Opening with in as well as out overwrites the bytes without truncating or replacing the
    // file.
    std::ofstream(p, std::ios::binary | std::ios::in) << testutil::read_file(grown);
    // 1: the file grew; the new scan is appended and existing ones stay.
    EXPECT_EQ(file.update(), 1);
    ASSERT_EQ(file.scanno(), 2u);
    EXPECT_EQ(first.command(), "first");  // positions keep their scans
    EXPECT_EQ(file[1].column(1), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(file.update(), 0);
    // Replaced by another file with other entries: read again from the start.
    const fs::path other = dir.path() / "other.nxs";
    {
        Node f = h5w::create(other);
        h5w::scan_entry(f, "scan_9", "ninth", {"x", kX}, {"y", kY});
    }
    // rename puts a different file at the same path.
    fs::rename(other, p);
    // 2: the file was replaced and read from the start, so old Scan objects no longer resolve.
    EXPECT_EQ(file.update(), 2);
    ASSERT_EQ(file.scanno(), 1u);
    EXPECT_EQ(file[0].key(), "9.1");
    EXPECT_THROW(first.command(), nexus::error);
    // Cut short meanwhile: an error, then back once whole again.
    const std::string whole = testutil::read_file(p);
    dir.write("live.nxs", whole.substr(0, whole.size() / 2));
    // While the file is cut short, update throws and leaves no scans.
    EXPECT_THROW(file.update(), nexus::error);
    EXPECT_EQ(file.scanno(), 0u);
    dir.write("live.nxs", whole);
    // Once the file is whole again, update reports a full reread with 2.
    EXPECT_EQ(file.update(), 2);
    EXPECT_EQ(file.scanno(), 1u);
}
