// The byte masks of the index pass: every variant against a byte-at-a-time reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "variants.hpp"

namespace {

using specfile::detail::Masks;
using specfile::detail::Variant;

// What each mask holds, written from the definitions of the bytes alone.
Masks reference(const unsigned char* p) {
    Masks m{0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const unsigned c = p[i];
        if (c == '\n' || c == '\r') m.eol |= bit;
        if (c == '\n') m.lf |= bit;
        if (c == ' ' || (c >= '\t' && c <= '\r')) m.sep |= bit;  // \t \n \v \f \r
        if (c == '#') m.hash |= bit;
        if (c >= '0' && c <= '9') m.digit |= bit;
        if (c == '.') m.dot |= bit;
    }
    return m;
}

std::string bits(std::uint64_t m) {
    std::string s(64, '.');
    for (int i = 0; i < 64; ++i)
        if (m >> i & 1) s[static_cast<std::size_t>(i)] = '1';
    return s;
}

// The variant's masks of `text` (whole blocks of 64 bytes) are the reference's, block by
// block and mask by mask, and it sees a NUL byte where there is one.
void expect_reference_masks(Variant v, const std::string& text) {
    ASSERT_EQ(text.size() % 64, 0u);
    const std::size_t blocks = text.size() / 64;
    std::vector<Masks> got(blocks);
    const bool nul = specfile::detail::classify_blocks(v, text.data(), blocks, got.data());
    EXPECT_EQ(nul, text.find('\0') != std::string::npos);
    for (std::size_t b = 0; b < blocks; ++b) {
        const Masks want = reference(reinterpret_cast<const unsigned char*>(text.data()) + 64 * b);
        if (got[b] == want) continue;
        SCOPED_TRACE("block " + std::to_string(b));
        EXPECT_EQ(bits(got[b].eol), bits(want.eol)) << "line ends";
        EXPECT_EQ(bits(got[b].lf), bits(want.lf)) << "LFs";
        EXPECT_EQ(bits(got[b].sep), bits(want.sep)) << "separators";
        EXPECT_EQ(bits(got[b].hash), bits(want.hash)) << "'#'";
        EXPECT_EQ(bits(got[b].digit), bits(want.digit)) << "digits";
        EXPECT_EQ(bits(got[b].dot), bits(want.dot)) << "'.'";
    }
}

std::string repeat_to_blocks(const std::string& piece, std::size_t blocks) {
    std::string s;
    while (s.size() < 64 * blocks) s += piece;
    s.resize(64 * blocks);
    return s;
}

class IndexMasks : public testing::TestWithParam<Variant> {};

TEST_P(IndexMasks, SameAsTheReferenceOnTrickyBlocks) {
    SKIP_UNLESS_AVAILABLE(GetParam());
    std::string every(256, '\0');
    for (int c = 0; c < 256; ++c) every[static_cast<std::size_t>(c)] = static_cast<char>(c);
    const std::string shifted = every.substr(17) + every.substr(0, 17);  // each byte in another lane
    std::string edges(128, 'x');  // CR, LF and CRLF across and at both ends of blocks
    edges[0] = '\n', edges[63] = '\r', edges[64] = '\n', edges[127] = '\r';
    edges[31] = '\r', edges[32] = '\n', edges[95] = '\n', edges[96] = '\r';
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"every byte value", every},
        {"every byte value, shifted", shifted},
        {"line ends at block edges", edges},
        {"numbers and dots", repeat_to_blocks("1.5 .25 -3. 0.0e+1 9..0 ./9 /:-", 2)},
        {"comments and tabs", repeat_to_blocks("#S 1 a\t#L x  y\n#C 3#4\t\t1\r\n", 2)},
        {"vertical tab, form feed and their neighbours", repeat_to_blocks("\v\f\x08\x0e\x1f !\"\t\n\r", 3)},
        {"bytes from 0x80 on", repeat_to_blocks("\x80\x89\x8a\x8d\xa0\xa3\xae\xb0\xb9\xff\xfe\xd0 1.\n", 3)},
        {"a NUL byte", repeat_to_blocks(std::string("12 34\n", 6) + std::string(1, '\0') + "#", 2)},
        {"no byte of any mask", std::string(64 * 3, 'e')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_reference_masks(GetParam(), c.text.substr(0, c.text.size() / 64 * 64));
    }
}

// Random bytes, and random text drawn from the bytes the masks are about.
TEST_P(IndexMasks, SameAsTheReferenceOnRandomBytes) {
    SKIP_UNLESS_AVAILABLE(GetParam());
    std::mt19937 rng(20261214);
    const std::string alphabet = "0123456789.#\n\r\t\v\f -+eE/:\x80\xff\x08\x0e\x1f!\"";
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string text(64 * (1 + round % 9), '\0');
        for (auto& c : text)
            c = round % 2 ? alphabet[rng() % alphabet.size()] : static_cast<char>(1 + rng() % 255);
        if (round % 10 == 0) text[rng() % text.size()] = '\0';
        expect_reference_masks(GetParam(), text);
    }
}

INDEX_VARIANTS_SUITE(IndexMasks);

}  // namespace
