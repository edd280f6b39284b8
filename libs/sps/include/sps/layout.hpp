// Byte layout of one shared array segment (layout version 1). See libs/sps/README.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sps::layout {

// "QSPS" read as a little-endian 32-bit number; a byte-swapped value marks a segment of
// the other byte order, which we do not read.
inline constexpr std::uint32_t MAGIC = 0x53505351u;
inline constexpr std::uint32_t VERSION = 1;
inline constexpr std::size_t NAME_SIZE = 64;     // names are NUL-terminated inside this
inline constexpr std::uint32_t HEADER_SIZE = 256;  // what our writer uses; readers trust header_size

inline constexpr std::uint32_t FLAG_DATA = 1u;  // a numeric data array
inline constexpr std::uint32_t FLAG_ENV = 2u;   // an environment array (rows of "key=value")

struct Header {
    std::uint32_t magic;          // 0   written last, after every other field
    std::uint32_t version;        // 4
    std::uint32_t header_size;    // 8   offset of the data from the segment start
    std::uint32_t flags;          // 12  exactly one of FLAG_DATA, FLAG_ENV
    std::uint32_t rows;           // 16
    std::uint32_t cols;           // 20
    std::uint32_t type;           // 24  sps::Type code
    std::uint32_t elem_size;      // 28  bytes per element, must agree with type
    std::int32_t owner_pid;       // 32  process that created and writes the segment
    std::uint32_t reserved;       // 36  zero
    std::uint64_t owner_start;    // 40  owner's start time in clock ticks since boot, 0 = unknown
    std::uint64_t created_ns;     // 48  creation time, nanoseconds since the epoch
    std::uint64_t write_counter;  // 56  even: stable; odd: a write is in progress
    char spec[NAME_SIZE];         // 64  SPEC version name
    char array[NAME_SIZE];        // 128 array name
};
static_assert(sizeof(Header) == 192);
static_assert(offsetof(Header, write_counter) % 8 == 0);

}  // namespace sps::layout
