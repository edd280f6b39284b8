// The shared-memory access layer: failure results, the lock, remembered array lists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "sources/SPSenv.hpp"
#include "sources/spswrap.hpp"
#include "sps/layout.hpp"
#include "sps/writer.hpp"

using namespace quarvel;

namespace {

// The process id, a random salt from the first call and a running counter make names differ
// between parallel test processes and between calls in one process. The modulo keeps the salt to
// at most five digits.
std::string unique_name(const std::string& stem) {
    static std::atomic<int> counter{0};
    static const unsigned salt = std::random_device{}();
    return stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(salt % 100000) + "_" +
           std::to_string(counter++);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(Spswrap, WhatIsNotThereGivesTheFailureResults) {
    const std::string spec = unique_name("absent");
    // No writer ever made this name, so every call below must give its failure result instead of
    // throwing.
    EXPECT_FALSE(contains(spswrap::getspeclist(), spec));
    EXPECT_TRUE(spswrap::getarraylist(spec).empty());
    // The four numbers are rows, columns, type and flags, as the running case below shows with {3,
    // 2, DOUBLE, FLAG_DATA}.
    EXPECT_EQ(spswrap::getarrayinfo(spec, "SCAN_D"), (std::array<std::int64_t, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(spswrap::getdata(spec, "SCAN_D").empty());
    EXPECT_TRUE(spswrap::getdatacol(spec, "SCAN_D", 0).empty());
    EXPECT_TRUE(spswrap::getdatarow(spec, "SCAN_D", 0).empty());
    EXPECT_EQ(spswrap::isupdated(spec, "SCAN_D"), 0);
    EXPECT_EQ(spswrap::updatedone(spec, "SCAN_D"), 0);
    EXPECT_EQ(spswrap::getenv(spec, "SCAN_D_ENV", "title"), "");
    EXPECT_TRUE(spswrap::getkeylist(spec, "SCAN_D_ENV").empty());
    EXPECT_EQ(SPSenv::specrunning(spec), 0);
    EXPECT_TRUE(SPSenv::getarraylist(spec).empty());
}

TEST(Spswrap, ReadsARunningVersionKeepingIntegerArraysInteger) {
    const std::string spec = unique_name("live");
    sps::SharedArray scan(spec, "SCAN_D", 3, 2, sps::DOUBLE);
    sps::SharedEnv env(spec, "SCAN_D_ENV");
    sps::SharedArray mca(spec, "MCA", 1, 4, sps::ULONG);
    scan.set_all(std::vector<double>{0.5, 10, 1.5, 20, 2.5, 30});
    // 4000000000 does not fit a signed 32-bit integer. The row read back below must still match it
    // exactly as integers.
    mca.set_all(std::vector<double>{1, 2, 3, 4000000000.0});
    env.setenv("title", "#S 1  ascan");

    EXPECT_EQ(spswrap::getarrayinfo(spec, "SCAN_D"),
              (std::array<std::int64_t, 4>{3, 2, spswrap::DOUBLE, sps::layout::FLAG_DATA}));
    EXPECT_EQ(spswrap::getarrayinfo(spec, "MCA")[2], spswrap::ULONG);
    EXPECT_EQ(spswrap::getarrayinfo(spec, "NOPE"), (std::array<std::int64_t, 4>{0, 0, 0, 0}));
    // Data is row-major, 3 rows × 2 columns, so column 1 of {0.5, 10, 1.5, 20, 2.5, 30} is 10, 20,
    // 30.
    EXPECT_EQ(spswrap::getdatacol(spec, "SCAN_D", 1), spswrap::Values(sps::RealVector{10, 20, 30}));
    EXPECT_EQ(spswrap::getdatarow(spec, "MCA", 0), spswrap::Values(sps::IntVector{1, 2, 3, 4000000000}));
    EXPECT_TRUE(spswrap::getdata(spec, "MCA").values.is_integer());
    // With two columns, index 2 is past the end and gives an empty result.
    EXPECT_TRUE(spswrap::getdatacol(spec, "SCAN_D", 2).empty());  // no such column

    EXPECT_EQ(spswrap::getenv(spec, "SCAN_D_ENV", "title"), "#S 1  ascan");
    // A key the environment does not hold gives "", both directly and through SPSenv.
    EXPECT_EQ(spswrap::getenv(spec, "SCAN_D_ENV", "nopts"), "");
    EXPECT_EQ(SPSenv::getenv(spec, "SCAN_D_ENV", "nopts"), "");
    EXPECT_EQ(spswrap::getkeylist(spec, "SCAN_D_ENV"), std::vector<std::string>{"title"});

    // Writing left the array flagged as updated. updatedone returns 1 and clears the flag, and a
    // single set raises it again.
    EXPECT_EQ(spswrap::isupdated(spec, "SCAN_D"), 1);
    EXPECT_EQ(spswrap::updatedone(spec, "SCAN_D"), 1);
    EXPECT_EQ(spswrap::isupdated(spec, "SCAN_D"), 0);
    scan.set(2, 1, 31);
    EXPECT_EQ(spswrap::isupdated(spec, "SCAN_D"), 1);
}

TEST(Spswrap, RowRangesCopyOnlyTheRowsAskedFor) {
    const std::string spec = unique_name("rows");
    sps::SharedArray scan(spec, "SCAN_D", 4, 2, sps::DOUBLE);
    sps::SharedArray mca(spec, "MCA", 3, 1, sps::SHORT);
    scan.set_all(std::vector<double>{0, 1, 10, 11, 20, 21, 30, 31});
    mca.set_all(std::vector<double>{5, -6, 7});
    struct Case {
        long first, count;
        std::vector<double> values;
    } cases[] = {{1, 2, {10, 11, 20, 21}}, {3, 5, {30, 31}}, {4, 1, {}}, {9, 1, {}}, {0, 0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        auto m = spswrap::getdatarows(spec, "SCAN_D", c.first, c.count);
        EXPECT_EQ(m.cols, 2u);
        EXPECT_EQ(m.rows * m.cols, c.values.size());
        EXPECT_EQ(m.values.to_reals(), c.values);
    }
    // A negative first row gives an empty result.
    EXPECT_TRUE(spswrap::getdatarows(spec, "SCAN_D", -1, 2).empty());  // refused, not read
    // Rows 1 and 2 of the SHORT array keep their sign and integer type: -6, 7.
    EXPECT_EQ(spswrap::getdatarows(spec, "MCA", 1, 2).values, spswrap::Values(sps::IntVector{-6, 7}));
}

TEST(SPSenv, AVersionThatStopsLeavesItsLastArrayList) {
    const std::string spec = unique_name("stops");
    // The expected list is in alphabetical order, not in the order the arrays are created below.
    std::vector<std::string> expected{"MCA", "SCAN_D", "SCAN_D_ENV"};
    {
        sps::SharedArray scan(spec, "SCAN_D", 2, 2, sps::DOUBLE);
        sps::SharedEnv env(spec, "SCAN_D_ENV");
        sps::SharedArray mca(spec, "MCA", 1, 4, sps::LONG);
        EXPECT_EQ(SPSenv::specrunning(spec), 1);
        EXPECT_TRUE(contains(spswrap::getspeclist(), spec));
        EXPECT_EQ(SPSenv::getarraylist(spec), expected);
    }
    // Leaving the block destroys the writers. The name leaves the running list, and the direct
    // array list is empty.
    EXPECT_FALSE(contains(spswrap::getspeclist(), spec));
    EXPECT_EQ(SPSenv::specrunning(spec), 0);
    EXPECT_TRUE(spswrap::getarraylist(spec).empty());
    // SPSenv still answers with the last list it saw while the name was running.
    EXPECT_EQ(SPSenv::getarraylist(spec), expected);
    {
        // Running again with other arrays: the remembered list follows.
        sps::SharedArray scan(spec, "SCAN_D", 2, 2, sps::DOUBLE);
        // A new run replaces the remembered list with its own arrays.
        EXPECT_EQ(SPSenv::getarraylist(spec), std::vector<std::string>{"SCAN_D"});
    }
    EXPECT_EQ(SPSenv::getarraylist(spec), std::vector<std::string>{"SCAN_D"});
}

// A stand-in library that counts the threads inside it and can fail on demand.
class FakeLibrary final : public spswrap::Library {
public:
    // inside counts the threads currently in enter. most_inside is the highest count seen, and
    // calls is the total number of entries.
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    std::atomic<int> calls{0};
    // Selects whether each call throws the library's own error, another exception or nothing.
    enum class Fail { None, Library, Other } fail = Fail::None;

    std::vector<std::string> getspeclist() override { return enter(std::vector<std::string>{"fake"}); }
    std::vector<std::string> getarraylist(const std::string&) override {
        return enter(std::vector<std::string>{"SCAN_D"});
    }
    sps::ArrayInfo getarrayinfo(const std::string&, const std::string&) override {
        return enter(sps::ArrayInfo{1, 2, sps::DOUBLE, 1});
    }
    spswrap::Matrix getdata(const std::string&, const std::string&) override {
        return enter(spswrap::Matrix{1, 1, sps::RealVector{1}});
    }
    spswrap::Values getdatacol(const std::string&, const std::string&, long) override {
        return enter(spswrap::Values(sps::RealVector{1}));
    }
    spswrap::Values getdatarow(const std::string&, const std::string&, long) override {
        return enter(spswrap::Values(sps::RealVector{1}));
    }
    bool isupdated(const std::string&, const std::string&) override { return enter(true); }
    // Goes through enter only so the call is counted and can fail like the others.
    void updatedone(const std::string&, const std::string&) override { enter(0); }
    std::string getenv(const std::string&, const std::string&, const std::string&) override {
        return enter(std::string("value"));
    }
    std::vector<std::string> getkeylist(const std::string&, const std::string&) override {
        return enter(std::vector<std::string>{"title"});
    }

private:
    // Raises the peak when this entry is the highest count seen. On failure, compare_exchange_weak
    // reloads most, so the loop stops once most is at least now. The 200 µs sleep widens the
    // window in which an overlapping call would push inside above 1. inside is decremented before
    // any throw, so failures leave the count right.
    template <class T>
    T enter(T result) {
        const int now = ++inside;
        int most = most_inside;
        while (now > most && !most_inside.compare_exchange_weak(most, now)) {
        }
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
        if (fail == Fail::Library) throw sps::error("library failure");
        if (fail == Fail::Other) throw std::runtime_error("other failure");
        return result;
    }
};

class SpswrapWithFake : public ::testing::Test {
protected:
    // install returns the library it replaces. TearDown puts it back so later tests use it again.
    void SetUp() override { previous_ = spswrap::install(fake_); }
    void TearDown() override { spswrap::install(previous_); }
    std::shared_ptr<FakeLibrary> fake_ = std::make_shared<FakeLibrary>();

private:
    std::shared_ptr<spswrap::Library> previous_;
};

TEST_F(SpswrapWithFake, TheLockNeverLetsTwoThreadsIn) {
    std::vector<std::thread> threads;
    // Four threads each make 40 calls, cycling through five wrapper functions, one of them
    // SPSenv's.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 40; ++i) {
                switch ((t + i) % 5) {
                    case 0: spswrap::getspeclist(); break;
                    case 1: spswrap::getdata("fake", "SCAN_D"); break;
                    case 2: spswrap::getenv("fake", "SCAN_D_ENV", "title"); break;
                    case 3: SPSenv::getarraylist("fake"); break;
                    case 4: spswrap::isupdated("fake", "SCAN_D"); break;
                }
            }
        });
    for (auto& th : threads) th.join();
    // 4 × 40 = 160 wrapper calls, each expected to reach the fake at least once. A peak of 1 means
    // no two were ever inside at the same time.
    EXPECT_GE(fake_->calls.load(), 160);
    EXPECT_EQ(fake_->most_inside.load(), 1);
}

TEST_F(SpswrapWithFake, EveryFailureGivesItsResultAndReleasesTheLock) {
    // For both kinds of failure, every wrapper gives its empty or zero result, and specrunning
    // reports 0.
    for (auto fail : {FakeLibrary::Fail::Library, FakeLibrary::Fail::Other}) {
        fake_->fail = fail;
        EXPECT_TRUE(spswrap::getspeclist().empty());
        EXPECT_TRUE(spswrap::getarraylist("fake").empty());
        EXPECT_EQ(spswrap::getarrayinfo("fake", "SCAN_D"), (std::array<std::int64_t, 4>{0, 0, 0, 0}));
        EXPECT_TRUE(spswrap::getdata("fake", "SCAN_D").empty());
        EXPECT_TRUE(spswrap::getdatacol("fake", "SCAN_D", 0).empty());
        EXPECT_TRUE(spswrap::getdatarow("fake", "SCAN_D", 0).empty());
        EXPECT_EQ(spswrap::isupdated("fake", "SCAN_D"), 0);
        EXPECT_EQ(spswrap::updatedone("fake", "SCAN_D"), 0);
        EXPECT_TRUE(spswrap::getkeylist("fake", "SCAN_D_ENV").empty());
        EXPECT_EQ(SPSenv::getenv("fake", "SCAN_D_ENV", "title"), "");
        EXPECT_EQ(SPSenv::specrunning("fake"), 0);
    }
    // getenv hides only the library's own failure; any other reaches the caller...
    fake_->fail = FakeLibrary::Fail::Library;
    // The library's own error becomes "".
    EXPECT_EQ(spswrap::getenv("fake", "SCAN_D_ENV", "title"), "");
    fake_->fail = FakeLibrary::Fail::Other;
    // Any other exception reaches the caller.
    EXPECT_THROW(spswrap::getenv("fake", "SCAN_D_ENV", "title"), std::runtime_error);
    // ...and leaves the lock free: another thread gets in.
    fake_->fail = FakeLibrary::Fail::None;
    std::string got;
    // The call runs on a new thread that must take the lock. It gets in only if the throw above
    // released the lock.
    std::thread([&] { got = spswrap::getenv("fake", "SCAN_D_ENV", "title"); }).join();
    EXPECT_EQ(got, "value");
    // The fake lists "fake", so specrunning reports 1 once nothing fails.
    EXPECT_EQ(SPSenv::specrunning("fake"), 1);
}

TEST_F(SpswrapWithFake, WithoutALibraryNothingRuns) {
    // With no library installed, every call gives its failure result and the fake is never called.
    // TearDown still restores the previous library.
    spswrap::install(nullptr);
    EXPECT_TRUE(spswrap::getspeclist().empty());
    EXPECT_EQ(spswrap::getarrayinfo("fake", "SCAN_D"), (std::array<std::int64_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(spswrap::getenv("fake", "SCAN_D_ENV", "title"), "");
    EXPECT_EQ(SPSenv::specrunning("fake"), 0);
    EXPECT_EQ(fake_->calls.load(), 0);
}

}  // namespace
