// The EDC by carry-less multiplication, and `edc_of`, which takes it where
// the processor has it (x86 with PCLMULQDQ) and the bytes are many, and the
// tables' way (sector_codes.cpp) otherwise. The folding functions alone are
// built for PCLMULQDQ, so one program runs on every x86 processor (the
// 32-bit Windows build assumes no SSE2).
#include "sector_edc.h"

#include "sector_codes.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define EDC_X86 1
#include <immintrin.h>
#else
#define EDC_X86 0
#endif

namespace {

// Below this many bytes the tables are as quick, and the folding wants its
// four 16-byte chunks to start from.
constexpr size_t carry_less_least = 64;

#if EDC_X86
// The polynomial in normal form, x^32 left implied.
constexpr uint32_t edc_polynomial = 0x8001801Bu;

// x^m mod the polynomial, in normal form (bit i the coefficient of x^i).
constexpr uint32_t x_power_mod(unsigned m) {
    uint32_t r = 1;
    for (unsigned k = 0; k < m; k++)
        r = (r << 1) ^ ((r >> 31) != 0 ? edc_polynomial : 0u);
    return r;
}

constexpr uint32_t bits_reversed(uint32_t v) {
    uint32_t r = 0;
    for (int k = 0; k < 32; k++)
        r |= ((v >> k) & 1u) << (31 - k);
    return r;
}

// The bytes are taken reflected: bit i of a 64-bit lane is the coefficient of
// x^(63 - i), and the carry-less product of two such lanes lands one bit
// low, as if multiplied by x once more; so multiplying by x^m takes the
// reflected x^(m - 1) mod the polynomial, in the lane's top 32 bits.
constexpr uint64_t times_x_power(unsigned m) {
    return uint64_t{bits_reversed(x_power_mod(m - 1))} << 32;
}

// A 16-byte chunk moved `bits` further on: its low lane (the high-degree
// half, loaded little-endian) times x^(bits + 64), its high lane times
// x^bits.
struct Fold {
    uint64_t low, high;
};
constexpr Fold fold_over(unsigned bits) { return {times_x_power(bits + 64), times_x_power(bits)}; }
constexpr Fold over_512 = fold_over(512), over_384 = fold_over(384), over_256 = fold_over(256),
               over_128 = fold_over(128);

__attribute__((target("pclmul,sse2"))) inline __m128i constants_of(const Fold &f) {
    return _mm_set_epi64x(static_cast<long long>(f.high), static_cast<long long>(f.low));
}

__attribute__((target("pclmul,sse2"))) inline __m128i chunk_at(const uint8_t *bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// A 16-byte value of at most 128 bits congruent to `a` times the fold's
// power of x, to be added to the chunk that lies that far on.
__attribute__((target("pclmul,sse2"))) inline __m128i folded(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// Four chunks (64 bytes) a step in four lanes of work, each lane folded 512
// bits on into the next 64 bytes' chunk; then the four into the last, and
// the whole 16-byte chunks left one by one into it. What remains is 16 bytes
// congruent to all the bytes so far, whose EDC from 0 is theirs; the tables
// take those and the last few bytes. At least 64 bytes.
__attribute__((target("pclmul,sse2"))) uint32_t edc_folded(const uint8_t *bytes, size_t length, uint32_t crc) {
    __m128i a0 = _mm_xor_si128(chunk_at(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i a1 = chunk_at(bytes + 16);
    __m128i a2 = chunk_at(bytes + 32);
    __m128i a3 = chunk_at(bytes + 48);
    size_t i = 64;
    const __m128i by_512 = constants_of(over_512);
    for (; i + 64 <= length; i += 64) {
        a0 = _mm_xor_si128(folded(a0, by_512), chunk_at(bytes + i));
        a1 = _mm_xor_si128(folded(a1, by_512), chunk_at(bytes + i + 16));
        a2 = _mm_xor_si128(folded(a2, by_512), chunk_at(bytes + i + 32));
        a3 = _mm_xor_si128(folded(a3, by_512), chunk_at(bytes + i + 48));
    }
    const __m128i by_128 = constants_of(over_128);
    __m128i r = _mm_xor_si128(_mm_xor_si128(a3, folded(a2, by_128)),
                              _mm_xor_si128(folded(a1, constants_of(over_256)), folded(a0, constants_of(over_384))));
    for (; i + 16 <= length; i += 16)
        r = _mm_xor_si128(folded(r, by_128), chunk_at(bytes + i));
    uint8_t so_far[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(so_far), r);
    return edc_by_tables(bytes + i, length - i, edc_by_tables(so_far, sizeof so_far));
}
#endif

}  // namespace

bool edc_carry_less_runs() {
#if EDC_X86
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse2") != 0;
#else
    return false;
#endif
}

uint32_t edc_by_carry_less(const uint8_t *bytes, size_t length, uint32_t crc) {
#if EDC_X86
    if (length >= carry_less_least) return edc_folded(bytes, length, crc);
#endif
    return edc_by_tables(bytes, length, crc);
}

uint32_t edc_of(const uint8_t *bytes, size_t length, uint32_t crc) {
    static const bool carry_less = edc_carry_less_runs();
    return carry_less ? edc_by_carry_less(bytes, length, crc) : edc_by_tables(bytes, length, crc);
}
