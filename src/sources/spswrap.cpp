/*
 * Keeps one process-wide Door that holds a mutex and the Library in use. The first operation
 * builds an SpsLibrary over sps::Reader unless install ran before. Each free function runs its
 * Library call through guarded. guarded takes the lock, gets the library, and turns a null library
 * or any exception into a fixed fallback: an empty list, zero, an empty Matrix or an empty text.
 * getenv catches only sps::error, so other exceptions reach its caller. Library::getdatarows gives
 * other libraries a row slice built on getdata.
 */
#include "sources/spswrap.hpp"

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <variant>
#include <utility>

#include "sps/reader.hpp"

namespace quarvel::spswrap {

namespace {

// The default library: each operation forwards to the one sps::Reader it owns.
class SpsLibrary final : public Library {
public:
    std::vector<std::string> getspeclist() override { return reader_.getspeclist(); }
    std::vector<std::string> getarraylist(const std::string& spec) override { return reader_.getarraylist(spec); }
    sps::ArrayInfo getarrayinfo(const std::string& spec, const std::string& array) override {
        return reader_.getarrayinfo(spec, array);
    }
    Matrix getdata(const std::string& spec, const std::string& array) override {
        return reader_.getdata(spec, array);
    }
    Matrix getdatarows(const std::string& spec, const std::string& array, long first, long count) override {
        // Negative bounds are refused before the size_t conversion, where they would wrap to huge
        // counts; through guarded the throw becomes an empty Matrix.
        if (first < 0 || count < 0) throw sps::error("negative row range");
        return reader_.getdatarows(spec, array, std::size_t(first), std::size_t(count));
    }
    Values getdatacol(const std::string& spec, const std::string& array, long col) override {
        return reader_.getdatacol(spec, array, col);
    }
    Values getdatarow(const std::string& spec, const std::string& array, long row) override {
        return reader_.getdatarow(spec, array, row);
    }
    bool isupdated(const std::string& spec, const std::string& array) override {
        return reader_.isupdated(spec, array);
    }
    void updatedone(const std::string& spec, const std::string& array) override { reader_.updatedone(spec, array); }
    std::string getenv(const std::string& spec, const std::string& env, const std::string& key) override {
        return reader_.getenv(spec, env, key);
    }
    std::vector<std::string> getkeylist(const std::string& spec, const std::string& env) override {
        return reader_.getkeylist(spec, env);
    }

private:
    sps::Reader reader_;
};

// The process-wide lock and what it guards.
struct Door {
    std::mutex lock;
    std::shared_ptr<Library> library;
    // Tells "never set" apart from "set to null", so that after install(nullptr) current keeps the
    // null library instead of building the reader.
    bool installed = false;
};

Door& door() {
    static Door d;
    return d;
}

// The library in place, loaded at the first call; the caller holds the lock.
Library* current(Door& d) {
    // This check and set runs under the lock, so the reader is built at most once, and only when
    // nothing was installed first.
    if (!d.installed) {
        d.library = std::make_shared<SpsLibrary>();
        d.installed = true;
    }
    return d.library.get();
}

// Runs one library call under the lock; every failure becomes `fallback`.
template <class F, class R>
R guarded(F&& call, R fallback) {
    Door& d = door();
    std::lock_guard guard(d.lock);
    Library* library = current(d);
    // A null library (see install) gives the fallback without calling anything.
    if (!library) return fallback;
    try {
        return call(*library);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

Matrix Library::getdatarows(const std::string& spec, const std::string& array, long first, long count) {
    if (first < 0 || count < 0) throw sps::error("negative row range");
    Matrix all = getdata(spec, array);
    // The range is clamped to the rows that exist. With 10 rows, first 8 and count 5, from is 8
    // and n is min(5, 2) = 2. With first 12, from is 10 and n is 0, which gives an empty matrix
    // that keeps the column count.
    const std::size_t from = std::min<std::size_t>(std::size_t(first), all.rows);
    const std::size_t n = std::min<std::size_t>(std::size_t(count), all.rows - from);
    Matrix out{n, all.cols, {}};
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The slice keeps the stored element type and cuts the row-major data from from·cols
            // to (from+n)·cols: with 3 columns, from 8 and n 2, that is elements 24 to 29.
            out.values = Values(V(v.begin() + std::ptrdiff_t(from * all.cols), v.begin() + std::ptrdiff_t((from + n) * all.cols)));
        },
        all.values.variant());
    return out;
}

std::shared_ptr<Library> install(std::shared_ptr<Library> library) {
    Door& d = door();
    std::lock_guard guard(d.lock);
    // Marking installed stops current from replacing the given library, a null one included.
    d.installed = true;
    // The lock is held, so no operation is running on the library being swapped out.
    return std::exchange(d.library, std::move(library));
}

std::vector<std::string> getspeclist() {
    return guarded([](Library& l) { return l.getspeclist(); }, std::vector<std::string>{});
}

std::vector<std::string> getarraylist(const std::string& spec) {
    return guarded([&](Library& l) { return l.getarraylist(spec); }, std::vector<std::string>{});
}

std::array<std::int64_t, 4> getarrayinfo(const std::string& spec, const std::string& array) {
    return guarded(
        [&](Library& l) {
            auto i = l.getarrayinfo(spec, array);
            // Flattened in the order the header documents: rows, columns, element type, flags.
            return std::array<std::int64_t, 4>{i.rows, i.cols, i.type, i.flags};
        },
        std::array<std::int64_t, 4>{0, 0, 0, 0});
}

Matrix getdata(const std::string& spec, const std::string& array) {
    return guarded([&](Library& l) { return l.getdata(spec, array); }, Matrix{});
}

Matrix getdatarows(const std::string& spec, const std::string& array, long first, long count) {
    return guarded([&](Library& l) { return l.getdatarows(spec, array, first, count); }, Matrix{});
}

Values getdatacol(const std::string& spec, const std::string& array, long col) {
    return guarded([&](Library& l) { return l.getdatacol(spec, array, col); }, Values{});
}

Values getdatarow(const std::string& spec, const std::string& array, long row) {
    return guarded([&](Library& l) { return l.getdatarow(spec, array, row); }, Values{});
}

int isupdated(const std::string& spec, const std::string& array) {
    // On failure this gives 0, the same value as "not updated".
    return guarded([&](Library& l) { return l.isupdated(spec, array) ? 1 : 0; }, 0);
}

int updatedone(const std::string& spec, const std::string& array) {
    return guarded(
        [&](Library& l) {
            l.updatedone(spec, array);
            // 1 means the call went through and 0 means it failed.
            return 1;
        },
        0);
}

std::string getenv(const std::string& spec, const std::string& shmenv, const std::string& key) {
    Door& d = door();
    std::lock_guard guard(d.lock);
    Library* library = current(d);
    if (!library) return {};
    try {
        return library->getenv(spec, shmenv, key);
    } catch (const sps::error&) {
        return {};
    }
}

std::vector<std::string> getkeylist(const std::string& spec, const std::string& shmenv) {
    return guarded([&](Library& l) { return l.getkeylist(spec, shmenv); }, std::vector<std::string>{});
}

}  // namespace quarvel::spswrap
