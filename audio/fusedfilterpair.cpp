#include "fusedfilterpair.h"

// The fused loops are written with x86 SSE2/AVX intrinsics and GCC/Clang
// attributes. Elsewhere select() offers no kernel and the meter runs the
// filter sections one after the other, which gives the same numbers.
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
                       _mm_mul_pd(a1, y1)),
            _mm_mul_pd(a2, y2));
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

// Stereo with AVX: the two sections run side by side in one four-lane
// register, the first section on frame n (lanes 0 and 1) and the second on
// frame n - Lag (lanes 2 and 3), fed with the first section's float output
// of that frame. Each step is one pass through the difference equation for
// four independent recursions, and the lag keeps the second section's input
// from waiting on the step just before. The first Lag frames of a run go
// through the first section alone and the last Lag through the second alone,
// so a run leaves both filters at its end. Lane arithmetic is that of
// PairSection, so the result is the same bit for bit.
constexpr std::size_t Lag = 4;

__attribute__((target("avx"))) inline __m256d both(__m128d lo, __m128d hi)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

template <bool UnitGain>
__attribute__((target("avx"))) void runStereoAvx(const float *in, std::size_t frames, IIRFilter &first,
                                                 IIRFilter &second, double *energy, double *raw)
{
    if (frames < Lag) {
        run<2>(in, frames, first, second, energy, raw);
        return;
    }
    PairSection f(first, 0), g(second, 0);
    __m128d r = _mm_setzero_pd(), e = _mm_setzero_pd();

    // The first section's outputs still waiting for the second, oldest first.
    __m128 q0, q1, q2, q3;
    {
        __m128 *q[Lag] = {&q0, &q1, &q2, &q3};
        for (std::size_t n = 0; n < Lag; ++n) {
            const __m128d x = loadTwo(in + 2 * n);
            r = _mm_add_pd(r, _mm_mul_pd(x, x));
            *q[n] = f.step(x);
        }
    }

    const __m256d b0 = both(f.b0, g.b0), b1 = both(f.b1, g.b1), b2 = both(f.b2, g.b2);
    const __m256d a1 = both(f.a1, g.a1), a2 = both(f.a2, g.a2), gain = both(f.gain, g.gain);
    __m256d x1 = both(f.x1, g.x1), x2 = both(f.x2, g.x2), y1 = both(f.y1, g.y1), y2 = both(f.y2, g.y2);

    for (std::size_t n = Lag; n < frames; ++n) {
        const __m128 pairIn = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 2 * n)));
        const __m256d xx = _mm256_cvtps_pd(_mm_movelh_ps(pairIn, q0));
        const __m128d xr = _mm256_castpd256_pd128(xx);
        r = _mm_add_pd(r, _mm_mul_pd(xr, xr));
        const __m256d y = _mm256_sub_pd(
            _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0, xx), _mm256_mul_pd(b1, x1)),
                                        _mm256_mul_pd(b2, x2)),
                          _mm256_mul_pd(a1, y1)),
            _mm256_mul_pd(a2, y2));
        x2 = x1;
        x1 = xx;
        y2 = y1;
        y1 = y;
        // y * 1.0 is y, so the common unit gain costs nothing
        const __m128 out = _mm256_cvtpd_ps(UnitGain ? y : _mm256_mul_pd(y, gain));
        const __m128 t = _mm_movehl_ps(out, out);
        e = _mm_add_pd(e, _mm_cvtps_pd(_mm_mul_ps(t, t)));
        q0 = q1, q1 = q2, q2 = q3, q3 = out;
    }

    f.x1 = _mm256_castpd256_pd128(x1), f.x2 = _mm256_castpd256_pd128(x2);
    f.y1 = _mm256_castpd256_pd128(y1), f.y2 = _mm256_castpd256_pd128(y2);
    g.x1 = _mm256_extractf128_pd(x1, 1), g.x2 = _mm256_extractf128_pd(x2, 1);
    g.y1 = _mm256_extractf128_pd(y1, 1), g.y2 = _mm256_extractf128_pd(y2, 1);

    // The last Lag frames through the second section.
    for (const __m128 s : {q0, q1, q2, q3}) {
        const __m128 t = g.step(_mm_cvtps_pd(s));
        e = _mm_add_pd(e, _mm_cvtps_pd(_mm_mul_ps(t, t)));
    }

    f.store(first, 0);
    g.store(second, 0);
    double pe[2], pr[2];
    _mm_storeu_pd(pe, e);
    _mm_storeu_pd(pr, r);
    energy[0] += pe[0], energy[1] += pe[1];
    raw[0] += pr[0], raw[1] += pr[1];
}

} // namespace

namespace FusedFilterPair {

Kernel select(unsigned channels, const IIRFilter &first, const IIRFilter &second, bool allowAvx)
{
    switch (channels) {
    case 1: return run<1>;
    case 2:
        if (!allowAvx || !__builtin_cpu_supports("avx"))
            return run<2>;
        if (first.passbandGain == 1.0 && second.passbandGain == 1.0)
            return runStereoAvx<true>;
        return runStereoAvx<false>;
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

Kernel select(unsigned, const IIRFilter &, const IIRFilter &, bool)
{
    return nullptr;
}

} // namespace FusedFilterPair

#endif
