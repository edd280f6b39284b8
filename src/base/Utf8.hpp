#pragma once
// Text from files as valid UTF-8: older SPEC files write Latin-1 ("Temp\xb0C"), and every
// consumer that needs valid UTF-8 (JSON, Python strings) reads a stray byte the same way.
// Toolkit-free and header-only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quarvel {

// The code point of the UTF-8 sequence at the start of `s` and its length; length 0 when the
// bytes are not a valid (shortest-form, non-surrogate) sequence.
inline std::pair<char32_t, std::size_t> decode_utf8(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return {c, 1};
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || n > s.size()) return {0, 0};
    char32_t cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp < 0xE000))
        return {0, 0};
    return {cp, n};
}

inline void encode_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls f(code point) for each character of `text`, a byte outside valid UTF-8 read as Latin-1.
template <class F>
inline void each_char(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto [cp, n] = decode_utf8(text);
        if (n == 0) {
            cp = static_cast<unsigned char>(text[0]);
            n = 1;
        }
        f(cp);
        text.remove_prefix(n);
    }
}

// `text` as valid UTF-8: each byte that does not belong to a valid UTF-8 sequence is read as
// the Latin-1 character of that code.
inline std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    each_char(text, [&](char32_t cp) { encode_utf8(cp, out); });
    return out;
}

}  // namespace quarvel
