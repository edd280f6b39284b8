// Real files: MCA scans and repeated scan numbers open and give curves.
#include <gtest/gtest.h>

#include <filesystem>

#include "sources/FilePage.hpp"
#include "sources/ScanBrowser.hpp"
#include "sources/SpecScanFile.hpp"
#include "../support/RecordedEvents.hpp"

using namespace quarvel;
namespace de = quarvel::dataevents;

namespace {
// Gives the path under the corpus directory, or an empty string when the file is missing, which
// the tests turn into a skip.
std::string corpus(const char* rel) {
    std::string p = std::string(QUARVEL_CORPUS_DIR) + "/spec/" + rel;
    return std::filesystem::exists(p) ? p : std::string();
}

// Wires a FilePage to a fresh counter selection, a recording event sink and an error list; the
// scan-info callback is ignored, so only events and error texts are checked.
struct Recorder {
    CounterSelection counters;
    quarvel::testing::EventRecorder recorded;
    std::vector<de::AnyDataEvent>& events = recorded.events;
    std::vector<std::string> errors;
    std::unique_ptr<FilePage> page;
    explicit Recorder(ScanFile& f) {
        page = std::make_unique<FilePage>(
            f, counters, recorded.sink(), [](const ScanInfoValues&) {},
            [this](const std::string& t) { errors.push_back(t); });
    }
    // The first event that describe() shows as `described`, as type E.
    template <class E>
    const E* find(const std::string& described) const {
        // Linear scan in event order; null when nothing matches or when the matching event holds
        // another alternative than E.
        for (const auto& e : events)
            if (quarvel::testing::describe(e) == described) return std::get_if<E>(&e);
        return nullptr;
    }
};
}  // namespace

TEST(FilePageCorpus, McaScansPlotSpectraOverChannels) {
    auto path = corpus("spec2nexus/33id_spec.dat");
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    SpecScanFile file(path);
    Recorder r(file);
    // The second argument follows the browser's command: 1 when the scan becomes current, 0 when
    // it is added beside it.
    r.page->file_scan_select(1, 1);
    EXPECT_TRUE(r.errors.empty());
    const auto& labels = r.counters.cntlabels();
    auto ch = std::find(labels.begin(), labels.end(), "Channel");
    ASSERT_NE(ch, labels.end());
    // The MCA counter label must come straight after Channel in the label list.
    EXPECT_EQ(*(ch + 1), "p1mca1");
    const auto* y = r.find<de::YNewDataEvent>("YNewDataEvent p1mca1 1.1 <- Channel 1.1");
    ASSERT_NE(y, nullptr);
    const auto* x = r.find<de::XNewDataEvent>("XNewDataEvent Channel 1.1");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->xdata.size(), y->ydata.size());
    // The curve spans channels 1110 to 1200 inclusive: 1200 - 1110 + 1 = 91 points.
    EXPECT_EQ(y->ydata.size(), 91u) << "#@CHANN 1201 1110 1200: channels 1110 to 1200";
}

TEST(FilePageCorpus, RepeatedScanNumbersKeepTheirOwnCurves) {
    auto path = corpus("spec2nexus/twoc.dat");
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    SpecScanFile file(path);
    Recorder r(file);
    std::vector<std::string> keys;
    // Positions run from 1 to scanno(); the keys are collected to prove the file repeats scan
    // number 2.
    for (int p = 1; p <= file.scanno(); ++p) keys.push_back(file.key(p).text());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "2.2"), keys.end());
    int p22 = file.select("2.2");
    // Make the scan before 2.2 current, then add 2.2, so two Y curves are expected, each
    // non-empty.
    r.page->file_scan_select(p22 - 1, 1);
    r.page->file_scan_select(p22, 0);
    EXPECT_TRUE(r.errors.empty());
    int ycurves = 0;
    for (const auto& e : r.events)
        if (const auto* y = std::get_if<de::YNewDataEvent>(&e)) {
            ++ycurves;
            EXPECT_FALSE(y->ydata.empty());
        }
    EXPECT_EQ(ycurves, 2);
    // The added scan brings its own X vector; without a monitor the sequence ends by removing it.
    ASSERT_TRUE(r.page->X_counter_sel());
    EXPECT_NE(r.find<de::XAddDataEvent>("XAddDataEvent " + r.page->X_counter_sel()->second + " 2.2"), nullptr);
    EXPECT_TRUE(std::holds_alternative<de::MonRemoveDataEvent>(r.events.back()));
}
