// quarvel-cli on NeXus/HDF5 files: the same commands, options, output and exit statuses as on
// a SPEC file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "child.hpp"
#include "h5write.hpp"
#include "specfile/specfile.hpp"
#include "tempfiles.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kCli = testutil::bin("quarvel-cli");

// One peak over a slope, with a monitor: scan 3 of a SPEC file and the same scan as NeXus.
struct Peak {
    std::vector<double> th, mon, det;
    // Builds 41 points, x from 10 to 12 in steps of 0.05, with a monitor cycling through 1000,
    // 1003, 1006, 1009 and 1012. Each count is rounded and is a rising background from 20 to 25
    // plus a Gaussian of height 800 at 11.03 with sigma 0.17. At i = 20 (x = 11.0) that is 22.5 +
    // 787.6, so 810.
    Peak() {
        for (int i = 0; i <= 40; ++i) {
            const double x = 10.0 + 0.05 * i;
            th.push_back(x);
            mon.push_back(1000.0 + 3.0 * (i % 5));
            det.push_back(std::round(20.0 + 5.0 * i / 40.0 + 800.0 * std::exp(-0.5 * std::pow((x - 11.03) / 0.17, 2))));
        }
    }
};

// The #L order th, mon, det and the command text match what write_nexus stores, so both files
// describe the same scan 3. Three %.12g numbers fit easily in the 128-byte buffer.
std::string spec_text(const Peak& p) {
    std::string s = "#F peak.spec\n#E 1700000000\n#D Tue Jan 02 03:04:05 2026\n\n#S 3  ascan  th 10 12 40 1\n"
                    "#D Tue Jan 02 03:04:05 2026\n#N 3\n#L th  mon  det\n";
    char buf[128];
    for (std::size_t i = 0; i < p.th.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%.12g %.12g %.12g\n", p.th[i], p.mon[i], p.det[i]);
        s += buf;
    }
    return s;
}

// Stores the same three arrays as one entry: th as the axis, det as the signal and mon as an extra
// column, under the same command string as the SPEC #S line.
void write_nexus(const fs::path& path, const Peak& p) {
    h5w::Node f = h5w::create(path);
    h5w::scan_entry(f, "scan_3", "ascan  th 10 12 40 1", {"th", p.th}, {"det", p.det}, {{"mon", p.mon}});
}

// Both files are written from one Peak into one temporary directory, so their numbers agree
// exactly and both disappear with the directory.
struct Files {
    testutil::TempDir dir;
    fs::path spec, nexus;
    Files() {
        const Peak p;
        spec = dir.write("peak.spec", spec_text(p));
        nexus = dir.path() / "peak.nxs";
        write_nexus(nexus, p);
    }
};

// The output with the file's name taken out (JSON documents name it).
std::string without(std::string text, const std::string& name) {
    // Replaces every occurrence, not just the first. The name must not be empty or occur inside
    // "FILE", or the search keeps finding it and the loop never ends.
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "FILE");
    return text;
}

}  // namespace

// Each command runs once on the SPEC file and once on the NeXus file. Its standard output must
// match once the file names are masked, and its standard error must match byte for byte.
TEST(CliNexus, SameStatisticsAndFitAsTheSpecScan) {
    Files f;
    const std::vector<std::vector<std::string>> commands = {
        {"stats"},
        {"stats", "--mon", "mon"},
        {"stats", "--scan", "3", "--x", "th", "--y", "det", "--json"},
        {"stats", "--scans", "3", "--csv"},
        {"fit"},
        {"fit", "--mon", "mon", "--theory", "Background & Lorentz", "--json"},
        {"fit", "--scans", "3", "--jobs", "1"},
    };
    for (const auto& cmd : commands) {
        std::string line;
        for (const auto& w : cmd) line += w + " ";
        SCOPED_TRACE(line);
        auto args = cmd;
        // The file goes right after the command word, so args[1] can be swapped for the NeXus path
        // without rebuilding the list.
        args.insert(args.begin() + 1, f.spec.string());
        const auto spec = testutil::run(kCli, args);
        args[1] = f.nexus.string();
        const auto nexus = testutil::run(kCli, args);
        ASSERT_EQ(spec.status, 0) << spec.err;
        EXPECT_EQ(nexus.status, 0) << nexus.err;
        EXPECT_EQ(without(nexus.out, f.nexus.string()), without(spec.out, f.spec.string()));
        EXPECT_EQ(nexus.err, spec.err);
    }
}

TEST(CliNexus, ScansListsEveryEntry) {
    testutil::TempDir dir;
    const fs::path p = dir.path() / "two.nxs";
    {
        h5w::Node f = h5w::create(p);
        h5w::scan_entry(f, "entry1", "ascan th 0 1 2 1", {"th", {0, 0.5, 1}}, {"det", {1, 2, 3}});
        h5w::scan_entry(f, "entry2", "dscan chi -1 1 3 1", {"chi", {-1, 0, 1, 2}}, {"det", {4, 5, 6, 7}},
                        {{"mon", {1, 1, 1, 1}}});
        // A bare NXentry group with no data, listed as 3.1 with 0 lines, 0 columns and its name in
        // place of a command.
        h5w::Node e = h5w::group(f, "entry3", "NXentry");
    }
    const auto r = testutil::run(kCli, {"scans", p.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1.1\t3\t2\tascan th 0 1 2 1\n2.1\t4\t3\tdscan chi -1 1 3 1\n3.1\t0\t0\tentry3\n");
    const auto stats = testutil::run(kCli, {"stats", p.string()});
    // Stats with no --scan takes the last scan, here the empty entry3, so it fails with status 2.
    EXPECT_EQ(stats.status, 2);
    EXPECT_EQ(stats.err, "quarvel-cli stats: scan 3.1 has no columns\n");
}

TEST(CliNexus, ExtractWritesASpecScan) {
    Files f;
    const fs::path out = f.dir.path() / "out.spec";
    const auto r = testutil::run(kCli, {"extract", f.nexus.string(), "--scans", "3", "--output", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testutil::read_file(out);
    // rfind at position 0 tests a prefix: the #F line names the NeXus path, and the values are
    // written with a decimal point, such as 10.0.
    EXPECT_EQ(text.rfind("#F " + f.nexus.string() + "\n\n#S 3 ascan th 10 12 40 1\n#N 3\n#L th  mon  det\n10.0 1000.0 ", 0), 0u)
        << text;
    // Read back by the SPEC reader: the same scan.
    specfile::File back(out);
    ASSERT_EQ(back.scanno(), 1u);
    const Peak p;
    const auto data = back[0].data();
    EXPECT_EQ(data.labels(), (std::vector<std::string>{"th", "mon", "det"}));
    ASSERT_EQ(data.lines(), p.th.size());
    for (std::size_t i = 0; i < p.th.size(); ++i) {
        EXPECT_DOUBLE_EQ(data.at(i, 0), p.th[i]);
        EXPECT_DOUBLE_EQ(data.at(i, 2), p.det[i]);
    }
    // Plain stats output names no file, so the extracted SPEC scan and its NeXus source must print
    // identical text.
    const auto spec_stats = testutil::run(kCli, {"stats", out.string()});
    const auto nexus_stats = testutil::run(kCli, {"stats", f.nexus.string()});
    EXPECT_EQ(spec_stats.out, nexus_stats.out);
    // Asking for a missing scan must fail and leave the output file written above untouched.
    const auto missing = testutil::run(kCli, {"extract", f.nexus.string(), "--scans", "4", "--output", out.string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(testutil::read_file(out), text);
}

TEST(CliNexus, BrokenFilesGiveOneLineAndStatus2) {
    testutil::TempDir dir;
    const fs::path good = dir.path() / "good.nxs";
    write_nexus(good, Peak());
    // The bytes of a valid file, so the first case is a real HDF5 file cut to a third of its
    // length.
    const std::string bytes = testutil::read_file(good);
    struct Bad {
        std::string name, content, says;
    };
    const std::vector<Bad> bad = {
        {"cut.h5", bytes.substr(0, bytes.size() / 3), "cut short"},
        {"hdf4.h5", std::string("\x0e\x03\x13\x01", 4) + std::string(100, '\0'), "an HDF4 file"},
        {"text.h5", "just text\n", "no scan"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const fs::path p = dir.write(b.name, b.content);
        // Every command must give status 2, no standard output and one error line holding both the
        // path and the case's phrase.
        for (const char* cmd : {"scans", "stats", "fit"}) {
            const auto r = testutil::run(kCli, {cmd, p.string()});
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // no HDF5 error stack
            EXPECT_NE(r.err.find(p.string()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        }
    }
}
