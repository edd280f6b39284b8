// File indexing, the scan cache and the public classes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "internal.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace specfile {
namespace detail {

namespace {

constexpr std::size_t kPiece = std::size_t{256} << 10;          // read size while indexing (cached)
constexpr std::size_t kChunk = std::size_t{4} << 20;            // and for lines longer than that
constexpr std::size_t kSlack = 64;                               // readable bytes after a piece
constexpr std::size_t kCacheScans = 32;                          // parsed scans kept
constexpr std::size_t kCacheBytes = std::size_t{96} << 20;       // and their memory budget
constexpr std::size_t kKeptBuffer = std::size_t{4} << 20;        // read buffer kept between scans
constexpr std::size_t kStampBytes = 4096;                        // head and tail compared by update()
constexpr std::size_t kProbes = 256;                             // scan starts compared by update()
constexpr std::size_t kWarnings = 100;                           // index warnings described

// What may follow a key word: a blank or a line end. A key at the very end of the file is
// not taken yet (it may still grow into "#S1..."), the next update reads it again.
bool blank_or_end(char c) { return is_eol(c) || is_blank(c); }

// Index just after the last line end of b[0, n) that is known to be complete: a CR in the
// last byte may still be followed by its LF. 0 when there is none.
std::size_t complete_lines(const char* b, std::size_t n, bool eof) {
    for (std::size_t i = n; i-- > 0;)
        if (is_eol(b[i]) && (eof || b[i] == '\n' || i + 1 < n)) return i + 1;
    return 0;
}

// The command of a scan from the text that starts with its `#S` line (at least "#S").
std::string_view command_of(std::string_view text) {
    std::size_t eol = 2;
    while (eol < text.size() && !is_eol(text[eol])) ++eol;
    std::string_view line = trim(text.substr(2, eol - 2));
    std::size_t i = 0;
    while (i < line.size() && !is_blank(line[i])) ++i;  // the number
    return trim(line.substr(i));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SPECFILE_X86 1
#endif

#if defined(SPECFILE_X86)
// `low` takes the smallest bytes seen (a 0 among them: a NUL byte).
[[gnu::always_inline]] inline Masks classify(const char* p, __m128i& low) {
    const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), sp = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4), hs = _mm_set1_epi8('#');
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), pt = _mm_set1_epi8('.');
    Masks m{0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        low = _mm_min_epu8(low, v);
        const __m128i lf = _mm_cmpeq_epi8(v, nl);
        const __m128i x = _mm_sub_epi8(v, tab);  // \t \n \v \f \r become 0 to 4
        const __m128i sep = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, four), x), _mm_cmpeq_epi8(v, sp));
        auto bits = [&](__m128i b) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << (16 * i);
        };
        m.eol |= bits(_mm_or_si128(lf, _mm_cmpeq_epi8(v, cr)));
        m.lf |= bits(lf);
        m.sep |= bits(sep);
        m.hash |= bits(_mm_cmpeq_epi8(v, hs));
        const __m128i d = _mm_sub_epi8(v, zero);
        m.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d));
        m.dot |= bits(_mm_cmpeq_epi8(v, pt));
    }
    return m;
}

// The same 32 bytes at a time, for processors that have AVX2.
[[gnu::target("avx2,popcnt,bmi"), gnu::always_inline]] inline Masks classify_avx2(const char* p, __m256i& low) {
    const __m256i nl = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'), sp = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t'), four = _mm256_set1_epi8(4), hs = _mm256_set1_epi8('#');
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    low = _mm256_min_epu8(low, _mm256_min_epu8(lo, hi));
    const __m256i lf_lo = _mm256_cmpeq_epi8(lo, nl), lf_hi = _mm256_cmpeq_epi8(hi, nl);
    const __m256i x_lo = _mm256_sub_epi8(lo, tab), x_hi = _mm256_sub_epi8(hi, tab);  // \t to \r: 0 to 4
    const __m256i sep_lo = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(x_lo, four), x_lo), _mm256_cmpeq_epi8(lo, sp));
    const __m256i sep_hi = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(x_hi, four), x_hi), _mm256_cmpeq_epi8(hi, sp));
    const __m256i eol_lo = _mm256_or_si256(lf_lo, _mm256_cmpeq_epi8(lo, cr));
    const __m256i eol_hi = _mm256_or_si256(lf_hi, _mm256_cmpeq_epi8(hi, cr));
    const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9), pt = _mm256_set1_epi8('.');
    const __m256i d_lo = _mm256_sub_epi8(lo, zero), d_hi = _mm256_sub_epi8(hi, zero);
    auto join = [](int l, int h) {
        return std::uint64_t{static_cast<unsigned>(l)} | std::uint64_t{static_cast<unsigned>(h)} << 32;
    };
    return {join(_mm256_movemask_epi8(eol_lo), _mm256_movemask_epi8(eol_hi)),
            join(_mm256_movemask_epi8(lf_lo), _mm256_movemask_epi8(lf_hi)),
            join(_mm256_movemask_epi8(sep_lo), _mm256_movemask_epi8(sep_hi)),
            join(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, hs)), _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, hs))),
            join(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d_lo, nine), d_lo)),
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d_hi, nine), d_hi))),
            join(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, pt)), _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, pt)))};
}

// The same 64 bytes at a time into mask registers, for processors that have AVX-512BW.
#define SPECFILE_AVX512 "avx512f,avx512bw,avx512vl,avx2,popcnt,bmi,bmi2"
[[gnu::target(SPECFILE_AVX512)]] bool classify_blocks_avx512(const char* p, std::size_t blocks, Masks* out) {
    const __m512i nl = _mm512_set1_epi8('\n'), cr = _mm512_set1_epi8('\r'), sp = _mm512_set1_epi8(' ');
    const __m512i tab = _mm512_set1_epi8('\t'), four = _mm512_set1_epi8(4), hs = _mm512_set1_epi8('#');
    const __m512i zero = _mm512_set1_epi8('0'), nine = _mm512_set1_epi8(9), pt = _mm512_set1_epi8('.');
    __mmask64 nul = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        const __m512i v = _mm512_loadu_si512(p + 64 * i);
        const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, nl);
        out[i].lf = lf;
        out[i].eol = lf | _mm512_cmpeq_epi8_mask(v, cr);
        out[i].sep = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, tab), four) | _mm512_cmpeq_epi8_mask(v, sp);  // \t to \r, ' '
        out[i].hash = _mm512_cmpeq_epi8_mask(v, hs);
        out[i].digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, zero), nine);
        out[i].dot = _mm512_cmpeq_epi8_mask(v, pt);
        nul |= _mm512_testn_epi8_mask(v, v);
    }
    return nul != 0;
}

// The masks of `blocks` blocks of 64 bytes; true when they hold a NUL byte.
[[gnu::target("avx2,popcnt,bmi")]] bool classify_blocks_avx2(const char* p, std::size_t blocks, Masks* out) {
    __m256i low = _mm256_set1_epi8(-1);
    for (std::size_t i = 0; i < blocks; ++i) out[i] = classify_avx2(p + 64 * i, low);
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, _mm256_setzero_si256())) != 0;
}

bool classify_blocks_sse2(const char* p, std::size_t blocks, Masks* out) {
    __m128i low = _mm_set1_epi8(-1);
    for (std::size_t i = 0; i < blocks; ++i) out[i] = classify(p + 64 * i, low);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(low, _mm_setzero_si128())) != 0;
}
#endif

// The same a byte at a time: for processors other than x86-64, and the reference of the others.
Masks classify_scalar(const char* p, bool& nul) {
    Masks m{0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (is_eol(p[i])) m.eol |= bit;
        if (p[i] == '\n') m.lf |= bit;
        if (is_eol(p[i]) || is_blank(p[i])) m.sep |= bit;
        if (p[i] == '#') m.hash |= bit;
        if (is_digit(p[i])) m.digit |= bit;
        if (p[i] == '.') m.dot |= bit;
        nul = nul || p[i] == '\0';
    }
    return m;
}

bool classify_blocks_scalar(const char* p, std::size_t blocks, Masks* out) {
    bool nul = false;
    for (std::size_t i = 0; i < blocks; ++i) out[i] = classify_scalar(p + 64 * i, nul);
    return nul;
}

// The variant the processor runs best: AVX-512BW, else AVX2, else SSE2 (with the bit count
// where there is one).
Variant best_variant() {
#if defined(SPECFILE_X86)
    if (variant_available(Variant::Avx512)) return Variant::Avx512;
    if (variant_available(Variant::Avx2)) return Variant::Avx2;
    if (variant_available(Variant::Sse2)) return Variant::Sse2;
    return Variant::Baseline;
#else
    return Variant::Portable;
#endif
}

thread_local Variant index_variant = Variant::Best;  // of this thread's index passes

// What the index counts of one scan's lines, by the rules of parse_scan, to give its data
// lines and columns without parsing it.
struct Tally {
    Layout layout;
    std::vector<CountRun> runs;  // of the complete data lines
    std::size_t last = 0;        // the run of the last complete data line (most repeat it)
    std::size_t data_lines = 0;
    std::optional<std::size_t> open;
    bool in_record = false;  // inside a continued MCA record
    bool countable = true;   // false: a line the index cannot see whole; the parse decides

    void reset() {
        layout = Layout{};
        runs.clear();
        last = data_lines = 0;
        open.reset();
        in_record = false;
        countable = true;
    }

    // Counts a complete data line of the same count as the last one; false for any other.
    bool add_same(std::size_t values) {
        if (runs.empty() || runs[last].values != values) return false;
        ++runs[last].lines;
        ++data_lines;
        return true;
    }

    // Counts a data line of `values` values (a last one without line end is kept apart).
    void add(std::size_t values, bool terminated) {
        if (terminated && add_same(values)) return;
        const std::size_t at = data_lines++;
        if (!terminated) {
            open = values;
            return;
        }
        auto it = std::find_if(runs.begin(), runs.end(), [&](const CountRun& r) { return r.values == values; });
        if (it == runs.end()) it = runs.insert(runs.end(), {values, 0, at});
        ++it->lines;
        last = static_cast<std::size_t>(it - runs.begin());
    }
};

// Whether the first token of `line` is a plain decimal number ("-12", "3.5e-2", ".5"): a quick
// test that never holds for a token to_number refuses; false says nothing.
bool plain_first(std::string_view line) {
    const std::size_t n = line.size();
    std::size_t i = 0, digits = 0;
    while (i < n && is_blank(line[i])) ++i;
    if (i < n && line[i] == '-') ++i;
    for (; i < n && is_digit(line[i]); ++i) ++digits;
    if (i < n && line[i] == '.')
        for (++i; i < n && is_digit(line[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < n && (line[i] == 'e' || line[i] == 'E')) {
        ++i;
        if (i < n && (line[i] == '+' || line[i] == '-')) ++i;
        std::size_t exponent = 0;
        for (; i < n && is_digit(line[i]); ++i) ++exponent;
        if (exponent == 0) return false;
    }
    return i == n || is_blank(line[i]);
}

#if defined(SPECFILE_X86)
// plain_first for the common case, 16 bytes at once: a first token of at most 15 digits with
// a leading '-' or one '.' at most. False says nothing. `p` (a line of `n` bytes) must have
// 16 readable bytes.
[[gnu::always_inline]] inline bool plain_first_16(const char* p, std::size_t n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    const unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    const unsigned beyond = n < 16 ? 0xffffu << n : 0;  // what follows the line ends the token too
    const unsigned seps = beyond | static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(4)), x), _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))));
    const unsigned token = ((seps | 0x10000u) & -(seps | 0x10000u)) - 1;  // the bits before the first separator
    const unsigned body = p[0] == '-' ? token & ~1u : token;
    const unsigned point = body & dots;
    return token != 0xffffu && (body & digits) != 0 && (body & ~(digits | dots)) == 0 && (point & (point - 1)) == 0;
}
#endif

// plain_first, quick where the processor allows; `p` must have 16 readable bytes.
[[gnu::always_inline]] inline bool plain_first_fast(const char* p, std::size_t n) {
#if defined(SPECFILE_X86)
    return plain_first_16(p, n);
#else
    return plain_first(std::string_view(p, n));
#endif
}

// Whether a data line holds a number, as parse_scan asks. `line` must be followed by 16
// readable bytes.
bool data_numbers(std::string_view line) {
#if defined(SPECFILE_X86)
    if (plain_first_16(line.data(), line.size())) return true;
#endif
    return plain_first(line) || any_number(line);
}

// The indexing pass over [from, end): one walk over the bytes, 64 at a time, that finds the
// line ends, counts each line's values and sees its '#'. `#S`, `#F`, `#E` and `#O` lines build
// the structure; the other lines of a scan are counted as parse_scan reads them. Refuses NUL
// bytes.
class Indexer {
public:
    explicit Indexer(State& s) : s_(s) {}

    void run(std::uint64_t from, std::uint64_t end) {
        // A small file gets a small buffer; a file growing meanwhile only means more reads.
        const std::uint64_t expect = end > from ? end - from + 1 : 1;
        // The bytes after the text let the walk look 16 bytes ahead of any line start.
        std::size_t size = static_cast<std::size_t>(std::clamp<std::uint64_t>(expect, 4096, kPiece));
        std::vector<char> buf(size + kSlack);
        std::size_t carry = 0;
        std::uint64_t base = from;
        for (;;) {
            const std::uint64_t left = end - std::min(end, base + carry);
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - carry, left));
            ssize_t n = want ? ::pread(s_.fd, buf.data() + carry, want, static_cast<off_t>(base + carry)) : 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                s_.fail(std::string("cannot read: ") + std::strerror(errno));
            }
            const std::size_t avail = carry + static_cast<std::size_t>(n);
            const bool eof = n == 0;
            std::size_t region = avail;
            if (!eof) {
                const std::size_t cut = complete_lines(buf.data(), avail, false);
                if (!cut && (avail < size || size < kChunk)) {
                    carry = avail;
                    if (carry == size) {
                        size = std::min(size * 2, kChunk);
                        buf.resize(size + kSlack);
                    }
                    continue;
                }
                if (cut) region = cut;  // else a line longer than the buffer: walked in pieces
            }
            walk(buf.data(), region, base, eof);
            if (eof) {
                finish(base + region);
                return;
            }
            std::memmove(buf.data(), buf.data() + region, avail - region);
            base += region;
            carry = avail - region;
        }
    }

private:
    State& s_;
    bool in_scan_ = false;
    Tally tally_;  // of the scan being indexed
    // The walk's state where a region ends: the last byte was a separator, a CR (an LF right
    // after it ends no line), or inside a line that goes on in the next region.
    std::uint64_t sep_carry_ = 1;
    std::uint64_t cr_carry_ = 0;
    bool mid_line_ = false;
    char head_[2] = {0, 0};  // first characters of the last line that started

    static bool header_open(const BlockEntry& b) { return b.nscans == 0 && !b.closed; }

    // Walks b[0, r) (file offset `base`): every line ending in it, and a last line without
    // line end (the last line of the file when `eof`, else the start of a long line).
    void walk(const char* b, std::size_t r, std::uint64_t base, bool eof) {
        static const Variant best = best_variant();
        switch (index_variant == Variant::Best ? best : index_variant) {
#if defined(SPECFILE_X86)
            case Variant::Avx512: return walk_avx512(b, r, base, eof);
            case Variant::Avx2: return walk_popcnt(classify_blocks_avx2, b, r, base, eof);
            case Variant::Sse2: return walk_popcnt(classify_blocks_sse2, b, r, base, eof);
            case Variant::Baseline: return walk_lines(classify_blocks_sse2, b, r, base, eof);
#endif
            default: return walk_lines(classify_blocks_scalar, b, r, base, eof);
        }
    }

#if defined(SPECFILE_X86)
    // The same with the processor's bit count (most have it; the x86-64 baseline does not).
    [[gnu::target("popcnt")]] void walk_popcnt(bool (*masks)(const char*, std::size_t, Masks*), const char* b,
                                               std::size_t r, std::uint64_t base, bool eof) {
        walk_lines(masks, b, r, base, eof);
    }

    // And with AVX-512, whose compares give the masks directly.
    [[gnu::target(SPECFILE_AVX512)]] void walk_avx512(const char* b, std::size_t r, std::uint64_t base, bool eof) {
        walk_lines(classify_blocks_avx512, b, r, base, eof);
    }
#endif

    [[gnu::always_inline]] inline void walk_lines(bool (*masks)(const char*, std::size_t, Masks*), const char* b,
                                                  std::size_t r, std::uint64_t base, bool eof) {
        constexpr std::size_t kBlocks = 64;  // masks made at a time: 4 KiB of text
        Masks m[kBlocks];
        std::size_t start = 0, tokens = 0;
        bool hashed = false;
        std::uint64_t cr_carry = cr_carry_, sep_carry = sep_carry_;
        const std::uint64_t longest = s_.limits.line;
        bool counting = counting_data();
        // Data lines with the value count of the scan's last data line, counted here and
        // added to the tally before any other line is looked at.
        std::size_t same = same_values(), same_lines = 0;
        auto flush = [&] {
            if (same_lines) {
                tally_.runs[tally_.last].lines += same_lines;
                tally_.data_lines += same_lines;
                head_[0] = '0';  // a data line (see on_e)
                same_lines = 0;
            }
        };
        for (std::size_t at = 0; at < r;) {
            const std::size_t at0 = at;
            std::size_t blocks = std::min((r - at) / 64, kBlocks);
            bool nul;
            if (blocks) {
                nul = masks(b + at, blocks, m);
            } else {
                char pad[64];
                std::memset(pad, 'x', sizeof pad);
                std::memcpy(pad, b + at, r - at);
                nul = masks(pad, 1, m);
                blocks = 1;
            }
            if (nul) refuse_nul(b + at, std::min(blocks * 64, r - at), base + at);
            for (std::size_t j = 0; j < blocks; ++j, at += 64) {
                const std::size_t n = std::min<std::size_t>(64, r - at);
                const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
                const std::uint64_t cr = m[j].eol & ~m[j].lf;
                std::uint64_t eol = m[j].eol & ~(m[j].lf & ((cr << 1) | cr_carry)) & valid;
                std::uint64_t starts = ~m[j].sep & ((m[j].sep << 1) | sep_carry) & valid;  // tokens begin
                std::uint64_t hash = m[j].hash & valid;
                cr_carry = (cr >> (n - 1)) & 1;
                sep_carry = (m[j].sep >> (n - 1)) & 1;
                while (eol) {
                    const std::uint64_t upto = eol ^ (eol - 1);  // up to the line end
                    tokens += static_cast<std::size_t>(std::popcount(starts & upto));
                    hashed = hashed || (hash & upto);
                    const std::size_t e = at + static_cast<std::size_t>(std::countr_zero(eol));
                    // The common line: a complete data line of a scan with the value count of
                    // the line before, its first value a plain number, counted here; any other
                    // goes the general way.
                    const std::size_t s = start < e && b[start] == '\n' ? start + 1 : start;  // after a CRLF
                    if (counting && tokens == same && !hashed && e - s <= longest && (start > 0 || !mid_line_) &&
                        plain_first_masked(m, at0, b, s, e)) {
                        ++same_lines;
                    } else {
                        flush();
                        line(b, start, e, r, base, tokens, hashed, true, eof);
                        counting = counting_data();
                        same = same_values();
                    }
                    starts &= ~upto;
                    hash &= ~upto;
                    eol &= eol - 1;
                    tokens = 0;
                    hashed = false;
                    start = e + 1;
                }
                tokens += static_cast<std::size_t>(std::popcount(starts));
                hashed = hashed || hash;
            }
        }
        flush();
        cr_carry_ = cr_carry;
        sep_carry_ = sep_carry;
        if (start < r && b[start] == '\n') ++start;  // the LF of a CRLF that ends the region
        if (start < r) line(b, start, r, r, base, tokens, hashed, false, eof);
        mid_line_ = start < r && !eof;
    }

    // Refuses the file for the first NUL byte of p[0, n) (file offset `at`).
    [[noreturn]] void refuse_nul(const char* p, std::size_t n, std::uint64_t at) const {
        const auto* nul = static_cast<const char*>(std::memchr(p, '\0', n));
        s_.fail("binary data (a NUL byte) at line " + std::to_string(s_.line_at(at + static_cast<std::uint64_t>(nul - p))) +
                ", not a SPEC data file");
    }

    // The value count of the scan's last complete data line; none (0) before the first.
    std::size_t same_values() const { return tally_.runs.empty() ? 0 : tally_.runs[tally_.last].values; }

    // plain_first for the line b[s, e) from the masks m of the blocks from b[at0] on, when its
    // first token lies in one of them; else from the bytes (16 readable after s).
    [[gnu::always_inline]] static inline bool plain_first_masked(const Masks* m, std::size_t at0, const char* b,
                                                                 std::size_t s, std::size_t e) {
        if (s >= at0) {
            const Masks& q = m[(s - at0) / 64];
            const unsigned o = s % 64;  // at0 is a multiple of 64
            if (const std::uint64_t after = q.sep >> o) {
                const std::uint64_t token = (after & -after) - 1;  // the bits before the first separator
                const std::uint64_t digits = (q.digit >> o) & token, dots = (q.dot >> o) & token;
                const std::uint64_t minus = b[s] == '-';
                return digits && (digits | dots | minus) == token && (dots & (dots - 1)) == 0;
            }
        }
        return plain_first_fast(b + s, e - s);
    }

    bool counting_data() const { return in_scan_ && tally_.countable && !tally_.in_record; }

    // One line b[s, e) of the region b[0, r): its structure, then its count.
    void line(const char* b, std::size_t s, std::size_t e, std::size_t r, std::uint64_t base, std::size_t tokens,
              bool hashed, bool terminated, bool eof) {
        if (s < e && b[s] == '\n') ++s;  // the LF of a CRLF
        const bool whole = s > 0 || !mid_line_;
        if (whole) {
            if (s < e && b[s] == '#') structure(b, s, e, r, base);
            head_[0] = s < r ? b[s] : 0;
            head_[1] = s + 1 < r ? b[s + 1] : 0;
        }
        if (!in_scan_) return;
        if (!whole || (!terminated && !eof) || e - s > s_.limits.line) {
            tally_.countable = false;  // a line longer than the read piece, or over the limit
            return;
        }
        const std::string_view text(b + s, e - s);
        Tally& t = tally_;
        if (t.in_record) {
            t.in_record = continued_record(text);
        } else if (text.empty()) {
        } else if (text[0] == '#') {
            const bool known = t.layout.known();
            if (t.layout.read(text) && !known && t.layout.known()) {
                t.runs.clear();  // lines above the first `#L` or `#N` are not data
                t.open.reset();
            }
            t.layout.labels = {};
        } else if (text[0] == '@') {
            t.in_record = mca_start(text) && continued_record(text);
        } else if (tokens && !hashed && data_numbers(text)) {
            t.add(tokens, terminated);
        }
    }

    void structure(const char* b, std::size_t p, std::size_t e, std::size_t r, std::uint64_t base) {
        const char c1 = p + 1 < r ? b[p + 1] : 0;
        const char c2 = p + 2 < r ? b[p + 2] : 0;
        const std::uint64_t at = base + p;
        if (c1 == 'S' && blank_or_end(c2)) {
            const auto number = scan_number(std::string_view(b + p + 2, e - p - 2));
            if (number) start_scan(at, *number, std::string_view(b + p, e - p), e < r);
            else leave_out(at);
        } else if (c1 == 'F' && blank_or_end(c2)) {
            on_f(at);
        } else if (c1 == 'E' && blank_or_end(c2)) {
            on_e(at, head_);
        } else if (c1 == 'O' && c2 >= '0' && c2 <= '9' && in_scan_) {
            s_.scans.back().flags |= kOwnMotors;
        }
    }

    // Results: the scan being indexed ends at `at`, with its counts when they are known.
    void close_scan(std::uint64_t at) {
        if (!in_scan_) return;
        ScanEntry& e = s_.scans.back();
        e.end = at;
        if (tally_.countable && at - e.begin <= s_.limits.block) {
            const Shape shape = data_shape(tally_.layout, tally_.runs, tally_.open);
            constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
            if (shape.rows <= most && shape.columns <= most) {
                e.lines = static_cast<std::uint32_t>(shape.rows);
                e.columns = static_cast<std::uint32_t>(shape.columns);
                e.flags |= kCounted;
            }
        }
        tally_.reset();
        in_scan_ = false;
    }

    void new_block(std::uint64_t at, bool f, bool e) {
        close_scan(at);
        if (header_open(s_.blocks.back())) s_.blocks.back().header_end = at;
        s_.blocks.push_back({at, at, 0, f, e});
    }

    // `line`: the `#S` line, whole when `terminated`. A short command is kept in the index.
    void start_scan(std::uint64_t at, int number, std::string_view line, bool terminated) {
        close_scan(at);
        BlockEntry& blk = s_.blocks.back();
        if (header_open(blk)) blk.header_end = at;
        ++blk.nscans;
        const int order = order_of(number);
        ScanEntry e{at, at, number, order, static_cast<std::uint32_t>(s_.blocks.size() - 1), 0};
        const std::string_view command = command_of(line);
        if (terminated && line.size() <= s_.limits.line && command.size() <= kCommandBytes &&
            s_.commands.size() + command.size() <= std::numeric_limits<std::uint32_t>::max()) {
            e.flags |= kCommand;
            e.command_at = static_cast<std::uint32_t>(s_.commands.size());
            e.command_length = static_cast<std::uint8_t>(command.size());
            s_.commands.append(command.data(), command.size());
        }
        s_.scans.push_back(e);
        in_scan_ = true;
    }

    // The order of a new scan numbered `number`. Side effects: the first number that does not
    // rise above the last one fills State::counts from the scans before it; from then on it
    // counts every scan.
    int order_of(int number) {
        auto& counts = s_.counts;
        if (counts.empty()) {
            if (s_.scans.empty() || number > s_.scans.back().number) return 1;
            for (const ScanEntry& e : s_.scans) ++counts[e.number];
        }
        return ++counts[number];
    }

    // A `#S` line without a usable number: the scan above ends, the header above (if still
    // open) too, and its lines belong to nothing.
    void leave_out(std::uint64_t at) {
        close_scan(at);
        BlockEntry& blk = s_.blocks.back();
        if (header_open(blk)) {
            blk.header_end = at;
            blk.closed = true;
        }
        s_.bad_numbers.push_back(at);
    }

    void on_f(std::uint64_t at) {
        BlockEntry& blk = s_.blocks.back();
        if (!in_scan_ && header_open(blk) && !blk.has_f && !blk.has_e) blk.has_f = true;
        else new_block(at, true, false);
    }

    // `#E` opens a new header block after scan data (files reopened or a changed motor list
    // are written without `#F`), but an `#E` right under `#S`/`#D` is a line of that scan.
    void on_e(std::uint64_t at, const char head[2]) {
        BlockEntry& blk = s_.blocks.back();
        if (in_scan_) {
            if (head[0] == '#' && (head[1] == 'S' || head[1] == 'D')) return;
            new_block(at, false, true);
        } else if (header_open(blk) && !blk.has_e) {
            blk.has_e = true;
        } else {
            new_block(at, false, true);
        }
    }

    void finish(std::uint64_t total) {
        close_scan(total);
        if (header_open(s_.blocks.back())) s_.blocks.back().header_end = total;
        s_.size = total;
    }
};

timespec now_realtime() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

const char* variant_name(Variant v) {
    switch (v) {
        case Variant::Best: return "best";
        case Variant::Portable: return "portable";
        case Variant::Baseline: return "SSE2 without popcnt";
        case Variant::Sse2: return "SSE2";
        case Variant::Avx2: return "AVX2";
        case Variant::Avx512: return "AVX-512";
    }
    return "?";
}

bool variant_available(Variant v) {
    switch (v) {
        case Variant::Best:
        case Variant::Portable: return true;
#if defined(SPECFILE_X86)
        case Variant::Baseline: return true;
        case Variant::Sse2: return __builtin_cpu_supports("popcnt");
        case Variant::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
        case Variant::Avx512:
            return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("bmi2");
#endif
        default: return false;
    }
}

bool classify_blocks(Variant v, const char* p, std::size_t blocks, Masks* out) {
    switch (v == Variant::Best ? best_variant() : v) {
#if defined(SPECFILE_X86)
        case Variant::Avx512: return classify_blocks_avx512(p, blocks, out);
        case Variant::Avx2: return classify_blocks_avx2(p, blocks, out);
        case Variant::Baseline:
        case Variant::Sse2: return classify_blocks_sse2(p, blocks, out);
#endif
        default: return classify_blocks_scalar(p, blocks, out);
    }
}

IndexVariant::IndexVariant(Variant v) : previous_(index_variant) {
    if (!variant_available(v)) throw std::invalid_argument(std::string("this processor lacks ") + variant_name(v));
    index_variant = v;
}

IndexVariant::~IndexVariant() { index_variant = previous_; }

State::~State() {
    if (fd >= 0) ::close(fd);
}

void State::fail(const std::string& problem) const { throw error(name + ": " + problem); }

std::string State::read(std::uint64_t offset, std::uint64_t length) const {
    std::string out;
    read(offset, length, out);
    return out;
}

void State::read(std::uint64_t offset, std::uint64_t length, std::string& out) const {
    out.resize(length);
    std::uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(std::string("cannot read: ") + std::strerror(errno));
        }
        if (n == 0) fail("the file became shorter since it was read (changed on disk?)");
        done += static_cast<std::uint64_t>(n);
    }
}

std::vector<std::uint64_t> State::lines_at(const std::vector<std::uint64_t>& offsets) const {
    std::vector<std::uint64_t> out;
    out.reserve(offsets.size());
    if (offsets.empty()) return out;
    std::uint64_t line = 1, at = 0;
    bool after_cr = false;  // the byte before `at` was a CR (a following LF ends no line)
    const auto size = static_cast<std::size_t>(std::clamp<std::uint64_t>(offsets.back(), 1, 1 << 20));
    const std::unique_ptr<char[]> buf(new char[size]);
    for (std::uint64_t target : offsets) {
        while (at < target) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, target - at));
            const ssize_t n = ::pread(fd, buf.get(), want, static_cast<off_t>(at));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                at = target;  // shorter now: count what there was
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buf[static_cast<std::size_t>(i)];
                if (c == '\r' || (c == '\n' && !after_cr)) ++line;
                after_cr = c == '\r';
            }
            at += static_cast<std::uint64_t>(n);
        }
        out.push_back(line);
    }
    return out;
}

std::string State::read_block(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
    std::string text;
    read_block(offset, length, what, text);
    return text;
}

void State::read_block(std::uint64_t offset, std::uint64_t length, const std::string& what, std::string& text) const {
    if (length > limits.block)
        fail(what + " (line " + std::to_string(line_at(offset)) + ") is " + std::to_string(length) +
             " bytes long, more than the limit of " + std::to_string(limits.block) + " bytes");
    read(offset, length, text);
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        fail("binary data (a NUL byte) in " + what + " at line " + std::to_string(line_at(offset + nul)));
}

void State::index_from(std::uint64_t offset, std::uint64_t end) {
    if (blocks.empty()) blocks.push_back({0, 0, 0, false, false});
    Indexer(*this).run(offset, end);
}

void State::forget() {
    scans.clear();
    blocks.clear();
    counts.clear();
    bad_numbers.clear();
    commands.clear();
    size = 0;
    ++generation;
    drop_cache_from(0);
}

void State::full_index(const struct stat& st) {
    const timespec now = now_realtime();
    forget();
    index_from(0, static_cast<std::uint64_t>(st.st_size));
    scans.shrink_to_fit();
    commands.shrink_to_fit();
    take_stamp(st, now);
}

// Results: the stamp describes the file as just indexed. `st` was taken before reading,
// `now` right after it.
void State::take_stamp(const struct stat& st, const timespec& now) {
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    // File systems with whole-second times (nanoseconds all 0) move them in coarse steps;
    // the others with the kernel's clock tick. A write within that step after the stat would
    // leave mtime as it was.
    const long long step_ns = st.st_mtim.tv_nsec == 0 ? 2'000'000'000LL : 50'000'000LL;
    const long long age_ns = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000LL +
                             (now.tv_nsec - st.st_mtim.tv_nsec);
    stamp.racy = age_ns < step_ns;
    const std::uint64_t head = std::min<std::uint64_t>(size, kStampBytes);
    const std::uint64_t tail = std::min<std::uint64_t>(size, kStampBytes);
    stamp.head = read(0, head);
    stamp.tail = read(size - tail, tail);
}

bool State::same_contents() const {
    auto holds = [&](std::uint64_t offset, std::string_view bytes) {
        std::string got(bytes.size(), '\0');
        ssize_t n;
        do n = ::pread(fd, got.data(), got.size(), static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(got.size()) && got == bytes;
    };
    if (!holds(0, stamp.head) || !holds(size - stamp.tail.size(), stamp.tail)) return false;
    // Starts within the bytes compared above need no read (a `#S` line still being written
    // at the end of the file is compared only as far as it had been written).
    auto compared = [&](std::uint64_t at) { return at + 64 <= stamp.head.size() || at >= size - stamp.tail.size(); };
    // Every entry of a small index, an even sample and the last one of a large one.
    auto sample = [](std::size_t n, auto&& ok) {
        const std::size_t step = n > kProbes ? n / kProbes : 1;
        for (std::size_t i = 0; i < n; i = i + step < n || i == n - 1 ? i + step : n - 1)
            if (!ok(i)) return false;
        return true;
    };
    const bool blocks_hold = sample(blocks.size(), [&](std::size_t i) {
        const auto& b = blocks[i];
        return b.begin == 0 || compared(b.begin) || holds(b.begin, b.has_f ? "#F" : "#E");
    });
    return blocks_hold && sample(scans.size(), [&](std::size_t i) {
        const auto& e = scans[i];
        if (compared(e.begin)) return true;
        std::string got(static_cast<std::size_t>(std::min<std::uint64_t>(e.end - e.begin, 64)), '\0');
        ssize_t r;
        do r = ::pread(fd, got.data(), got.size(), static_cast<off_t>(e.begin));
        while (r < 0 && errno == EINTR);
        if (r < 2 || got[0] != '#' || got[1] != 'S') return false;
        got.resize(static_cast<std::size_t>(r));
        std::size_t eol = 2;
        while (eol < got.size() && !is_eol(got[eol])) ++eol;
        return scan_number(std::string_view(got.data() + 2, eol - 2)) == e.number;
    });
}

void State::drop_cache_from(std::size_t position) {
    std::lock_guard lock(mu);
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->first >= position) {
            cache_bytes -= it->second->bytes;
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
    blocks_cache.clear();
    motors_cache.reset();
}

std::string scan_key(const ScanEntry& e) { return std::to_string(e.number) + "." + std::to_string(e.order); }

std::shared_ptr<const Content> State::content(std::size_t position) {
    {
        std::lock_guard lock(mu);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->first == position) {
                cache.splice(cache.begin(), cache, it);
                return cache.front().second;
            }
    }
    const ScanEntry e = scans[position];
    const std::string what = "scan " + scan_key(e);
    // One buffer per thread for the scan's text: reading scan after scan reuses its pages
    // instead of zeroing fresh ones each time. A large one is let go afterwards.
    thread_local std::string text;
    struct Release {
        ~Release() {
            if (text.capacity() > kKeptBuffer) std::string().swap(text);
        }
    } release;
    read_block(e.begin, e.end - e.begin, what, text);
    // The index was taken earlier: a file rewritten in place since then holds other text here.
    std::size_t eol = 2;
    while (eol < text.size() && !is_eol(text[eol])) ++eol;
    if (text.size() < 2 || text[0] != '#' || text[1] != 'S' ||
        scan_number(std::string_view(text).substr(2, eol - 2)) != e.number)
        fail(what + ": no #S line where it was (changed on disk?)");
    std::shared_ptr<const Content> c;
    try {
        c = parse_scan(text, e.begin, e.end == size, limits.line);
    } catch (const LineTooLong& l) {
        fail(what + ": line " + std::to_string(line_at(e.begin) + l.line_no - 1) + " is longer than the limit of " +
             std::to_string(limits.line) + " bytes");
    }
    std::lock_guard lock(mu);
    cache.emplace_front(position, c);
    cache_bytes += c->bytes;
    while (cache.size() > 1 && (cache.size() > kCacheScans || cache_bytes > kCacheBytes)) {
        cache_bytes -= cache.back().second->bytes;
        cache.pop_back();
    }
    return c;
}

namespace {
// Calls `line` for each line of a file header block's text that starts with '#'.
template <class F>
void header_lines_of(const State& s, std::string_view text, std::uint64_t begin, F&& line) {
    std::size_t pos = 0, line_no = 0;
    std::string_view l;
    bool terminated;
    while (next_line(text, pos, l, terminated)) {
        ++line_no;
        if (l.size() > s.limits.line)
            s.fail("file header: line " + std::to_string(s.line_at(begin) + line_no - 1) +
                   " is longer than the limit of " + std::to_string(s.limits.line) + " bytes");
        if (!l.empty() && l[0] == '#') line(l);
    }
}
}  // namespace

std::shared_ptr<const BlockHeader> State::block_header(std::uint32_t block) {
    {
        std::lock_guard lock(mu);
        if (auto it = blocks_cache.find(block); it != blocks_cache.end()) return it->second;
    }
    const BlockEntry b = blocks[block];
    const std::string text = read_block(b.begin, b.header_end - b.begin, "file header");
    auto h = std::make_shared<BlockHeader>();
    header_lines_of(*this, text, b.begin, [&](std::string_view line) {
        h->lines.emplace_back(line);
        if (line.size() >= 3 && line[1] == 'O' && line[2] >= '0' && line[2] <= '9') {
            int num = 0;
            std::from_chars(line.data() + 2, line.data() + line.size(), num);
            h->motors.push_back({num, std::string(after_key(line))});
        }
    });
    std::lock_guard lock(mu);
    if (blocks_cache.size() > 256) blocks_cache.clear();
    blocks_cache[block] = h;
    return h;
}

namespace {

std::vector<std::string> all_motors(State& s) {
    {
        std::lock_guard lock(s.mu);
        if (s.motors_cache) return *s.motors_cache;
    }
    std::vector<std::string> out;
    // Union of the lists, keeping repeated names as often as one list repeats them.
    auto merge = [&](const std::vector<std::string>& names) {
        std::map<std::string, std::size_t> seen;
        for (const auto& n : names) {
            const std::size_t k = ++seen[n];
            if (static_cast<std::size_t>(std::count(out.begin(), out.end(), n)) < k) out.push_back(n);
        }
    };
    for (std::uint32_t b = 0; b < s.blocks.size(); ++b) merge(motor_names(s.block_header(b)->motors));
    for (std::size_t i = 0; i < s.scans.size(); ++i)
        if (s.scans[i].flags & kOwnMotors) merge(motor_names(s.content(i)->own_motors));
    auto shared = std::make_shared<const std::vector<std::string>>(out);
    std::lock_guard lock(s.mu);
    s.motors_cache = shared;
    return out;
}

}  // namespace
}  // namespace detail

using detail::Content;
using detail::State;

// ---------------------------------------------------------------- runs_text

std::string runs_text(std::span<const int> numbers) {
    std::string out;
    std::size_t i = 0;
    while (i < numbers.size()) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && static_cast<long long>(numbers[j + 1]) == static_cast<long long>(numbers[j]) + 1)
            ++j;
        if (!out.empty()) out += ',';
        out += std::to_string(numbers[i]);
        if (j > i) out += ':' + std::to_string(numbers[j]);
        i = j + 1;
    }
    return out;
}

// ---------------------------------------------------------------- Data

std::size_t Data::columns() const { return content_ ? content_->cols : 0; }
std::size_t Data::lines() const { return content_ ? content_->rows : 0; }

std::span<const double> Data::column(std::size_t col) const {
    if (col >= columns())
        throw error(origin_ + " has no column " + std::to_string(col) + " (it has " + std::to_string(columns()) + ")");
    return std::span<const double>(content_->values).subspan(col * content_->rows, content_->rows);
}

double Data::at(std::size_t line, std::size_t col) const {
    const auto c = column(col);
    if (line >= c.size())
        throw error(origin_ + " has no data line " + std::to_string(line) + " (it has " + std::to_string(c.size()) +
                    ", counted from 0)");
    return c[line];
}

const std::vector<std::string>& Data::labels() const {
    static const std::vector<std::string> none;
    return content_ ? content_->labels : none;
}

// ---------------------------------------------------------------- Scan

void Scan::check() const {
    if (!state_) throw error("invalid scan handle");
    if (generation_ != state_->generation || position_ >= state_->scans.size())
        state_->fail("scan handle no longer valid: the file was read again from the start");
}

std::shared_ptr<const Content> Scan::content() const {
    check();
    return state_->content(position_);
}

int Scan::number() const {
    check();
    return state_->scans[position_].number;
}

int Scan::order() const {
    check();
    return state_->scans[position_].order;
}

std::string Scan::key() const {
    check();
    return detail::scan_key(state_->scans[position_]);
}

namespace {
bool has_eol(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return detail::is_eol(c); });
}
}  // namespace

std::string Scan::command() const {
    check();
    const auto& e = state_->scans[position_];
    if (e.flags & detail::kCommand) return state_->command_text(e);
    const std::uint64_t len = std::min(e.end - e.begin, state_->limits.line + 2);
    std::uint64_t want = std::min<std::uint64_t>(len, 4096);
    std::string text;
    for (;;) {
        text = state_->read(e.begin, want);
        if (has_eol(text) || want == len) break;
        want = std::min<std::uint64_t>(len, want * 4);
    }
    if (text.size() < 2 || text[0] != '#' || text[1] != 'S')
        state_->fail("scan " + key() + ": no #S line where it was (changed on disk?)");
    if (!has_eol(text) && len < e.end - e.begin)
        state_->fail("scan " + key() + ": the #S line is longer than the limit of " +
                     std::to_string(state_->limits.line) + " bytes");
    return std::string(detail::command_of(text));
}

std::vector<std::string> Scan::alllabels() const { return content()->labels; }
std::optional<Scan::Counts> Scan::counts() const {
    check();
    const auto& e = state_->scans[position_];
    if (!(e.flags & detail::kCounted)) return std::nullopt;
    return Counts{e.lines, e.columns};
}

std::size_t Scan::columns() const {
    const auto c = counts();
    return c ? c->columns : content()->cols;
}

std::size_t Scan::lines() const {
    const auto c = counts();
    return c ? c->lines : content()->rows;
}

Data Scan::data() const {
    auto c = content();
    return Data(std::move(c), state_->name + ": scan " + key());
}

std::vector<double> Scan::column(std::size_t col) const {
    auto c = content();
    if (col >= c->cols)
        state_->fail("scan " + key() + " has no column " + std::to_string(col) + " (it has " + std::to_string(c->cols) +
                     ")");
    auto b = c->values.begin() + static_cast<std::ptrdiff_t>(col * c->rows);
    return std::vector<double>(b, b + static_cast<std::ptrdiff_t>(c->rows));
}

std::vector<double> Scan::dataline(std::size_t k) const {
    auto c = content();
    if (k < 1 || k > c->rows)
        state_->fail("scan " + key() + " has no data line " + std::to_string(k) + " (it has " + std::to_string(c->rows) +
                     ")");
    std::vector<double> out(c->cols);
    for (std::size_t col = 0; col < c->cols; ++col) out[col] = c->values[col * c->rows + (k - 1)];
    return out;
}

std::size_t Scan::nbmca() const { return content()->mca.size(); }

std::vector<double> Scan::mca(std::size_t k) const {
    auto c = content();
    if (k < 1 || k > c->mca.size())
        state_->fail("scan " + key() + " has no MCA spectrum " + std::to_string(k) + " (it has " +
                     std::to_string(c->mca.size()) + ")");
    const auto rec = c->mca[k - 1];
    std::string text = state_->read(rec.offset, rec.length);
    std::replace(text.begin(), text.end(), '\\', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::vector<double> out;
    auto tokens = detail::split_blanks(text);
    for (std::size_t i = 1; i < tokens.size(); ++i) {  // tokens[0] is "@A", "@A1" ...
        bool ok;
        out.push_back(detail::to_number(tokens[i], ok));
    }
    return out;
}

namespace {
std::vector<double> key_numbers(const std::vector<std::string>& header, std::string_view key) {
    std::vector<double> out;
    for (const auto& line : header) {
        std::string_view l(line);
        if (l.size() < key.size() || l.substr(0, key.size()) != key) continue;
        if (l.size() > key.size() && !detail::is_blank(l[key.size()])) continue;
        for (const auto& t : detail::split_blanks(detail::after_key(l))) {
            bool ok;
            double v = detail::to_number(t, ok);
            if (!ok) break;
            out.push_back(v);
        }
        break;
    }
    return out;
}
}  // namespace

std::optional<McaChannels> Scan::mcachann() const {
    auto v = key_numbers(content()->header, "#@CHANN");
    if (v.size() < 3) return std::nullopt;
    // Channel numbers outside what a long holds (or nan/inf) make the line unusable, not UB.
    constexpr double limit = 9.0e15;
    for (std::size_t i = 0; i < std::min<std::size_t>(v.size(), 4); ++i)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > limit) return std::nullopt;
    McaChannels ch;
    ch.count = static_cast<long>(v[0]);
    ch.first = static_cast<long>(v[1]);
    ch.last = static_cast<long>(v[2]);
    if (v.size() >= 4 && v[3] >= 1) ch.reduction = static_cast<long>(v[3]);
    return ch;
}

McaCalib Scan::mcacalib() const {
    auto v = key_numbers(content()->header, "#@CALIB");
    McaCalib cal;
    if (v.size() >= 2) {
        cal.a = v[0];
        cal.b = v[1];
        cal.c = v.size() >= 3 ? v[2] : 0.0;
    }
    return cal;
}

std::array<double, 3> Scan::hkl() const {
    auto v = key_numbers(content()->header, "#Q");
    if (v.size() < 3) state_->fail("scan " + key() + " has no H K L (#Q line)");
    return {v[0], v[1], v[2]};
}

std::vector<std::string> Scan::header(std::string_view key) const {
    return detail::filter_key(content()->header, key);
}

std::vector<std::string> Scan::fileheader(std::string_view key) const {
    check();
    return detail::filter_key(state_->block_header(state_->scans[position_].block)->lines, key);
}

void Scan::fileheader_lines(const std::function<void(std::string_view line)>& sink) const {
    check();
    const State& s = *state_;
    const auto b = s.blocks[s.scans[position_].block];
    const std::uint64_t length = b.header_end - b.begin;
    if (length > s.limits.block) s.read_block(b.begin, length, "file header");  // the error
    // Pieces end at a line end; a line longer than a piece grows it up to the line limit.
    constexpr std::uint64_t piece = 1 << 20;
    std::uint64_t at = b.begin;
    while (at < b.header_end) {
        std::uint64_t want = std::min(piece, b.header_end - at);
        std::string text;
        std::size_t cut = 0;
        for (;;) {
            text = s.read_block(at, want, "file header");
            cut = at + want == b.header_end ? text.size() : 0;
            for (std::size_t i = text.size(); !cut && i-- > 0;)
                if (detail::is_eol(text[i]) && (text[i] == '\n' || i + 1 < text.size())) cut = i + 1;
            if (cut || want > s.limits.line) break;
            want = std::min(want * 2, b.header_end - at);
        }
        if (!cut) cut = text.size();  // the limit check below refuses this line
        detail::header_lines_of(s, std::string_view(text).substr(0, cut), at, sink);
        at += cut;
    }
}

std::vector<std::string> Scan::allmotors() const {
    auto c = content();
    if (!c->own_motors.empty()) return detail::motor_names(c->own_motors);
    return detail::motor_names(state_->block_header(state_->scans[position_].block)->motors);
}

std::vector<double> Scan::allmotorpos() const {
    auto c = content();
    const auto& names =
        c->own_motors.empty() ? state_->block_header(state_->scans[position_].block)->motors : c->own_motors;
    auto pairs = detail::motor_positions(names, c->positions, nullptr);
    auto all = detail::all_motors(*state_);
    std::vector<double> out(all.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> used(all.size(), false);
    for (const auto& [name, value] : pairs)
        for (std::size_t i = 0; i < all.size(); ++i)
            if (!used[i] && all[i] == name) {
                used[i] = true;
                out[i] = value;
                break;
            }
    return out;
}

std::vector<std::string> Scan::warnings() const {
    auto c = content();
    std::vector<std::string> out = c->warnings;
    const auto& names =
        c->own_motors.empty() ? state_->block_header(state_->scans[position_].block)->motors : c->own_motors;
    std::vector<int> dropped;
    detail::motor_positions(names, c->positions, &dropped);
    for (int n : dropped)
        out.push_back("#P" + std::to_string(n) + " does not match the motors of #O" + std::to_string(n) +
                      "; its positions are left out");
    return out;
}

// ---------------------------------------------------------------- File

File::File(const std::filesystem::path& path, Limits limits) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.path = path;
    s.name = path.string();
    s.limits = limits;
    s.fd = ::open(s.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (s.fd < 0) s.fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(s.fd, &st) != 0) s.fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) s.fail("is a directory, not a SPEC data file");
    if (!S_ISREG(st.st_mode)) s.fail("not a regular file");
    if (st.st_size == 0) s.fail("empty file, not a SPEC data file");
    ::posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    s.full_index(st);
    if (s.scans.empty()) s.fail("not a SPEC data file: no scan (no line starting with #S and a scan number)");
}

File::~File() = default;
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;

const std::filesystem::path& File::path() const { return state_->path; }
std::size_t File::scanno() const { return state_->scans.size(); }

Scan File::operator[](std::size_t pos) const {
    if (pos >= state_->scans.size())
        state_->fail("no scan at position " + std::to_string(pos) + " (the file has " +
                     std::to_string(state_->scans.size()) + " scans)");
    return Scan(state_, pos, state_->generation);
}

Scan File::select(std::string_view key) const {
    const std::string_view k = detail::trim(key);
    const std::size_t dot = k.find('.');
    int number = 0, order = 0;
    auto parse = [](std::string_view t, int& v) {
        if (t.empty()) return false;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return ec == std::errc() && p == t.data() + t.size();
    };
    const bool ok = parse(k.substr(0, dot), number) &&
                    (dot == std::string_view::npos || (parse(k.substr(dot + 1), order) && order >= 1));
    if (!ok) state_->fail("bad scan key '" + std::string(key) + "' (expected a number or number.order)");
    const auto& scans = state_->scans;
    if (dot == std::string_view::npos) {
        for (std::size_t i = scans.size(); i-- > 0;)
            if (scans[i].number == number) return Scan(state_, i, state_->generation);
    } else {
        for (std::size_t i = 0; i < scans.size(); ++i)
            if (scans[i].number == number && scans[i].order == order) return Scan(state_, i, state_->generation);
    }
    state_->fail("no scan " + std::string(k));
}

std::vector<std::string> File::commands(std::size_t first, std::size_t last) const {
    const auto& scans = state_->scans;
    last = std::min(last, scans.size());
    std::vector<std::string> out;
    if (first >= last) return out;
    out.reserve(last - first);
    constexpr std::uint64_t piece = 1 << 20;
    std::string buf;
    std::uint64_t at = 0;  // file offset of buf[0]
    for (std::size_t i = first; i < last; ++i) {
        const auto& e = scans[i];
        if (e.flags & detail::kCommand) {
            out.push_back(state_->command_text(e));
            continue;
        }
        const std::uint64_t want = std::min<std::uint64_t>(e.end - e.begin, 4096);
        if (e.begin < at || e.begin + want > at + buf.size()) {
            at = e.begin;
            buf = state_->read(at, std::max(want, std::min<std::uint64_t>(piece, scans[last - 1].end - at)));
        }
        std::string_view text(buf.data() + (e.begin - at), want);
        if (text.size() < 2 || text[0] != '#' || text[1] != 'S')
            state_->fail("scan " + detail::scan_key(e) + ": no #S line where it was (changed on disk?)");
        if (!has_eol(text) && want < e.end - e.begin) {
            out.push_back((*this)[i].command());  // a #S line longer than 4 KiB
            continue;
        }
        out.emplace_back(detail::command_of(text));
    }
    return out;
}

std::string File::list() const {
    std::vector<int> numbers;
    numbers.reserve(state_->scans.size());
    for (const auto& e : state_->scans) numbers.push_back(e.number);
    return runs_text(numbers);
}

int File::update() {
    State& s = *state_;
    struct stat st {};
    if (::stat(s.name.c_str(), &st) != 0) s.fail(std::string("cannot read: ") + std::strerror(errno));
    // Any failure below leaves no index rather than one that may not fit the file.
    auto again = [&](const struct stat& now) {
        try {
            s.broken = true;
            s.full_index(now);
            s.broken = false;
        } catch (...) {
            s.forget();
            throw;
        }
        return 2;
    };
    if (st.st_dev != s.stamp.dev || st.st_ino != s.stamp.ino) {
        // Replaced by another file of the same name: start again with the new one.
        if (!S_ISREG(st.st_mode)) s.fail("no longer a regular file");
        int fd = ::open(s.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) s.fail(std::strerror(errno));
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            s.fail("no longer a regular file");
        }
        ::close(s.fd);
        s.fd = fd;
        return again(opened);
    }
    if (s.broken) return again(st);
    const auto now = static_cast<std::uint64_t>(st.st_size);
    const bool same_times = detail::same_time(st.st_mtim, s.stamp.mtime) && detail::same_time(st.st_ctim, s.stamp.ctime);
    if (now == s.size && same_times && !s.stamp.racy) return 0;
    if (now < s.size || !s.same_contents()) return again(st);
    if (now == s.size) {
        if (!same_times) return again(st);  // rewritten in place, or only touched
        // Racy but the same as far as can be seen; trust the stamp once it is old enough.
        s.take_stamp(st, detail::now_realtime());
        return 0;
    }
    // Grown: read again from the start of the last scan (it may have grown), or from the start
    // of a trailing header block that has no scan yet (or of the file when it has no scan).
    const timespec started = detail::now_realtime();
    std::uint64_t from;
    if (s.blocks.back().nscans == 0) {
        from = s.blocks.back().begin;
        s.blocks.pop_back();
    } else {
        const auto last = s.scans.back();
        from = last.begin;
        if (last.flags & detail::kCommand) s.commands.resize(last.command_at);
        if (!s.counts.empty()) --s.counts[last.number];
        --s.blocks[last.block].nscans;
        s.scans.pop_back();
    }
    std::erase_if(s.bad_numbers, [&](std::uint64_t at) { return at >= from; });
    s.drop_cache_from(s.scans.size());
    try {
        s.broken = true;
        s.index_from(from, now);
        s.take_stamp(st, started);
        s.broken = false;
    } catch (...) {
        s.forget();
        throw;
    }
    return 1;
}

std::vector<std::string> File::warnings() const {
    const State& s = *state_;
    const std::size_t shown = std::min(s.bad_numbers.size(), detail::kWarnings);
    const std::vector<std::uint64_t> at(s.bad_numbers.begin(), s.bad_numbers.begin() + static_cast<std::ptrdiff_t>(shown));
    const auto lines = s.lines_at(at);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < shown; ++i) {
        std::string text;
        try {
            text = s.read(at[i], std::min<std::uint64_t>(s.size - at[i], 40));
        } catch (const error&) {
        }
        std::size_t eol = 0;
        while (eol < text.size() && !detail::is_eol(text[eol])) ++eol;
        text.resize(eol);
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';  // no terminal controls
        out.push_back("line " + std::to_string(lines[i]) + ": \"" + text +
                      "\" has no plain scan number; its lines are left out");
    }
    if (s.bad_numbers.size() > shown)
        out.push_back(std::to_string(s.bad_numbers.size() - shown) +
                      " more #S lines without a plain scan number are left out");
    return out;
}

std::vector<std::string> File::allmotors() const { return detail::all_motors(*state_); }

std::size_t File::index_bytes() const {
    const State& s = *state_;
    return s.scans.capacity() * sizeof(detail::ScanEntry) + s.blocks.capacity() * sizeof(detail::BlockEntry) +
           s.bad_numbers.capacity() * sizeof(std::uint64_t) + s.commands.capacity() + s.stamp.head.capacity() + s.stamp.tail.capacity() +
           s.counts.size() * (sizeof(std::pair<int, int>) + 2 * sizeof(void*)) +
           s.counts.bucket_count() * sizeof(void*);
}

}  // namespace specfile
