#include "sps/reader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <type_traits>
#include <utility>

#include "segment.hpp"
#include "sps/sysv.hpp"

namespace sps {

namespace {

using Key = std::pair<std::string, std::string>;  // (version, array)

// A read-only attachment. Attachments of the arrays a reader uses are kept between calls
// (mapping a large segment again at every poll costs page faults), but every call first
// drops those whose segment was removed, changed or not used for a while, so that a reader
// does not keep a removed segment alive past its next call.
struct Attachment {
    int shmid = -1;
    const std::byte* base = nullptr;
    std::size_t size = 0;
    detail::Snapshot snap;
    std::chrono::steady_clock::time_point used{};

    Attachment() = default;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() { detail::detach(base); }

    const layout::Header& h() const { return snap.header; }
    const std::byte* data() const { return base + h().header_size; }
};

// Attaches segment `shmid` and checks its header and owner; false when it is not a valid
// segment of a live owner. The owner must be the creator the kernel recorded (`creator`):
// anyone can write any process id into a header, nobody can change the kernel's record.
bool open_segment(int shmid, pid_t creator, Attachment& a) {
    auto st = detail::segment_state(shmid);
    if (!st.exists || st.removed || st.size < sizeof(layout::Header)) return false;
    a.shmid = shmid;
    a.size = st.size;
    a.base = detail::attach_read_only(shmid);
    if (!a.base) return false;
    auto snap = detail::snapshot(a.base, st.size);
    if (!snap || snap->header.owner_pid != creator ||
        !sysv::process_alive(snap->header.owner_pid, snap->header.owner_start))
        return false;
    a.snap = std::move(*snap);
    return true;
}

// An attachment kept this long without use is dropped.
constexpr auto kIdleLimit = std::chrono::seconds(10);

struct Seen {
    int shmid = -1;
    std::uint64_t counter = 0;
};

// How long a reader waits for a writer that keeps the array busy before giving up.
constexpr auto kBusyLimit = std::chrono::milliseconds(100);

// Runs `copy` until it copied between two equal, even readings of the write counter.
using CopyHook = std::function<void(Reader::CopyStage)>;

template <class Copy>
std::uint64_t consistent_copy(const Attachment& a, const CopyHook& hook, Copy&& copy) {
    const auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
    for (int attempt = 0;; ++attempt) {
        if (hook) hook(Reader::CopyStage::BeforeCounter);
        const std::uint64_t before = detail::load_counter(a.base);
        if ((before & 1u) == 0) {
            if (hook) hook(Reader::CopyStage::BeforeCopy);
            copy(a.data());
            std::atomic_thread_fence(std::memory_order_acquire);
            const std::uint64_t after = __atomic_load_n(detail::counter_of(a.base), __ATOMIC_RELAXED);
            if (before == after) return before;
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw busy("array " + a.snap.array + " of SPEC version " + a.snap.spec +
                        " is busy: its writer did not pause for " + std::to_string(kBusyLimit.count()) +
                        " ms, so no consistent copy could be made");
        if (attempt < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// Calls f with a value of the C++ type stored for `type`.
template <class F>
decltype(auto) with_element_type(int type, F&& f) {
    switch (type) {
        case DOUBLE: return f(double{});
        case FLOAT: return f(float{});
        case LONG: return f(std::int32_t{});
        case ULONG: return f(std::uint32_t{});
        case SHORT: return f(std::int16_t{});
        case USHORT: return f(std::uint16_t{});
        case CHAR: return f(std::int8_t{});
        case UCHAR: return f(std::uint8_t{});
    }
    throw error("unknown element type");
}

// Copies `count` elements starting at element `first`, `stride` elements apart, keeping
// integer types integer.
Values read_elements(const Attachment& a, const CopyHook& hook, std::size_t first, std::size_t count,
                     std::size_t stride) {
    return with_element_type(static_cast<int>(a.h().type), [&](auto sample) -> Values {
        using T = decltype(sample);
        using Out = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;
        std::vector<Out> out(count);
        consistent_copy(a, hook, [&](const std::byte* data) {
            const std::byte* src = data + first * sizeof(T);
            if constexpr (std::is_same_v<T, Out>) {
                if (stride == 1) {
                    // No rows: out.data() may be null, which memcpy must not get even for 0 bytes.
                    if (count > 0) std::memcpy(out.data(), src, count * sizeof(T));
                    return;
                }
            }
            for (std::size_t k = 0; k < count; ++k) {
                T v;
                std::memcpy(&v, src + k * stride * sizeof(T), sizeof(T));
                out[k] = static_cast<Out>(v);
            }
        });
        return Values(std::move(out));
    });
}

}  // namespace

struct Reader::Impl {
    struct Entry {
        int shmid = -1;
        sysv::SegmentEntry sys;
        detail::Snapshot snap;
    };
    std::map<Key, Entry> index;  // the segment chosen for each (version, array)
    std::map<Key, std::string> refused;  // names claimed by several users, none chosen: why
    std::map<int, std::unique_ptr<Attachment>> cache;  // kept attachments, by segment id
    std::map<Key, Seen> seen;
    CopyHook hook;

    // Drops the kept attachments whose segment is gone, removed, resized or idle.
    void sweep() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = cache.begin(); it != cache.end();) {
            auto st = detail::segment_state(it->first);
            if (!st.exists || st.removed || st.size != it->second->size || now - it->second->used > kIdleLimit)
                it = cache.erase(it);
            else
                ++it;
        }
    }

    // Re-reads the system's list and indexes every valid segment of a live owner; a name
    // claimed by several segments gets the one choose_claim picks, or its refusal.
    void scan() {
        std::map<Key, std::vector<Entry>> claims;
        for (const auto& e : sysv::list_segments()) {
            if (e.size < sizeof(layout::Header)) continue;
            std::optional<detail::Snapshot> snap;
            if (auto c = cache.find(e.shmid); c != cache.end()) {
                if (usable(*c->second) && c->second->h().owner_pid == e.creator) snap = c->second->snap;
            } else {
                Attachment a;
                if (open_segment(e.shmid, e.creator, a)) snap = std::move(a.snap);
            }
            if (!snap) continue;
            Key key{snap->spec, snap->array};
            claims[key].push_back(Entry{e.shmid, e, std::move(*snap)});
        }
        // The user whose segments alone hold each version's uncontested arrays.
        std::map<std::string, std::set<uid_t>> holders;
        for (const auto& [key, list] : claims) {
            std::set<uid_t> users;
            for (const auto& c : list) users.insert(c.sys.creator_uid);
            if (users.size() == 1) holders[key.first].insert(*users.begin());
        }
        std::map<Key, Entry> fresh;
        std::map<Key, std::string> refusals;
        for (auto& [key, list] : claims) {
            std::vector<detail::Claim> c;
            for (const auto& e : list) c.push_back({e.shmid, e.sys.creator_uid, e.snap.header.created_ns});
            const auto& h = holders[key.first];
            const auto owner = h.size() == 1 ? std::optional<uid_t>(*h.begin()) : std::nullopt;
            auto choice = detail::choose_claim(c, ::geteuid(), owner, key.first, key.second);
            if (choice.chosen) fresh.emplace(key, std::move(list[*choice.chosen]));
            else refusals.emplace(key, std::move(choice.refusal));
        }
        index = std::move(fresh);
        refused = std::move(refusals);
    }

    // A kept attachment still holds a valid segment of a live owner (sweep() checked the rest).
    static bool usable(const Attachment& a) {
        return detail::load_magic(a.base) == layout::MAGIC && sysv::process_alive(a.h().owner_pid, a.h().owner_start);
    }

    // The array's attachment, looking again at the system's list when the remembered segment
    // is gone or no longer holds it.
    const Attachment& open(const std::string& spec, const std::string& array) {
        sweep();
        Key key{spec, array};
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 || !index.count(key)) scan();
            auto it = index.find(key);
            if (it == index.end()) break;
            const int shmid = it->second.shmid;
            const pid_t creator = it->second.sys.creator;
            if (auto c = cache.find(shmid); c != cache.end()) {
                Attachment& a = *c->second;
                if (usable(a) && a.snap.spec == spec && a.snap.array == array) {
                    a.used = std::chrono::steady_clock::now();
                    return a;
                }
                cache.erase(c);
                continue;
            }
            auto a = std::make_unique<Attachment>();
            if (open_segment(shmid, creator, *a) && a->snap.spec == spec && a->snap.array == array) {
                a->used = std::chrono::steady_clock::now();
                return *cache.emplace(shmid, std::move(a)).first->second;
            }
        }
        if (auto r = refused.find(key); r != refused.end()) throw error(r->second);
        throw error("no array " + array + " in SPEC version " + spec);
    }

    const Attachment& open_env(const std::string& spec, const std::string& env) {
        const Attachment& a = open(spec, env);
        if (a.h().flags != layout::FLAG_ENV)
            throw error(env + " of SPEC version " + spec + " holds data, not an environment");
        return a;
    }

    // The "key=value" rows of an environment array, in row order.
    std::vector<std::pair<std::string, std::string>> entries(const Attachment& a) const {
        const std::size_t rows = a.h().rows, cols = a.h().cols;
        std::string text(rows * cols, '\0');
        consistent_copy(a, hook, [&](const std::byte* data) { std::memcpy(text.data(), data, text.size()); });
        return detail::parse_env(text, rows, cols);
    }
};

Reader::Reader() : impl_(std::make_unique<Impl>()) {}
Reader::~Reader() = default;

std::vector<std::string> Reader::getspeclist() {
    impl_->sweep();
    impl_->scan();
    std::set<std::string> names;
    for (const auto& [key, entry] : impl_->index) names.insert(key.first);
    for (const auto& [key, why] : impl_->refused) names.insert(key.first);
    return {names.begin(), names.end()};
}

std::vector<std::string> Reader::getarraylist(const std::string& spec) {
    impl_->sweep();
    impl_->scan();
    std::vector<std::string> out;
    for (const auto& [key, entry] : impl_->index)
        if (key.first == spec) out.push_back(key.second);
    // A refused name is listed, so that asking for it tells why it cannot be read.
    for (const auto& [key, why] : impl_->refused)
        if (key.first == spec) out.push_back(key.second);
    std::sort(out.begin(), out.end());
    if (out.empty()) throw error("SPEC version " + spec + " is not running");
    return out;
}

ArrayInfo Reader::getarrayinfo(const std::string& spec, const std::string& array) {
    const Attachment& a = impl_->open(spec, array);
    const auto& h = a.h();
    return ArrayInfo{h.rows, h.cols, static_cast<int>(h.type), h.flags};
}

Matrix Reader::getdata(const std::string& spec, const std::string& array) {
    return getdata(spec, array, SIZE_MAX);
}

Matrix Reader::getdata(const std::string& spec, const std::string& array, std::size_t max_rows) {
    const Attachment& a = impl_->open(spec, array);
    const std::size_t rows = std::min<std::size_t>(a.h().rows, max_rows), cols = a.h().cols;
    return Matrix{rows, cols, read_elements(a, impl_->hook, 0, rows * cols, 1)};
}

Matrix Reader::getdatarows(const std::string& spec, const std::string& array, std::size_t first,
                           std::size_t count) {
    const Attachment& a = impl_->open(spec, array);
    const std::size_t rows = a.h().rows, cols = a.h().cols;
    first = std::min(first, rows);
    const std::size_t n = std::min(count, rows - first);
    return Matrix{n, cols, read_elements(a, impl_->hook, first * cols, n * cols, 1)};
}

Values Reader::getdatacol(const std::string& spec, const std::string& array, long col) {
    const Attachment& a = impl_->open(spec, array);
    if (col < 0 || static_cast<unsigned long>(col) >= a.h().cols)
        throw error("column " + std::to_string(col) + " is outside array " + array);
    return read_elements(a, impl_->hook, static_cast<std::size_t>(col), a.h().rows, a.h().cols);
}

Values Reader::getdatarow(const std::string& spec, const std::string& array, long row) {
    const Attachment& a = impl_->open(spec, array);
    if (row < 0 || static_cast<unsigned long>(row) >= a.h().rows)
        throw error("row " + std::to_string(row) + " is outside array " + array);
    return read_elements(a, impl_->hook, static_cast<std::size_t>(row) * a.h().cols, a.h().cols, 1);
}

bool Reader::isupdated(const std::string& spec, const std::string& array) {
    const Attachment& a = impl_->open(spec, array);
    auto it = impl_->seen.find({spec, array});
    if (it == impl_->seen.end() || it->second.shmid != a.shmid) return true;
    return detail::load_counter(a.base) != it->second.counter;
}

void Reader::updatedone(const std::string& spec, const std::string& array) {
    const Attachment& a = impl_->open(spec, array);
    impl_->seen[{spec, array}] = Seen{a.shmid, detail::load_counter(a.base)};
}

std::string Reader::getenv(const std::string& spec, const std::string& env, const std::string& key) {
    const Attachment& a = impl_->open_env(spec, env);
    for (auto& [k, v] : impl_->entries(a))
        if (k == key) return std::move(v);
    throw error("no key " + key + " in " + env + " of SPEC version " + spec);
}

std::vector<std::string> Reader::getkeylist(const std::string& spec, const std::string& env) {
    std::vector<std::string> keys;
    const Attachment& a = impl_->open_env(spec, env);
    for (auto& [k, v] : impl_->entries(a)) keys.push_back(std::move(k));
    return keys;
}

std::vector<std::pair<std::string, std::string>> Reader::getenvall(const std::string& spec, const std::string& env) {
    return impl_->entries(impl_->open_env(spec, env));
}

void Reader::set_copy_hook(std::function<void(CopyStage)> hook) { impl_->hook = std::move(hook); }

std::vector<Reader::Segment> Reader::segments() {
    impl_->sweep();
    impl_->scan();
    std::vector<Segment> out;
    for (const auto& [key, entry] : impl_->index) {
        const auto& h = entry.snap.header;
        out.push_back(Segment{entry.shmid, h.owner_pid, entry.sys.creator_uid, key.first, key.second,
                              ArrayInfo{h.rows, h.cols, static_cast<int>(h.type), h.flags}});
    }
    return out;
}

}  // namespace sps
