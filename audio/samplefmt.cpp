#include "samplefmt.h"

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

} // namespace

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
