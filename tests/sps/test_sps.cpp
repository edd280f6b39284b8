/*
 * Tests the shared-memory arrays from both ends: SharedArray and SharedEnv create and write
 * segments, and Reader finds and copies them by SPEC version and array name. The tests cover how
 * each element type converts on write, bounds and name checks, the rows of an environment,
 * discovery, and cleanup after a dead owner. They also check that forged headers are refused, that
 * each reader keeps its own updated state, and that the sequence lock never gives a torn copy.
 * Most tests use one fixture Reader, and its TearDown checks that the test left no segment of this
 * process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <functional>
#include <cstring>

#include "sps/reader.hpp"
#include "segment.hpp"
#include "sps/writer.hpp"
#include "sps_test_util.hpp"

using namespace spstest;

namespace {

// Membership by linear search, because the spec list also holds versions made by other tests and
// processes, so only presence or absence can be checked.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Every test checks that it left no segment of this process behind. The reader's next call
// lets go of the removed segments it still had attached.
class Sps : public ::testing::Test {
protected:
    void TearDown() override {
        reader.getspeclist();
        // A nonzero count means some segment created in this test outlived its writer object.
        EXPECT_EQ(remove_segments_of(::getpid()), 0) << "segments left behind";
    }
    // One reader for the whole test, so its cache of attached segments carries over from call to
    // call, as a long-lived client's would.
    sps::Reader reader;
};

// Each case writes doubles that the writer converts to the element type, and states exactly what
// comes back.
struct TypeCase {
    sps::Type type;
    std::vector<double> written;   // 2 x 3, row-major
    std::vector<double> expected;  // what the reader gives back
};

TEST_F(Sps, EveryElementTypeRoundTripsAndKeepsItsKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Conversion rules traced: LONG clamps 1e12 to 2147483647, rounds 2.5 to 3 and -2.5 to -3
    // (half away from zero), and turns NaN into 0. ULONG turns -5 into 0, turns 1e12 into
    // 4294967295, and rounds 7.4 and 7.6 to 7 and 8. FLOAT keeps only the float nearest 1e30 or
    // 0.1.
    const std::vector<TypeCase> cases = {
        {sps::DOUBLE, {1.5, -2.25, 1e300, 0, -0.0, 3.141592653589793}, {1.5, -2.25, 1e300, 0, -0.0, 3.141592653589793}},
        {sps::FLOAT, {1.5, -2.25, 1e30, 0, 0.1, 7}, {1.5, -2.25, double(1e30f), 0, double(0.1f), 7}},
        {sps::LONG, {2147483647, -2147483648.0, 1e12, 2.5, -2.5, nan}, {2147483647, -2147483648.0, 2147483647, 3, -3, 0}},
        {sps::ULONG, {4294967295.0, 0, -5, 1e12, 7.4, 7.6}, {4294967295.0, 0, 0, 4294967295.0, 7, 8}},
        {sps::SHORT, {32767, -32768, 1e6, -1e6, 12, -12}, {32767, -32768, 32767, -32768, 12, -12}},
        {sps::USHORT, {65535, 0, 70000, -1, 1234, 4321}, {65535, 0, 65535, 0, 1234, 4321}},
        {sps::CHAR, {127, -128, 300, -300, 65, 0}, {127, -128, 127, -128, 65, 0}},
        {sps::UCHAR, {255, 0, 256, -1, 200, 1}, {255, 0, 255, 0, 200, 1}},
    };
    // One version holds all eight arrays, each named after its type, so the cases do not collide.
    const std::string spec = unique_name("types");
    for (const auto& c : cases) {
        SCOPED_TRACE(sps::type_name(c.type));
        const std::string name = std::string("A_") + sps::type_name(c.type);
        // Destroyed at the end of each iteration, so only one case's array exists at a time.
        sps::SharedArray a(spec, name, 2, 3, c.type);
        a.set_all(c.written);

        auto info = reader.getarrayinfo(spec, name);
        EXPECT_EQ(info.rows, 2u);
        EXPECT_EQ(info.cols, 3u);
        EXPECT_EQ(info.type, c.type);
        // A data array carries FLAG_DATA alone, never the environment flag.
        EXPECT_EQ(info.flags, sps::layout::FLAG_DATA);

        auto m = reader.getdata(spec, name);
        ASSERT_EQ(m.rows, 2u);
        ASSERT_EQ(m.cols, 3u);
        // Integer element types come back as integer storage, not as doubles.
        EXPECT_EQ(m.values.is_integer(), sps::is_integer_type(c.type));
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(m.values[i], c.expected[i]) << "element " << i;
        // Single-row and single-column reads must match slices of the full copy; a column of a 2 x
        // 3 array has 2 elements.
        EXPECT_EQ(reader.getdatarow(spec, name, 1), m.row(1));
        EXPECT_EQ(reader.getdatacol(spec, name, 2), m.col(2));
        EXPECT_EQ(reader.getdatacol(spec, name, 2).size(), 2u);
        // No rows asked for, or none left: an empty copy (nothing copied into no storage).
        EXPECT_EQ(reader.getdata(spec, name, 0).values.size(), 0u);
        // Starting at row 2 of a two-row array leaves no rows to copy.
        EXPECT_EQ(reader.getdatarows(spec, name, 2, 5).values.size(), 0u);
    }
}

TEST_F(Sps, RowsAndColumnsOutsideTheArrayAreErrors) {
    const std::string spec = unique_name("bounds");
    sps::SharedArray a(spec, "A", 4, 3, sps::DOUBLE);
    // Column 3 is one past the last of three; the negative index is refused and does not wrap.
    EXPECT_THROW(reader.getdatacol(spec, "A", 3), sps::error);
    EXPECT_THROW(reader.getdatacol(spec, "A", -1), sps::error);
    EXPECT_THROW(reader.getdatarow(spec, "A", 4), sps::error);
    EXPECT_THROW(reader.getdatarow(spec, "A", -1), sps::error);
    EXPECT_THROW(a.set(4, 0, 1.0), sps::error);
    // A row of 2 values for a 3-column array is refused instead of being padded or cut.
    EXPECT_THROW(a.set_row(0, std::vector<double>(2)), sps::error);
}

TEST_F(Sps, WriterRefusesBadNamesAndSizes) {
    // Each case breaks one rule: empty version name, a blank in it, a 64-character array name,
    // zero rows, a rows x cols product too large, or an unknown type.
    EXPECT_THROW(sps::SharedArray("", "A", 1, 1, sps::DOUBLE), sps::error);
    EXPECT_THROW(sps::SharedArray("has blank", "A", 1, 1, sps::DOUBLE), sps::error);
    EXPECT_THROW(sps::SharedArray("x", std::string(64, 'a'), 1, 1, sps::DOUBLE), sps::error);
    EXPECT_THROW(sps::SharedArray("x", "A", 0, 1, sps::DOUBLE), sps::error);
    EXPECT_THROW(sps::SharedArray("x", "A", 0xffffffffu, 0xffffffffu, sps::DOUBLE), sps::error);
    EXPECT_THROW(sps::SharedArray("x", "A", 1, 1, static_cast<sps::Type>(99)), sps::error);
}

TEST_F(Sps, SegmentsAreReadableByOthersButNotWritable) {
    sps::SharedArray a(unique_name("perm"), "A", 1, 1, sps::DOUBLE);
    struct shmid_ds ds {};
    ASSERT_EQ(::shmctl(a.shmid(), IPC_STAT, &ds), 0);
    // The low nine mode bits: owner read and write, group and others read only.
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0644u);
}

TEST_F(Sps, EnvironmentKeys) {
    const std::string spec = unique_name("env");
    // Four rows of 64 bytes each; every key takes one row as "key=value".
    sps::SharedEnv env(spec, "SCAN_D_ENV", 4, 64);
    env.setenv("title", "#S 3  ascan  tth 1 2  10 1");
    env.setenv("axistitles", "{Two Theta} Monitor {Det 1}");
    env.setenv("nopts", "");
    env.setenv("title", "#S 4  a=b");  // overwrite keeps one key; '=' is fine in a value

    EXPECT_EQ(reader.getenv(spec, "SCAN_D_ENV", "title"), "#S 4  a=b");
    EXPECT_EQ(reader.getenv(spec, "SCAN_D_ENV", "axistitles"), "{Two Theta} Monitor {Det 1}");
    EXPECT_EQ(reader.getenv(spec, "SCAN_D_ENV", "nopts"), "");  // present and empty
    // Keys come back in row order, and overwriting title kept its place before axistitles.
    EXPECT_EQ(reader.getkeylist(spec, "SCAN_D_ENV"), (std::vector<std::string>{"title", "axistitles", "nopts"}));
    EXPECT_THROW(reader.getenv(spec, "SCAN_D_ENV", "missing"), sps::error);
    // Lookup needs the whole key; a prefix does not match.
    EXPECT_THROW(reader.getenv(spec, "SCAN_D_ENV", "titl"), sps::error);

    env.unsetenv("axistitles");
    // Unsetting frees that row for a later key.
    EXPECT_EQ(reader.getkeylist(spec, "SCAN_D_ENV"), (std::vector<std::string>{"title", "nopts"}));
    env.setenv("plotlist", "3,4,");
    env.setenv("xbeg", "1");
    // title, nopts, plotlist and xbeg now fill all four rows.
    EXPECT_THROW(env.setenv("xend", "2"), sps::error);  // 4 rows, all taken
    EXPECT_THROW(env.setenv("", "x"), sps::error);
    EXPECT_THROW(env.setenv("a=b", "x"), sps::error);
    // "title=" plus 60 characters is 66 bytes, more than the 64 of a row.
    EXPECT_THROW(env.setenv("title", std::string(60, 'x')), sps::error);  // does not fit a row
    EXPECT_EQ(reader.getenv(spec, "SCAN_D_ENV", "title"), "#S 4  a=b");  // refused writes changed nothing

    sps::SharedArray data(spec, "SCAN_D", 2, 2, sps::DOUBLE);
    // getenv on a data array is an error even though the name fits the usual pair.
    EXPECT_THROW(reader.getenv(spec, "SCAN_D", "title"), sps::error);
    EXPECT_EQ(reader.getarrayinfo(spec, "SCAN_D_ENV").flags, sps::layout::FLAG_ENV);
    // An environment is stored as a CHAR array marked with FLAG_ENV.
    EXPECT_EQ(reader.getarrayinfo(spec, "SCAN_D_ENV").type, sps::CHAR);
}

TEST_F(Sps, DiscoveryOfNoneOneAndTwoVersions) {
    const std::string a = unique_name("disc_a"), b = unique_name("disc_b");
    EXPECT_FALSE(contains(reader.getspeclist(), a));
    // Listing the arrays of a version nobody has created throws instead of returning an empty
    // list.
    EXPECT_THROW(reader.getarraylist(a), sps::error);
    {
        sps::SharedArray a1(a, "SCAN_D", 3, 2, sps::DOUBLE);
        sps::SharedEnv a2(a, "SCAN_D_ENV");
        EXPECT_TRUE(contains(reader.getspeclist(), a));
        EXPECT_FALSE(contains(reader.getspeclist(), b));
        // The list is compared as a whole, so its order is part of the contract.
        EXPECT_EQ(reader.getarraylist(a), (std::vector<std::string>{"SCAN_D", "SCAN_D_ENV"}));
        {
            sps::SharedArray b1(b, "MCA", 1, 8, sps::ULONG);
            auto names = reader.getspeclist();
            EXPECT_TRUE(contains(names, a));
            EXPECT_TRUE(contains(names, b));
            // The spec list comes back sorted.
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
            EXPECT_EQ(reader.getarraylist(b), (std::vector<std::string>{"MCA"}));
        }
        EXPECT_TRUE(contains(reader.getspeclist(), a));
        // Once b's only array is destroyed, b drops out of the list while a stays.
        EXPECT_FALSE(contains(reader.getspeclist(), b));
    }
    // A version disappears when the last of its segments goes.
    EXPECT_FALSE(contains(reader.getspeclist(), a));
}

TEST_F(Sps, VanishedArrayIsAbsentEvenWhileCached) {
    const std::string spec = unique_name("gone");
    auto a = std::make_unique<sps::SharedArray>(spec, "A", 2, 2, sps::DOUBLE);
    a->set_all(std::vector<double>{1, 2, 3, 4});
    // The first read attaches the segment and caches it in the reader.
    EXPECT_EQ(reader.getdata(spec, "A").values[3], 4);  // now attached and cached
    a.reset();
    // Even with the segment still cached, every query must see that its writer removed it.
    EXPECT_THROW(reader.getdata(spec, "A"), sps::error);
    EXPECT_THROW(reader.getarrayinfo(spec, "A"), sps::error);
    EXPECT_THROW(reader.isupdated(spec, "A"), sps::error);
}

TEST_F(Sps, SegmentsOfADeadOwnerAreIgnoredAndCleanedUp) {
    const std::string spec = unique_name("dead");
    // The child only leaks its array and exits, so the segment outlives a process that no longer
    // exists.
    testutil::Child writer([&] {
        // A writer killed without cleaning up.
        auto* a = new sps::SharedArray(spec, "SCAN_D", 2, 2, sps::DOUBLE);
        (void)a;
        return 0;  // the copy ends with _exit: nothing is destroyed
    });
    ASSERT_TRUE(writer.wait().exited(0));
    const pid_t child = writer.pid();
    // Exactly the leaked segment remains, and it is owned by the dead child.
    EXPECT_EQ(segments_of(child), 1);
    // A segment whose owner is gone is hidden from discovery and refused on read.
    EXPECT_FALSE(contains(reader.getspeclist(), spec));
    EXPECT_THROW(reader.getdata(spec, "SCAN_D"), sps::error);

    // The owner is dead, so the segment counts as stale: one removed, and no live owner reported.
    auto result = sps::remove_stale(spec);
    EXPECT_EQ(result.removed, 1u);
    EXPECT_TRUE(result.live_owners.empty());
    EXPECT_EQ(segments_of(child), 0);
}

TEST_F(Sps, CleanupKeepsSegmentsOfARunningOwner) {
    const std::string spec = unique_name("alive");
    sps::SharedArray a(spec, "A", 1, 1, sps::DOUBLE);
    // The owner is this running process, so nothing is removed and its pid is reported as live.
    auto result = sps::remove_stale(spec);
    EXPECT_EQ(result.removed, 0u);
    EXPECT_EQ(result.live_owners, std::vector<pid_t>{::getpid()});
    EXPECT_TRUE(contains(reader.getspeclist(), spec));
}

TEST_F(Sps, ForgedSegmentsAreIgnored) {
    using sps::layout::Header;
    // 4 x 4 doubles, 128 bytes of data after the header.
    const std::size_t data = 4 * 4 * 8;
    const std::size_t size = sps::layout::HEADER_SIZE + data;
    struct Case {
        const char* what;
        void (*spoil)(Header&);
        std::size_t size;
    };
    // The sizes worked out: 5 rows need 160 data bytes against 128, and a 100-byte segment cannot
    // hold a header at all.
    const std::vector<Case> cases = {
        {"valid (read-only segment)", [](Header&) {}, size},
        {"wrong magic", [](Header& h) { h.magic = 0x12345678; }, size},
        {"other byte order", [](Header& h) { h.magic = __builtin_bswap32(sps::layout::MAGIC); }, size},
        {"other layout version", [](Header& h) { h.version = 2; }, size},
        {"data beyond the segment", [](Header& h) { h.rows = 5; }, size},
        {"huge claimed size", [](Header& h) { h.rows = h.cols = 0xffffffffu; }, size},
        {"header beyond the segment", [](Header& h) { h.header_size = 1 << 20; }, size},
        {"header smaller than itself", [](Header& h) { h.header_size = 64; }, size},
        {"unknown type", [](Header& h) { h.type = 42; }, size},
        {"element size not the type's", [](Header& h) { h.elem_size = 4; }, size},
        {"environment of doubles", [](Header& h) { h.flags = sps::layout::FLAG_ENV; }, size},
        {"both kinds", [](Header& h) { h.flags = 3; }, size},
        {"no rows", [](Header& h) { h.rows = 0; }, size},
        {"no owner", [](Header& h) { h.owner_pid = 0; }, size},
        // A live process that did not create the segment: anyone can write its id.
        {"owner not the creator",
         [](Header& h) {
             h.owner_pid = ::getppid();
             h.owner_start = sps::sysv::process_start(::getppid());
         },
         size},
        {"name without end", [](Header& h) { std::memset(h.array, 'A', sizeof h.array); }, size},
        {"name with a blank", [](Header& h) { std::strcpy(h.array, "A B"); }, size},
        {"stale: owner with another start time", [](Header& h) { h.owner_start += 12345; }, size},
        {"segment shorter than a header", [](Header&) {}, 100},
    };
    // Each case gets a fresh version name, so a refused segment cannot affect a later case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string spec = unique_name("forged");
        // Starts from a header the reader would accept, and changes one field.
        Header h = valid_header(spec, "A", 4, 4);
        c.spoil(h);
        Forged f(h, c.size);
        // If the forged segment could not be made, the case would prove nothing.
        ASSERT_TRUE(f.ok());
        // rfind with position 0 tests for a prefix: only the "valid" case may be listed and read.
        const bool valid = std::string(c.what).rfind("valid", 0) == 0;
        EXPECT_EQ(contains(reader.getspeclist(), spec), valid);
        if (valid) {
            EXPECT_EQ(reader.getdata(spec, "A").values.size(), 16u);
        } else {
            EXPECT_THROW(reader.getdata(spec, "A"), sps::error);
            // Only a valid segment whose owner has gone is cleaned up; foreign ones never.
            const bool stale = std::string(c.what).rfind("stale", 0) == 0;
            // Only the "stale" case is a well-formed segment whose recorded owner is not the
            // running process, so it alone is removed.
            EXPECT_EQ(sps::remove_stale(spec).removed, stale ? 1u : 0u);
        }
    }
}

TEST_F(Sps, SeenStateBelongsToEachReader) {
    const std::string spec = unique_name("seen");
    sps::SharedArray a(spec, "A", 2, 2, sps::DOUBLE);
    sps::Reader other;
    // A reader that has never called updatedone reports the array as updated.
    EXPECT_TRUE(reader.isupdated(spec, "A"));  // never marked
    reader.updatedone(spec, "A");
    EXPECT_FALSE(reader.isupdated(spec, "A"));
    // Marking by one reader leaves another reader's view unchanged.
    EXPECT_TRUE(other.isupdated(spec, "A"));
    a.set(0, 0, 1.0);
    EXPECT_TRUE(reader.isupdated(spec, "A"));
    reader.updatedone(spec, "A");

    // Marked while a write was in progress: the end of that write is news.
    a.begin_write();
    // While a write is in progress the array reports as updated.
    EXPECT_TRUE(reader.isupdated(spec, "A"));
    reader.updatedone(spec, "A");
    EXPECT_FALSE(reader.isupdated(spec, "A"));
    // The counter moved on at end_write, past the value marked mid-write, so the finished write is
    // news.
    a.end_write();
    EXPECT_TRUE(reader.isupdated(spec, "A"));
    reader.updatedone(spec, "A");

    // A re-created array is new even though its counter starts again.
    a = sps::SharedArray(spec, "A", 2, 2, sps::DOUBLE);
    // The new segment's counter may equal the value marked on the old one, yet isupdated must
    // still say true.
    EXPECT_TRUE(reader.isupdated(spec, "A"));
}

TEST_F(Sps, AWriterThatNeverFinishesMakesReadsFailNotHang) {
    const std::string spec = unique_name("busy");
    sps::SharedArray a(spec, "A", 2, 2, sps::DOUBLE);
    // Holds the write open, so every copy attempt sees a write in progress.
    a.begin_write();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(reader.getdata(spec, "A"), sps::error);
    // The read must give up in bounded time instead of retrying forever.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    a.end_write();
    // Once the write ends, the same array reads normally.
    EXPECT_NO_THROW(reader.getdata(spec, "A"));
}

// A writer fills the whole array with one value per write; a reader must only ever see
// arrays (and rows, and columns) holding a single value.
TEST_F(Sps, ConcurrentWriterNeverGivesATornCopy) {
    const std::string spec = unique_name("torn");
    // 4096 LONG elements, so a copy takes long enough for writes to overlap it.
    constexpr std::uint32_t rows = 256, cols = 16;
    sps::SharedArray a(spec, "A", rows, cols, sps::LONG);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<double> values(rows * cols);
        // Each pass writes the next value k to every element, so a mix of values means a torn
        // copy.
        for (int k = 1; !stop; ++k) {
            std::fill(values.begin(), values.end(), k);
            a.set_all(values);
            // As long as a write takes; a writer that never pauses starves every reader.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    std::set<std::int64_t> seen;
    std::thread reader_thread([&] {
        // Its own reader, since the fixture's reader is not used across threads.
        sps::Reader r;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            sps::Matrix m;
            sps::Values row;
            try {
                m = r.getdata(spec, "A");
                // Row 100 is checked apart from the full copy, because its copy is a separate
                // attempt.
                row = r.getdatarow(spec, "A", 100);
            } catch (const sps::busy&) {
                continue;  // too busy this time; never a torn copy
            }
            const auto& v = *m.values.ints();
            ASSERT_TRUE(std::all_of(v.begin(), v.end(), [&](auto x) { return x == v[0]; })) << "torn copy";
            // The distinct values seen show that reads ran between many different writes.
            seen.insert(v[0]);
            const auto& rv = *row.ints();
            ASSERT_TRUE(std::all_of(rv.begin(), rv.end(), [&](auto x) { return x == rv[0]; })) << "torn row";
        }
    });
    reader_thread.join();
    // The writer is stopped only after the reader's 300 ms have run out.
    stop = true;
    writer.join();
    EXPECT_GT(seen.size(), 3u) << "the reader should have seen several writes";
}

// A writer held exactly where a half-built sequence lock would let a torn copy through:
// already mid-write when the copy starts (the counter is odd), or starting between the
// reader's look at the counter and its copy (the counter changes under the copy). The write
// sets every other element, so each row and column read is torn if a copy is kept; it ends
// when the reader begins its next attempt.
TEST_F(Sps, WriterHeldMidWriteNeverGivesATornCopy) {
    using Stage = sps::Reader::CopyStage;
    // 4 x 4 LONG, small enough to list the expected size of every read kind.
    constexpr std::uint32_t n = 4;
    struct Read {
        const char* what;
        std::function<sps::Values(sps::Reader&, const std::string&)> read;
        std::size_t count;
    };
    const std::vector<Read> reads = {
        {"getdata", [](sps::Reader& r, const std::string& s) { return r.getdata(s, "A").values; }, n * n},
        {"getdata, two rows", [](sps::Reader& r, const std::string& s) { return r.getdata(s, "A", 2).values; }, 2 * n},
        {"getdatarow", [](sps::Reader& r, const std::string& s) { return r.getdatarow(s, "A", 1); }, n},
        {"getdatacol", [](sps::Reader& r, const std::string& s) { return r.getdatacol(s, "A", 2); }, n},
    };
    // BeforeCounter puts the writer mid-write before the counter is read; BeforeCopy starts the
    // write after the counter is read.
    for (const Stage stage : {Stage::BeforeCounter, Stage::BeforeCopy}) {
        for (const auto& [what, read, count] : reads) {
            SCOPED_TRACE(std::string(what) + (stage == Stage::BeforeCounter ? ", writer busy before the counter is read"
                                                                              : ", writer starts before the copy"));
            const std::string spec = unique_name("held");
            sps::SharedArray a(spec, "A", n, n, sps::LONG);
            // Every element starts at 1, and the held write turns them all to 2.
            a.set_all(std::vector<double>(n * n, 1.0));
            // Writes the elements where (r + c) % 2 equals parity; each row and column has two of
            // each, so half a write shows as a mix of 1 and 2.
            const auto write_half = [&](std::uint32_t parity) {
                for (std::uint32_t r = 0; r < n; ++r)
                    for (std::uint32_t c = 0; c < n; ++c)
                        if ((r + c) % 2 == parity) a.set(r, c, 2.0);
            };
            // Declared inside the loop, so every case starts fresh.
            int phase = 0;  // 0: not started, 1: held mid-write, 2: done
            sps::Reader r;
            // The hook runs on the reader's own thread at each stage; the write is begun at the
            // chosen stage and finished at the next BeforeCounter, which is the start of a retry.
            r.set_copy_hook([&](Stage s) {
                if (phase == 0 && s == stage) {
                    a.begin_write();
                    write_half(0);
                    phase = 1;
                } else if (phase == 1 && s == Stage::BeforeCounter) {
                    write_half(1);
                    a.end_write();
                    phase = 2;
                }
            });
            sps::Values v;
            try {
                v = read(r, spec);
            } catch (const sps::error& e) {
                FAIL() << e.what();
            }
            // Phase 2 proves the first attempt met the held write and that the reader retried
            // instead of keeping that attempt.
            EXPECT_EQ(phase, 2) << "the writer never ran inside the copy";
            ASSERT_EQ(v.size(), count);
            // Every element must show the finished write.
            for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], 2.0) << "torn at element " << i;
        }
    }
}

TEST_F(Sps, EnvironmentOfManyRowsInOneCopy) {
    const std::string spec = unique_name("envall");
    // Six rows of 32 bytes; the rows are written raw, bypassing setenv's checks.
    sps::SharedEnv env(spec, "E_ENV", 6, 32);
    // Rows as a writer of another program may leave them: a repeated key, rows without one.
    const char* rows[] = {"title=first", "", "=nokey", "nopts=3", "title=second", "plain text"};
    // begin_write and end_write wrap the raw copy, as setenv would.
    env.begin_write();
    for (std::size_t r = 0; r < 6; ++r)
        std::memcpy(env.bytes().data() + r * 32, rows[r], std::strlen(rows[r]));
    env.end_write();
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Only rows holding a key before an '=' count, and the first title wins over the later one.
    EXPECT_EQ(reader.getenvall(spec, "E_ENV"), (Entries{{"title", "first"}, {"nopts", "3"}}));
    EXPECT_EQ(reader.getenv(spec, "E_ENV", "title"), "first");
    EXPECT_EQ(reader.getkeylist(spec, "E_ENV"), (std::vector<std::string>{"title", "nopts"}));
    // A CHAR array whose name ends in _ENV but which has no environment flag.
    sps::SharedArray data(spec, "D_ENV", 1, 1, sps::CHAR);
    try {
        reader.getenvall(spec, "D_ENV");
        ADD_FAILURE() << "no error";
    } catch (const sps::error& e) {
        // The message must say the array is data, not merely that the call failed.
        EXPECT_NE(std::string(e.what()).find("holds data, not an environment"), std::string::npos) << e.what();
    }
    env.begin_write();
    // The environment is read whole, so an open write makes the read fail as busy.
    EXPECT_THROW(reader.getenvall(spec, "E_ENV"), sps::busy);
    env.end_write();
}

// Whose segment is read when several claim one version and array; the users here are
// numbers, so the rule is checked by any user (the live case below needs root). The header's
// creation time, which the segment's maker writes, never decides between users.
TEST(SpsClaims, OwnUserThenTheVersionsOwnerElseNone) {
    using sps::detail::Claim;
    // Plain numbers as user ids, so no real accounts are needed.
    constexpr uid_t me = 1000, spec_user = 500, forger = 666;
    // Each claim lists shmid, user and a value where the higher one reads as newer. Owner is the
    // user holding the version's other arrays, and chosen is the shmid expected.
    struct Case {
        const char* what;
        std::vector<Claim> claims;
        std::optional<uid_t> owner;  // the user holding the version's other arrays
        std::optional<int> chosen;   // shmid; none: refused
    } cases[] = {
        {"own user over a newer forger", {{1, me, 10}, {2, forger, 99}}, spec_user, 1},
        {"newest of the own user's", {{1, me, 10}, {2, me, 20}, {3, forger, 99}}, std::nullopt, 2},
        {"one other user: the newest", {{1, spec_user, 10}, {2, spec_user, 20}}, std::nullopt, 2},
        {"the version's owner over a newer forger", {{1, spec_user, 10}, {2, forger, 99}}, spec_user, 1},
        {"the version's owner over an older forger", {{1, forger, 5}, {2, spec_user, 10}}, spec_user, 2},
        {"no owner known", {{1, spec_user, 10}, {2, forger, 99}}, std::nullopt, std::nullopt},
        {"the owner has no claim", {{1, 7, 10}, {2, forger, 99}}, spec_user, std::nullopt},
    };
    // Rule traced: one's own newest claim wins. Otherwise a single other user's newest wins, or
    // else the version owner's claim; with no owner, or an owner without a claim, the choice is
    // refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The version and array names only appear in the refusal text.
        const auto choice = sps::detail::choose_claim(c.claims, me, c.owner, "fourc", "SCAN_D");
        if (c.chosen) {
            ASSERT_TRUE(choice.chosen);
            EXPECT_EQ(c.claims[*choice.chosen].shmid, *c.chosen);
        } else {
            EXPECT_FALSE(choice.chosen);
            EXPECT_NE(choice.refusal.find("array SCAN_D of SPEC version fourc is claimed by segments of users"),
                      std::string::npos)
                << choice.refusal;
            // The refusal names the users involved, including the forger.
            EXPECT_NE(choice.refusal.find("666"), std::string::npos) << choice.refusal;
        }
    }
}

// Another user creates a newer segment under our version's and array's names, and one of a
// name nobody of ours uses: ours is read, theirs is not removed by our cleanup, and specsim
// is not blocked by it (see test_specsim.cpp).
TEST_F(Sps, AnotherUsersSegmentNeverWinsOverOurs) {
    // Creating a segment as another user needs root; without it the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const std::string spec = unique_name("posed");
    sps::SharedArray mine(spec, "SCAN_D", 1, 1, sps::DOUBLE);
    mine.set(0, 0, 1.0);
    // The callback runs as the other user, and hold keeps its segments alive until release.
    OtherUser other([&](const std::function<void()>& hold) {
        sps::SharedArray theirs(spec, "SCAN_D", 1, 1, sps::DOUBLE);
        theirs.set(0, 0, 2.0);
        sps::SharedArray only(spec, "THEIRS", 1, 1, sps::DOUBLE);
        hold();
    });
    ASSERT_TRUE(other.ok());
    // Our 1.0 is read, not their 2.0 in a segment of the same names.
    EXPECT_EQ(reader.getdata(spec, "SCAN_D").values[0], 1.0);
    // Their array under a name we do not use still shows in the list.
    EXPECT_EQ(reader.getarraylist(spec), (std::vector<std::string>{"SCAN_D", "THEIRS"}));  // readable all the same
    const auto cleanup = sps::remove_stale(spec);
    // Cleanup neither removes nor refuses anything of theirs, and reports only this process as a
    // live owner.
    EXPECT_EQ(cleanup.removed + cleanup.refused, 0u);
    EXPECT_EQ(cleanup.live_owners, std::vector<pid_t>{::getpid()});
    // release lets the other user's body finish, and its exit status must be 0.
    EXPECT_EQ(other.release(), 0);
}

}  // namespace
