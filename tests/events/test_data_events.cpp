// The typed data events: their payloads as the bus carries them, arrays that travel without
// copies, clear errors for bad payloads, and no event name written anywhere else.
#include "events/DataEvents.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../support/RecordedEvents.hpp"

namespace quarvel {
namespace {

namespace de = dataevents;
using quarvel::testing::describe;

// Every type once: its payload as dumps and dynamic consumers see it; reading that payload back
// gives the same event.
TEST(DataEvents, PayloadOfEveryTypeAndBack) {
    struct Case {
        de::AnyDataEvent event;
        std::string payload;  // "" for an event fired without argument
    };
    const Case cases[] = {
        {de::XNewDataEvent{"Theta 1.1", {1, 2}}, "{'xdata': [1.0, 2.0], 'xname': 'Theta 1.1'}"},
        {de::YNewDataEvent{"Det 1.1", "Theta 1.1", {3}}, "{'xname': 'Theta 1.1', 'ydata': [3.0], 'yname': 'Det 1.1'}"},
        {de::YNewDataEvent{"fit", "none", {3}, "red"},
         "{'color': 'red', 'xname': 'none', 'ydata': [3.0], 'yname': 'fit'}"},
        {de::MonNewDataEvent{{"Mon 1.1", "Mon 2.1"}, {{1}, {2, 3}}},
         "{'mondata': [[1.0], [2.0, 3.0]], 'monname': ['Mon 1.1', 'Mon 2.1']}"},
        {de::XRemoveDataEvent{"Theta 1.1"}, "{'xname': 'Theta 1.1'}"},
        {de::YRemoveDataEvent{"Det 1.1"}, "{'yname': 'Det 1.1'}"},
        {de::MonRemoveDataEvent{}, ""},
        {de::XLabelDataEvent{"Theta"}, "{'xlabel': 'Theta'}"},
        {de::ResetEvent{}, ""},
        {de::ResetEvent{{"fit"}}, "{'keep': ['fit']}"},
        {de::XAddDataEvent{"Theta 2.1", {0.5}}, "{'xdata': [0.5], 'xname': 'Theta 2.1'}"},
        {de::XModifyDataEvent{"Theta 2.1", {}}, "{'xdata': [], 'xname': 'Theta 2.1'}"},
        {de::YModifyDataEvent{"Det 2.1", {1}}, "{'ydata': [1.0], 'yname': 'Det 2.1'}"},
        {de::XUpdateDataEvent{"Theta", {4}}, "{'xdata': [4.0], 'xname': 'Theta'}"},
        {de::YUpdateDataEvent{"Det", IntArray{7, 8}}, "{'ydata': [7, 8], 'yname': 'Det'}"},
        {de::MonUpdateDataEvent{{"Mon"}, {{9}}}, "{'mondata': [[9.0]], 'monname': ['Mon']}"},
        {de::LimitDataEvent{2, 5}, "{'max': 5.0, 'min': 2.0}"},
        {de::LimitDataEvent{}, "{'max': '', 'min': ''}"},
        {de::ResetLimitDataEvent{}, ""},
        {de::AskActiveElemEvent{}, ""},
        {de::MapY1{"Det 0.0"}, "{'yname': 'Det 0.0'}"},
        {de::MapY2{"Det 0.0"}, "{'yname': 'Det 0.0'}"},
        {de::NewActiveElementEvent{"Det 1.1"}, "{'name': 'Det 1.1'}"},
        {de::NewActiveElementEvent{}, "{'name': None}"},
    };
    std::set<std::size_t> kinds;
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.event));
        kinds.insert(c.event.index());
        const std::string_view name = de::nameOf(c.event);
        auto payload = std::visit([](auto e) { return std::move(e).payload(); }, c.event);
        EXPECT_EQ(payload ? payload->str() : "", c.payload);
        const Payload carried = payload.value_or(Payload{});
        const auto back = de::read(name, carried);
        ASSERT_TRUE(back);
        EXPECT_EQ(de::nameOf(*back), name);
        EXPECT_EQ(describe(*back), describe(c.event));
        auto again = std::visit([](auto e) { return std::move(e).payload(); }, *back);
        if (payload && name != de::YUpdateDataEvent::name) {  // integers are read as reals
            EXPECT_EQ(again->str(), payload->str());
        }
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<de::AnyDataEvent>) << "a type without a case";
    const Payload empty;
    EXPECT_FALSE(de::read("NoSuchEvent", empty));
}

// The producer's array becomes the payload's, the consumer reads it in place, and an event it
// keeps owns its values after the firing.
TEST(DataEvents, ArraysTravelWithoutCopies) {
    EventHandler eh;
    RealArray x{1, 2, 3};
    const double* produced = x.data();
    const double* delivered = nullptr;
    const double* seen = nullptr;
    std::optional<de::XNewDataEvent> kept;
    eh.register_(de::XNewDataEvent::name, Callback::onData("raw", nullptr, [&](const Payload& p) {
                     delivered = p.realArray("xdata").data();
                 }));
    de::listen<de::XNewDataEvent>(eh, "typed", nullptr, [&](const de::XNewDataEvent& e) {
        seen = e.xdata.reals().data();
        kept = e;
    });
    de::fire(eh, de::XNewDataEvent{"X", std::move(x)});
    EXPECT_EQ(delivered, produced);
    EXPECT_EQ(seen, produced);
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->xdata.reals().data(), produced);
    EXPECT_EQ(kept->xdata.toReals(), (RealArray{1, 2, 3}));

    // Integer arrays keep their element type on the bus and read as reals.
    const Payload ints = *de::YUpdateDataEvent{"Det", IntArray{4, 5}}.payload();
    EXPECT_EQ(ints.intArray("ydata"), (IntArray{4, 5}));
    EXPECT_EQ(de::YUpdateDataEvent::from(ints).ydata.toReals(), (RealArray{4, 5}));
}

TEST(DataEvents, BadPayloadsNameTheKey) {
    struct Case {
        std::string_view event;
        Payload payload;
        std::string key;
    };
    const Case cases[] = {
        {de::XNewDataEvent::name, {{"xname", "X"}}, "'xdata'"},
        {de::XNewDataEvent::name, {{"xname", "X"}, {"xdata", "1 2"}}, "'xdata'"},
        {de::YNewDataEvent::name, {{"yname", "Y"}, {"ydata", RealArray{1}}}, "'xname'"},
        {de::MonNewDataEvent::name, {{"monname", "M"}, {"mondata", 3}}, "'mondata'"},
        {de::LimitDataEvent::name, {{"min", 1}}, "'max'"},
        {de::NewActiveElementEvent::name, {}, "'name'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.payload.str());
        try {
            de::read(c.event, c.payload);
            ADD_FAILURE() << "no error";
        } catch (const PayloadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

// Limits as a dynamic producer may send them: numbers, texts holding numbers, other texts (0)
// and the empty text (no limit).
TEST(DataEvents, LimitsReadFromTexts) {
    struct Case {
        Payload limits;
        std::optional<double> wantMin, wantMax;
    };
    const Case cases[] = {
        {{{"min", "1.5"}, {"max", " 7 "}}, 1.5, 7.0},
        {{{"min", "abc"}, {"max", 3}}, 0.0, 3.0},
        {{{"min", ""}, {"max", ""}}, std::nullopt, std::nullopt},
        {{{"min", 2}, {"max", 2.5}}, 2.0, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limits.str());
        const auto e = de::LimitDataEvent::from(c.limits);
        EXPECT_EQ(e.min, c.wantMin);
        EXPECT_EQ(e.max, c.wantMax);
    }
}

// The names of the data events are written once, in the vocabulary: a quoted name anywhere
// else in the sources, tools, tests or benchmarks is a name the compiler cannot check.
TEST(DataEvents, NoEventNameLiteralOutsideTheVocabulary) {
    namespace fs = std::filesystem;
    const fs::path root(QUARVEL_SOURCE_DIR);
    const fs::path vocabulary = root / "src" / "events";
    std::vector<std::string> found;
    for (const char* dir : {"src", "tools", "tests", "bench"}) {
        if (!fs::exists(root / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
            const auto stem = entry.path().stem();
            if (entry.path().parent_path() == vocabulary && stem == "DataEvents") continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n)
                for (auto name : de::allNames())
                    if (line.find("\"" + std::string(name) + "\"") != std::string::npos)
                        found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(n) + " " +
                                        std::string(name));
        }
    }
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace quarvel
