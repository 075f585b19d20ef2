#pragma once

#include "engine/Lanes.h"

// Table-driven replacements for the transcendental functions of the voice, written once over the
// lane type: a plain double, or two or four side by side (Lanes.h), each lane with the same
// operations. Each one reduces its argument exactly (or with one rounding) onto a table entry and a
// tiny remainder, and finishes with a short series whose truncation error is below 1e-17; what is
// left are a few roundings of double arithmetic, so exp2, the sines and tan lie within about 1e-15
// of the library's results, and tanhShortChain, which trades accuracy for a short chain of
// latency, within 1e-12; all far below what a 32-bit output sample can show. The voice calls about
// ten of these per tick; the library versions, which serve any argument to the last bit, would
// cost several times as much.
namespace gj::fast
{
struct Tables
{
    double exp2[128]; // 2^(j / 128)
    double sin[320];  // sin (2 pi j / 256); entry j + 64 is the cosine of entry j

    // tanh on [(j - 1/2) / 8, (j + 1/2) / 8] as a polynomial of degree 7 in t = 8x - j, j = 0..152:
    // the Chebyshev interpolant, one cache line per piece. Piece 0 is odd.
    alignas (64) double tanhPieces[153][8];
};

extern const Tables tables;

inline namespace GJ_COPY_NAMESPACE
{
// Round to the nearest whole number (ties to even) by the float shifter; |x| below 2^51.
template <typename V>
inline V nearest (V x)
{
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52
    return (x + shifter) - shifter;
}

// floor (x) for |x| below 2^62, without the library call.
inline double floor (double x)
{
    const auto whole = static_cast<double> (static_cast<std::int64_t> (x));
    return whole > x ? whole - 1.0 : whole;
}

// 2^x. Arguments are held to -1000..1000, far beyond anything the voice asks for.
template <typename V>
inline V exp2 (V x)
{
    x = clamp (x, -1000.0, 1000.0);
    const V k = nearest (x * 128.0);
    const auto whole = truncated (k);
    const V r = (x - k * 0.0078125) * 0.6931471805599453; // |r| <= ln 2 / 256
    const V r2 = r * r;
    const V p = r + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0)));
    const V t = pick<V> (tables.exp2, whole & 127);
    return powerOfTwo<V> (whole >> 7) * (t + t * p);
}

// sin and cos of 2 pi (j / 256) + theta, for |theta| <= pi / 256, from the table and a short series.
template <typename V>
struct SinCos
{
    V sin, cos;
};

template <typename V>
inline SinCos<V> sinCosAt (IntsOf<V> j, V theta)
{
    const V t2 = theta * theta;
    const V s = theta * (1.0 - t2 * (1.0 / 6.0 - t2 * (1.0 / 120.0)));
    const V cm1 = -t2 * (0.5 - t2 * (1.0 / 24.0 - t2 * (1.0 / 720.0)));
    const V sj = pick<V> (tables.sin, j);
    const V cj = pick<V> (tables.sin + 64, j);
    return { sj + (sj * cm1 + cj * s), cj + (cj * cm1 - sj * s) };
}

// sin and cos of 2 pi t for a phase t in turns; the reduction to the table is exact.
template <typename V>
inline SinCos<V> sinCosTurns (V t)
{
    const V scaled = t * 256.0;
    const V k = nearest (scaled);
    return sinCosAt<V> (truncated (k) & 255, (scaled - k) * 0.02454369260617026);
}

template <typename V>
inline V sinTurns (V t)
{
    return sinCosTurns (t).sin;
}

// tan (2 pi t) for t in turns, 0 <= t < 0.25.
template <typename V>
inline V tanTurns (V t)
{
    const auto sc = sinCosTurns (t);
    return sc.sin / sc.cos;
}

// sin (x) for x in radians, |x| below 5 x 10^4, with a two-part reduction by 2 pi / 256.
template <typename V>
inline V sin (V x)
{
    constexpr double stepHigh = 0.024543692605220713; // 2 pi / 256 in two parts
    constexpr double stepLow = 9.495469541415925e-13;
    const V k = nearest (x * (256.0 / 6.283185307179586));
    return sinCosAt<V> (truncated (k) & 255, (x - k * stepHigh) - k * stepLow).sin;
}

// x * 8 + c, rounded once where the processor has fused multiply-adds: the same result as the
// product and the sum apart, since x * 8 is exact, and one operation shorter in a chain.
template <typename V>
inline V timesEightPlus (V x, double c)
{
#if defined(__FMA__)
    if constexpr (kOneLane<V>)
        return __builtin_fma (x, 8.0, c);
    else if constexpr (kLanesOf<V> == 4)
        return reinterpret_cast<V> (_mm256_fmadd_pd (reinterpret_cast<__m256d> (x), _mm256_set1_pd (8.0), _mm256_set1_pd (c)));
    else if constexpr (kLanesOf<V> == 2)
        return reinterpret_cast<V> (_mm_fmadd_pd (reinterpret_cast<__m128d> (x), _mm_set1_pd (8.0), _mm_set1_pd (c)));
    else
#endif
        return x * 8.0 + c;
}

// tanh (x) with the shortest chain of dependent operations: one table load and a polynomial of
// degree 7 evaluated by Estrin's scheme, no division. It serves the loop through the drive and the
// filter's saturator, where every cycle of latency counts twice per tick, and the output stage.
// Relative error below 1e-12 (6e-13 measured, largest just above 1/16, 2e-16 from 2.5 on); from 19
// on the result is the last piece's value at 19, within an ulp of 1. Always inlined: it sits on
// the loop's chain of latency, where a call would add to it.
template <typename V>
[[gnu::always_inline]] inline V tanhShortChain (V x)
{
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: the sum's low bits hold the nearest j
    const V held = min (splat<V> (19.0), abs (x));
    const V scaled = held * 8.0;
    const V shifted = timesEightPlus (held, shifter);
    const auto bits = bitsOf (shifted);
    const double* rows[kLanesOf<V>];
    for (int lane = 0; lane < kLanesOf<V>; ++lane)
    {
        if constexpr (kOneLane<V>)
            rows[lane] = tables.tanhPieces[bits & 255]; // at most 152, from the clamp at 19
        else
            rows[lane] = tables.tanhPieces[bits[lane] & 255];
    }
    const V t = scaled - (shifted - shifter);
    // clang-format off
    const auto pair = [&rows, t] (int i)
    {
        V a, b;
        columns (rows, i, a, b);
        return a + b * t;
    };
    // clang-format on
    const V t2 = t * t;
    const V t4 = t2 * t2;
    const V p = (pair (0) + pair (2) * t2) + (pair (4) + pair (6) * t2) * t4;
    return copySign (p, x);
}
} // namespace GJ_COPY_NAMESPACE
} // namespace gj::fast
