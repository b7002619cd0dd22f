#include "audio/fusedfilterpair.h"

// The fused loops are written with x86 SSE2/AVX/AVX-512VL intrinsics and
// GCC/Clang attributes; the wider sets are used only where the processor has
// them, and every set gives the same numbers. Elsewhere select() offers no
// kernel and the meter runs the filter sections one after the other, which
// gives the same numbers.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define BRIVASTO_FUSED_X86 1
#include <immintrin.h>
#endif

#ifdef BRIVASTO_FUSED_X86

namespace {

// One section for two channels, one per lane. The difference equation keeps
// the operation order of IIRFilter::step, so lane results are bit-identical.
struct PairSection
{
    __m128d b0, b1, b2, a1, a2, gain;
    __m128d x1, x2, y1, y2;

    PairSection() = default;
    PairSection(const IIRFilter &f, unsigned c)
        : b0(_mm_set1_pd(f.b0))
        , b1(_mm_set1_pd(f.b1))
        , b2(_mm_set1_pd(f.b2))
        , a1(_mm_set1_pd(f.a1))
        , a2(_mm_set1_pd(f.a2))
        , gain(_mm_set1_pd(f.passbandGain))
        , x1(_mm_loadu_pd(&f.x1[c]))
        , x2(_mm_loadu_pd(&f.x2[c]))
        , y1(_mm_loadu_pd(&f.y1[c]))
        , y2(_mm_loadu_pd(&f.y2[c]))
    {
    }

    void store(IIRFilter &f, unsigned c) const
    {
        _mm_storeu_pd(&f.x1[c], x1);
        _mm_storeu_pd(&f.x2[c], x2);
        _mm_storeu_pd(&f.y1[c], y1);
        _mm_storeu_pd(&f.y2[c], y2);
    }

    // Filters two samples and narrows the outputs to float (lanes 0 and 1).
    __m128 step(__m128d x)
    {
        const __m128d y = _mm_sub_pd(
            _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1)), _mm_mul_pd(b2, x2)),
                       _mm_mul_pd(a2, y2)),
            _mm_mul_pd(a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return _mm_cvtpd_ps(_mm_mul_pd(y, gain));
    }
};

// The same for a single channel (the odd one of an odd count).
struct LaneSection
{
    const IIRFilter &f;
    double x1, x2, y1, y2;

    LaneSection(const IIRFilter &f, unsigned c)
        : f(f)
        , x1(f.x1[c])
        , x2(f.x2[c])
        , y1(f.y1[c])
        , y2(f.y2[c])
    {
    }

    void store(IIRFilter &t, unsigned c) const
    {
        t.x1[c] = x1, t.x2[c] = x2, t.y1[c] = y1, t.y2[c] = y2;
    }

    float step(double x) { return float(f.step(x, x1, x2, y1, y2) * f.passbandGain); }
};

inline __m128d loadTwo(const float *p)
{
    // two floats into the low half; __m128i loads may alias any data
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}

template <unsigned C>
void run(const float *in, std::size_t frames, IIRFilter &first, IIRFilter &second, double *energy,
         double *raw)
{
    constexpr unsigned Pairs = C / 2;
    constexpr bool Odd = C % 2 != 0;
    constexpr unsigned Last = C - 1;

    // Arrays of one element at least, so C == 1 compiles; the pair loops do
    // not run then.
    PairSection f[Pairs ? Pairs : 1];
    PairSection g[Pairs ? Pairs : 1];
    __m128d e[Pairs ? Pairs : 1], r[Pairs ? Pairs : 1];
#pragma GCC unroll 4
    for (unsigned p = 0; p < Pairs; ++p) {
        f[p] = PairSection(first, 2 * p);
        g[p] = PairSection(second, 2 * p);
        e[p] = _mm_setzero_pd();
        r[p] = _mm_setzero_pd();
    }
    LaneSection lf(first, Odd ? Last : 0), lg(second, Odd ? Last : 0);
    double le = 0.0, lr = 0.0;

    for (std::size_t n = 0; n < frames; ++n, in += C) {
#pragma GCC unroll 4
        for (unsigned p = 0; p < Pairs; ++p) {
            const __m128d x = loadTwo(in + 2 * p);
            r[p] = _mm_add_pd(r[p], _mm_mul_pd(x, x));
            const __m128 s = f[p].step(x);
            const __m128 t = g[p].step(_mm_cvtps_pd(s));
            e[p] = _mm_add_pd(e[p], _mm_cvtps_pd(_mm_mul_ps(t, t)));
        }
        if constexpr (Odd) {
            const double x = double(in[Last]);
            lr += x * x;
            const float t = lg.step(double(lf.step(x)));
            le += double(t * t);
        }
    }

#pragma GCC unroll 4
    for (unsigned p = 0; p < Pairs; ++p) {
        f[p].store(first, 2 * p);
        g[p].store(second, 2 * p);
        double pe[2], pr[2];
        _mm_storeu_pd(pe, e[p]);
        _mm_storeu_pd(pr, r[p]);
        energy[2 * p] += pe[0];
        energy[2 * p + 1] += pe[1];
        raw[2 * p] += pr[0];
        raw[2 * p + 1] += pr[1];
    }
    if constexpr (Odd) {
        lf.store(first, Last);
        lg.store(second, Last);
        energy[Last] += le;
        raw[Last] += lr;
    }
}

// The stereo loop twice from one source: for AVX, and for AVX-512VL, whose
// sixteen further registers keep every coefficient, state and pending output
// out of memory. Both run the same operations in the same order.
#define BRIVASTO_STEREO_TARGET __attribute__((target("avx")))
namespace avx {
#include "audio/fusedstereo.inc"
} // namespace avx
#undef BRIVASTO_STEREO_TARGET
#define BRIVASTO_STEREO_TARGET __attribute__((target("avx512f,avx512vl")))
namespace avx512 {
#include "audio/fusedstereo.inc"
} // namespace avx512
#undef BRIVASTO_STEREO_TARGET

} // namespace

namespace FusedFilterPair {

Kernel select(unsigned channels, const IIRFilter &first, const IIRFilter &second, Isa widest)
{
    const bool unitGain = first.passbandGain == 1.0 && second.passbandGain == 1.0;
    switch (channels) {
    case 1: return run<1>;
    case 2:
        // y * 1.0 is y, so the common unit gain has a loop without the product
        if (widest >= Isa::Avx512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
            return unitGain ? avx512::runStereo<true> : avx512::runStereo<false>;
        if (widest >= Isa::Avx && __builtin_cpu_supports("avx"))
            return unitGain ? avx::runStereo<true> : avx::runStereo<false>;
        return run<2>;
    case 3: return run<3>;
    case 4: return run<4>;
    case 5: return run<5>;
    case 6: return run<6>;
    case 7: return run<7>;
    case 8: return run<8>;
    default: return nullptr;
    }
}

} // namespace FusedFilterPair

#else // !BRIVASTO_FUSED_X86

namespace FusedFilterPair {

Kernel select(unsigned, const IIRFilter &, const IIRFilter &, Isa)
{
    return nullptr;
}

} // namespace FusedFilterPair

#endif
