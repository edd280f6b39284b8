// The standard SPEC data file, appended to point by point as SPEC does.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "scan_model.hpp"

namespace specsim {

class DataFile {
public:
    // Opens `path` for appending and writes a file header. Throws std::runtime_error naming
    // the file when it cannot be opened or written.
    DataFile(const std::string& path, const std::string& spec);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // The number the next scan gets: one more than the last "#S" already in the file.
    long next_number() const { return last_number_ + 1; }
    // Seconds since the header's #E.
    double epoch() const;

    void begin_scan(const ScanPlan& plan);
    void point(const ScanPlan& plan, const std::array<double, kColumns>& values);
    void aborted(long points_done);

private:
    void write(const std::string& text);

    std::string path_;
    std::FILE* file_ = nullptr;
    long last_number_ = 0;
    std::timespec start_{};
};

}  // namespace specsim
