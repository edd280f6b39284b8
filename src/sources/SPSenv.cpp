#include "sources/SPSenv.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "sources/spswrap.hpp"

namespace quarvel::SPSenv {

namespace {
// The GUI thread and the survey workers both ask; the lock covers only the map, never a
// library call.
struct Memory {
    std::mutex lock;
    std::map<std::string, std::vector<std::string>> lists;
};
Memory& memory() {
    static Memory m;
    return m;
}
}  // namespace

std::string getenv(const std::string& spec, const std::string& shmenv, const std::string& key) {
    try {
        return spswrap::getenv(spec, shmenv, key);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> getarraylist(const std::string& spec) {
    Memory& m = memory();
    if (specrunning(spec)) {
        auto list = spswrap::getarraylist(spec);
        std::lock_guard guard(m.lock);
        m.lists[spec] = list;
        return list;
    }
    std::lock_guard guard(m.lock);
    return m.lists[spec];  // an unknown version is remembered with an empty list
}

int specrunning(const std::string& spec) {
    auto names = spswrap::getspeclist();
    return std::find(names.begin(), names.end(), spec) != names.end() ? 1 : 0;
}

}  // namespace quarvel::SPSenv
