// The NeXus/HDF5 reader on the corpus of files from public projects (skipped without it).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "nexus/nexus.hpp"
#include "specfile/specfile.hpp"

namespace fs = std::filesystem;

namespace {

// The folder under the corpus directory macro; both tests skip when their files are absent.
const fs::path kDir = fs::path(QUARVEL_CORPUS_DIR) / "nexus";

// Expectations for one scan: its size, the labels of its default curve and the first y value,
// which columns of 0 leave unused.
struct Expect {
    std::string key;
    std::size_t lines, columns;
    std::string x, y;  // the default curve's labels
    double y0;         // first value of the default curve's y
    std::size_t nbmca = 0;
};

// What SOURCES.md and `h5ls -r` tell of each file: the first scan (and the second when
// there is one); an empty list for a file that must be refused.
const std::map<std::string, std::vector<Expect>> kFiles = {
    {"definitions/simple_example_basic.nexus.hdf5", {{"1.1", 31, 2, "mr", "I00", 1037}}},
    {"definitions/external_master.hdf5", {{"1.1", 31, 2, "two_theta", "counts", 1037}}},
    {"definitions/external_counts.hdf5", {{"1.1", 0, 0, "", "", 0}}},
    {"definitions/external_angles.hdf5", {{"1.1", 31, 1, "angles", "angles", 17.92608}}},
    {"definitions/mrinal_001.h5", {{"1.1", 1200, 1, "data", "data", 48}}},
    {"punx/02_03_setup.h5", {{"1.1", 31, 18, "mr", "I0", 114}}},
    {"punx/33id_spec_22_2D.hdf5", {{"22.1", 121, 13, "Epoch", "I0", 1232, 121}}},
    {"punx/example_mapping.nxs", {{"1.1", 5, 4, "x_stage_set", "energy", 0}, {"2.1", 48, 2, "image_x", "image_y", 0}}},
    {"punx/gov_5.h5", {{"5.1", 1, 2, "noisy_timestamps", "noisy", 9.882394}}},
    {"punx/scan101.nxs", {{"5551.1", 1, 3, "sensors_rel_timestamps", "integration_times", 10, 960}}},
    {"spec2nexus/writer_1_3.h5", {{"1.1", 31, 2, "two_theta", "counts", 1037}}},
    {"spec2nexus/S10_Blank.h5", {{"1.1", 7999, 3, "mca1", "mca3", 1455}}},
    {"spec2nexus/Data_Q.h5", {{"1.1", 10000, 2, "Q", "I", 0}}},
    {"nexus2srs/1049598.nxs", {{"1.1", 101, 58, "h", "roi1_sum", 134}}},
    {"nexus2srs/1040323.nxs", {{"1.1", 21, 34, "h", "rc", 9.719941}}},
    {"nexus2srs/1054135.nxs", {{"1.1", 11, 15, "xgap", "rc", -0.01501253}}},
    {"nexus2srs/i06-353130.nxs", {{"1.1", 0, 0, "", "", 0}}},
    {"nexus2srs/879486.nxs", {{"1.1", 63, 46, "sz", "roi2_sum", 2190180}}},
    {"nexus2srs/815893.nxs", {{"1.1", 81, 69, "eta", "roi2_sum", 69}}},
    {"nexus-code/dmc01.h5", {{"1.1", 400, 2, "two_theta", "counts", 94}}},
    {"nexus-code/nxext.h5", {}},
    {"pynxtools-xps/specs_xy_ref.nxs", {{"1.1", 56, 3, "energy", "data", 5913.32}, {"1.2", 1351, 3, "energy", "data", 15598.679}}},
    {"pynxtools/voltage_and_temperature.nxs", {{"1.1", 84, 2, "temperature", "voltage", -0.1}}},
};

// Relative tolerance of 1e-6 of b, floored at 1e-6 absolute when |b| is below 1: for b = 1037 any
// a within 0.001037 passes.
bool near(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); }

}  // namespace

TEST(NexusCorpus, EveryFileOpensWithItsScansCountersAndDefaultCurve) {
    if (!fs::is_directory(kDir)) GTEST_SKIP() << "no corpus at " << kDir;
    // Every HDF file of the corpus is in the table.
    std::set<std::string> seen;
    // is_hdf, not is_hdf5, so HDF4 files are found too and must also appear in the table.
    for (const auto& entry : fs::recursive_directory_iterator(kDir))
        if (entry.is_regular_file() && nexus::is_hdf(entry.path()))
            seen.insert(fs::relative(entry.path(), kDir).string());
    std::set<std::string> listed;
    for (const auto& [name, _] : kFiles) listed.insert(name);
    // A corpus file added or removed without a matching table change fails here.
    EXPECT_EQ(seen, listed);

    for (const auto& [name, scans] : kFiles) {
        SCOPED_TRACE(name);
        const fs::path p = kDir / name;
        // An empty list means the file must be refused as HDF4, with its path leading the message.
        if (scans.empty()) {
            try {
                nexus::File f(p);
                ADD_FAILURE() << "opened";
            } catch (const nexus::error& e) {
                EXPECT_NE(std::string(e.what()).find(p.string() + ": an HDF4 file"), std::string::npos) << e.what();
            }
            continue;
        }
        nexus::File file(p);
        EXPECT_EQ(file.scanno(), scans.size());
        // Indexing stops at the smaller count, so a wrong scanno fails above without reading past
        // the scans.
        for (std::size_t i = 0; i < std::min(scans.size(), file.scanno()); ++i) {
            const Expect& x = scans[i];
            const nexus::Scan s = file[i];
            SCOPED_TRACE(x.key);
            EXPECT_EQ(s.key(), x.key);
            EXPECT_EQ(s.lines(), x.lines);
            EXPECT_EQ(s.columns(), x.columns);
            EXPECT_EQ(s.nbmca(), x.nbmca);
            const auto curve = s.default_curve();
            // Scans listed with 0 columns must lack a default curve; all others are checked
            // through it.
            ASSERT_EQ(curve.has_value(), x.columns > 0);
            if (!curve) continue;
            const auto labels = s.alllabels();
            EXPECT_EQ(labels.at(curve->first), x.x);
            EXPECT_EQ(labels.at(curve->second), x.y);
            const auto y = s.column(curve->second);
            ASSERT_EQ(y.size(), x.lines);
            // Compared with near, since stored values need not match the written decimals exactly.
            EXPECT_TRUE(near(y[0], x.y0)) << y[0];
            // Every column, not only the curve's, must have one value per line.
            for (std::size_t c = 0; c < s.columns(); ++c) EXPECT_EQ(s.column(c).size(), x.lines) << labels[c];
        }
    }
}

// The SPEC scan the converter read and the NeXus entry it wrote hold the same columns.
TEST(NexusCorpus, ConvertedScanEqualsItsSpecScan) {
    const fs::path nx = kDir / "punx/02_03_setup.h5";
    const fs::path spec = fs::path(QUARVEL_CORPUS_DIR) / "spec/spec2nexus/02_03_setup.dat";
    if (!fs::exists(nx) || !fs::exists(spec)) GTEST_SKIP() << "no corpus";
    nexus::File n(nx);
    specfile::File s(spec);
    const nexus::Scan ns = n[0];
    // Scan number 1 of the SPEC file, picked by number as nexus select does.
    const specfile::Data sd = s.select("1").data();
    ASSERT_EQ(ns.lines(), sd.lines());
    ASSERT_EQ(ns.columns(), sd.columns());
    // SPEC columns already paired, so two equal NeXus columns cannot both match one SPEC column.
    std::set<std::size_t> matched;
    for (std::size_t c = 0; c < ns.columns(); ++c) {
        const auto v = ns.column(c);
        bool found = false;
        // Column order may differ between the files, so each NeXus column is sought among all SPEC
        // columns.
        for (std::size_t k = 0; k < sd.columns() && !found; ++k) {
            const auto w = sd.column(k);
            // The four-iterator std::equal also requires equal lengths; near compares the values.
            found = !matched.count(k) && std::equal(v.begin(), v.end(), w.begin(), w.end(), near);
            if (found) matched.insert(k);
        }
        EXPECT_TRUE(found) << ns.alllabels()[c];
    }
}
