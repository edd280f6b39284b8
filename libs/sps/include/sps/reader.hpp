// Reader side: finds the arrays that running SPEC versions publish and copies them out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "sps/types.hpp"

namespace sps {

// One reader per process is the rule (the "seen" state of isupdated/updatedone lives in it).
// A Reader attaches segments read-only and never writes into them. It is not thread-safe:
// callers serialise access (the application does so through one process-wide lock).
// Every operation throws sps::error when the version, the array, the key or the argument is
// not there or not valid, or when the array stays busy (see README); a malformed, foreign,
// vanished or ownerless segment is never read.
//
// Trust: a segment counts only when the process its header names as owner is the one the
// kernel recorded as its creator, and that process runs. When segments claim the same
// version and array, one created by this reader's own user wins over others; among other
// users' segments, the one of the user whose segments hold the version's other arrays;
// else none is read and asking for the array says why. The header's creation time decides
// only between segments of one user (see README, "Discovery and safety").
class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Names of the SPEC versions with at least one valid segment of a live owner, sorted.
    std::vector<std::string> getspeclist();
    // That version's arrays, environment arrays included, sorted.
    std::vector<std::string> getarraylist(const std::string& spec);
    ArrayInfo getarrayinfo(const std::string& spec, const std::string& array);

    Matrix getdata(const std::string& spec, const std::string& array);
    // Only the first `max_rows` rows (all when the array has fewer), in one consistent copy;
    // nothing beyond them is copied.
    Matrix getdata(const std::string& spec, const std::string& array, std::size_t max_rows);
    // Rows first … first + count − 1 (those that exist), in one consistent copy: the cost of
    // following a growing scan is that of its new rows, not of the whole array. Empty when
    // `first` is at or beyond the last row.
    Matrix getdatarows(const std::string& spec, const std::string& array, std::size_t first, std::size_t count);
    Values getdatacol(const std::string& spec, const std::string& array, long col);
    Values getdatarow(const std::string& spec, const std::string& array, long row);

    // True when the array was written since this reader last called updatedone for it
    // (always true before the first updatedone, and for a re-created segment).
    bool isupdated(const std::string& spec, const std::string& array);
    void updatedone(const std::string& spec, const std::string& array);

    std::string getenv(const std::string& spec, const std::string& env, const std::string& key);
    std::vector<std::string> getkeylist(const std::string& spec, const std::string& env);
    // Every key and its value, in row order, from one copy of the array: linear in its size.
    std::vector<std::pair<std::string, std::string>> getenvall(const std::string& spec, const std::string& env);

    // Every valid segment of a live owner, for listings and diagnostics.
    struct Segment {
        int shmid = 0;
        pid_t owner = 0;
        uid_t owner_uid = 0;  // the user that created the segment, from the kernel
        std::string spec;
        std::string array;
        ArrayInfo info;
    };
    std::vector<Segment> segments();

    // For tests: `hook` is called at each attempt of a consistent copy, at the stage named,
    // so that a test can run a writer exactly there. An empty hook removes it.
    enum class CopyStage { BeforeCounter, BeforeCopy };
    void set_copy_hook(std::function<void(CopyStage)> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sps
