#include "audio/samplefmt.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audiolib::samplefmt {

namespace {

// A float is NaN or infinite when its exponent bits are all set, that is when
// its magnitude bits are at least 0x7f800000; adding 0x00800000 then carries
// into the top bit.
constexpr std::uint32_t MagnitudeMask = 0x7fffffffu;
constexpr std::uint32_t Carry = 0x00800000u;

inline std::uint32_t nonFiniteBit(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return ((u & MagnitudeMask) + Carry) >> 31;
}

bool anyNonFinite(const float *s, std::size_t count)
{
    std::size_t i = 0;
    std::uint32_t any = 0;
#if defined(__SSE2__)
    // Four samples per step: this runs over every sample the meter reads.
    const __m128i mask = _mm_set1_epi32(int(MagnitudeMask));
    const __m128i carry = _mm_set1_epi32(int(Carry));
    __m128i acc = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        acc = _mm_or_si128(acc, _mm_add_epi32(_mm_and_si128(u, mask), carry));
    }
    any = std::uint32_t(_mm_movemask_ps(_mm_castsi128_ps(acc)));
#endif
    for (; i < count; ++i)
        any |= nonFiniteBit(s[i]);
    return any != 0;
}

// The magnitude bits of a finite float, 0 for NaN and infinity. For
// non-negative floats the bit patterns order like the values.
inline std::uint32_t finiteMagnitudeBits(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return nonFiniteBit(x) ? 0u : (u & MagnitudeMask);
}

} // namespace

float raisePeak(float peak, const float *samples, std::size_t count)
{
    std::size_t i = 0;
    std::uint32_t best = finiteMagnitudeBits(peak);
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(int(MagnitudeMask));
    const __m128i carry = _mm_set1_epi32(int(Carry));
    __m128 acc = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4) {
        const __m128i magnitude =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + i)), mask);
        // All ones where the sample is NaN or infinite.
        const __m128i nonFinite = _mm_srai_epi32(_mm_add_epi32(magnitude, carry), 31);
        acc = _mm_max_ps(acc, _mm_castsi128_ps(_mm_andnot_si128(nonFinite, magnitude)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc);
    for (const float lane : lanes)
        best = std::max(best, finiteMagnitudeBits(lane));
#endif
    for (; i < count; ++i)
        best = std::max(best, finiteMagnitudeBits(samples[i]));
    float result;
    std::memcpy(&result, &best, sizeof result);
    return result;
}

std::size_t zeroNonFinite(float *samples, std::size_t count)
{
    if (!anyNonFinite(samples, count))
        return 0;
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (nonFiniteBit(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

} // namespace audiolib::samplefmt
