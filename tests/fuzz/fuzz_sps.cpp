// Fuzzes the checks a shared-memory segment's header must pass and the environment parser:
// whatever the bytes, a header that passes describes data inside the segment, and the
// parser gives only keys that are not empty, hold no "=" and appear once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "segment.hpp"
#include "sps/types.hpp"

namespace {

void check_env(std::string_view text, std::size_t rows, std::size_t cols) {
    std::set<std::string> keys;
    for (const auto& [key, value] : sps::detail::parse_env(text, rows, cols)) {
        if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos) std::abort();
        if (value.find('\0') != std::string::npos || key.size() + 1 + value.size() > cols) std::abort();
        if (!keys.insert(key).second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The segment as a reader maps it: aligned, exactly `size` bytes long.
    std::vector<std::uint64_t> memory(size / 8 + 1);
    std::memcpy(memory.data(), data, size);
    const auto* base = reinterpret_cast<const std::byte*>(memory.data());
    if (const auto snap = sps::detail::snapshot(base, size)) {
        const auto& h = snap->header;
        const std::uint64_t bytes = std::uint64_t{h.rows} * h.cols * h.elem_size;
        if (h.header_size + bytes > size || bytes == 0 || !sps::valid_type(static_cast<int>(h.type))) std::abort();
        if (!sps::detail::valid_name(snap->spec) || !sps::detail::valid_name(snap->array)) std::abort();
        const std::string_view area(reinterpret_cast<const char*>(base) + h.header_size, bytes);
        if (h.flags == sps::layout::FLAG_ENV) check_env(area, h.rows, h.cols);
    }
    // The parser alone, the row length from the first byte.
    if (size >= 1) check_env(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), size, data[0] + 1u);
    return 0;
}
