// Reader side: finds the arrays that running SPEC versions publish and copies them out.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sps/types.hpp"

namespace sps {

// One reader per process is the rule (the "seen" state of isupdated/updatedone lives in it).
// A Reader attaches segments read-only and never writes into them. It is not thread-safe:
// callers serialise access (the application does so through one process-wide lock).
// Every operation throws sps::error when the version, the array, the key or the argument is
// not there or not valid; a malformed, foreign, vanished or ownerless segment is never read.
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
    Values getdatacol(const std::string& spec, const std::string& array, long col);
    Values getdatarow(const std::string& spec, const std::string& array, long row);

    // True when the array was written since this reader last called updatedone for it
    // (always true before the first updatedone, and for a re-created segment).
    bool isupdated(const std::string& spec, const std::string& array);
    void updatedone(const std::string& spec, const std::string& array);

    std::string getenv(const std::string& spec, const std::string& env, const std::string& key);
    std::vector<std::string> getkeylist(const std::string& spec, const std::string& env);

    // Every valid segment of a live owner, for listings and diagnostics.
    struct Segment {
        int shmid = 0;
        pid_t owner = 0;
        std::string spec;
        std::string array;
        ArrayInfo info;
    };
    std::vector<Segment> segments();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sps
