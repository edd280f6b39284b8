// Internals shared by the indexer, the scan parser and the public classes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "specfile/specfile.hpp"

namespace specfile::detail {

enum : std::uint8_t { kOwnMotors = 1 };

struct ScanEntry {
    std::uint64_t begin;  // offset of the `#S` line
    std::uint64_t end;    // offset after the scan's last byte
    int number;
    int order;
    std::uint32_t block;
    std::uint8_t flags;
};

struct BlockEntry {
    std::uint64_t begin;       // offset of the block's first line
    std::uint64_t header_end;  // offset of its first scan (or of the next block / end of file)
    std::uint32_t nscans;
    bool has_f;
    bool has_e;
};

// Motor names and positions of one `#O`/`#P` line number.
struct MotorLine {
    int number;
    std::string text;  // after the key
};

struct BlockHeader {
    std::vector<std::string> lines;
    std::vector<MotorLine> motors;  // `#O` lines
};

// Parsed contents of one scan.
struct Content {
    std::vector<std::string> header;
    std::vector<std::string> labels;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;  // column-major: values[col * rows + row]
    struct Record {
        std::uint64_t offset;
        std::uint64_t length;
    };
    std::vector<Record> mca;
    std::vector<MotorLine> own_motors;  // `#O` lines of the scan's own header
    std::vector<MotorLine> positions;   // `#P` lines
    std::vector<std::string> warnings;
    std::size_t bytes = 0;  // approximate memory, for the cache budget
};

struct State {
    std::filesystem::path path;
    std::string name;  // path as text, for messages
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;  // bytes indexed
    std::uint64_t generation = 0;
    std::vector<ScanEntry> scans;
    std::vector<BlockEntry> blocks;
    std::unordered_map<int, int> counts;  // scans per number

    std::mutex mu;  // guards the caches below
    std::list<std::pair<std::size_t, std::shared_ptr<const Content>>> cache;  // most recent first
    std::size_t cache_bytes = 0;
    std::map<std::uint32_t, std::shared_ptr<const BlockHeader>> blocks_cache;
    std::shared_ptr<const std::vector<std::string>> motors_cache;

    ~State();
    [[noreturn]] void fail(const std::string& problem) const;
    std::string read(std::uint64_t offset, std::uint64_t length) const;
    void index_from(std::uint64_t offset);
    void full_index();
    void drop_cache_from(std::size_t position);
    std::shared_ptr<const Content> content(std::size_t position);
    std::shared_ptr<const BlockHeader> block_header(std::uint32_t block);
};

// Text helpers.
bool is_blank(char c);
std::string_view trim(std::string_view s);
// Split at runs of two or more blanks or at tabs.
std::vector<std::string> split_wide(std::string_view s);
std::vector<std::string> split_blanks(std::string_view s);
// A number token: the whole token must convert; anything else is NaN with ok = false.
double to_number(std::string_view token, bool& ok);
// Text after a `#X` key word: from the first blank after the key, trimmed.
std::string_view after_key(std::string_view line);
// Header lines that start with '#' + key.
std::vector<std::string> filter_key(const std::vector<std::string>& lines, std::string_view key);
// Names of `#O` lines matched by number with the values of `#P` lines; a line whose counts
// disagree under both splits is skipped and reported through `dropped`.
std::vector<std::pair<std::string, double>> motor_positions(const std::vector<MotorLine>& names,
                                                            const std::vector<MotorLine>& positions,
                                                            std::vector<int>* dropped);
std::vector<std::string> motor_names(const std::vector<MotorLine>& names);

std::shared_ptr<const Content> parse_scan(std::string_view text, std::uint64_t offset, bool ends_at_eof);

}  // namespace specfile::detail
