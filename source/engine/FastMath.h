#pragma once

#include "engine/Path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define GJ_FAST_SSE2 1
#endif
#ifdef __AVX2__
#include <immintrin.h>
#endif

// Table-driven replacements for the transcendental functions of the voice. Each one reduces its
// argument exactly (or with one rounding) onto a table entry and a tiny remainder, and finishes with
// a short series whose truncation error is below 1e-17; what is left are a few roundings of double
// arithmetic, so every result lies within about 1e-15 of the library's, far below what a 32-bit
// output sample can show. The voice calls about ten of these per tick; the library versions,
// which serve any argument to the last bit, would cost several times as much.
namespace gj::fast
{
struct Tables
{
    double exp2[128]; // 2^(j / 128)
    double tanh[641]; // tanh (j / 32)
    double sin[320];  // sin (2 pi j / 256); entry j + 64 is the cosine of entry j

    // tanh on [(j - 1/2) / 8, (j + 1/2) / 8] as a polynomial of degree 7 in t = 8x - j, j = 0..152:
    // the Chebyshev interpolant, one cache line per piece. Piece 0 is odd.
    alignas (64) double tanhPieces[153][8];
};

extern const Tables tables;

inline namespace GJ_INLINE_CODE
{
// Round to the nearest whole number (ties to even) by the float shifter; |x| below 2^51.
inline double nearest (double x)
{
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52
    return (x + shifter) - shifter;
}

// 2^m as a double, for m in -1022..1023.
inline double powerOfTwo (int m)
{
    const auto bits = static_cast<std::uint64_t> (m + 1023) << 52;
    double result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// floor (x) for |x| below 2^62, without the library call.
inline double floor (double x)
{
    const auto whole = static_cast<double> (static_cast<std::int64_t> (x));
    return whole > x ? whole - 1.0 : whole;
}

// 2^x. Arguments are held to -1000..1000, far beyond anything the voice asks for.
inline double exp2 (double x)
{
    x = std::min (1000.0, std::max (-1000.0, x));
    const double k = nearest (x * 128.0);
    const auto ki = static_cast<int> (k);
    const double r = (x - k * 0.0078125) * 0.6931471805599453; // |r| <= ln 2 / 256
    const double r2 = r * r;
    const double p = r + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0)));
    const double t = tables.exp2[ki & 127];
    return powerOfTwo (ki >> 7) * (t + t * p);
}

// tanh (x) by the addition theorem: tanh (a + b) = (tanh a + tanh b) / (1 + tanh a tanh b), with a
// on the table's grid of 1/32 and |b| <= 1/64 left to a short odd series.
inline double tanh (double x)
{
    const double magnitude = std::min (20.0, std::abs (x)); // tanh (20) is 1 in double
    const double k = nearest (magnitude * 32.0);
    const double b = magnitude - k * 0.03125;
    const double b2 = b * b;
    const double tb = b + b * b2 * ((-1.0 / 3.0 + b2 * (2.0 / 15.0)) + (b2 * b2) * (-17.0 / 315.0));
    const double ta = tables.tanh[static_cast<int> (k)];
    return std::copysign ((ta + tb) / (1.0 + ta * tb), x);
}

// tanh (x) with the shortest chain of dependent operations: one table load and a polynomial of
// degree 7 evaluated by Estrin's scheme, no division. It serves the loop through the drive and the
// filter's saturator, where every cycle of latency counts twice per tick, and the output stage.
// Relative error below 1e-12 (6e-13 measured, largest just above 1/16, 2e-16 from 2.5 on); from 19
// on the result is the last piece's value at 19, within an ulp of 1. Always inlined: it sits on
// the loop's chain of latency, where a call would add to it.
[[gnu::always_inline]] inline double tanhShortChain (double x)
{
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: the sum's low bits hold the nearest j
    const double scaled = std::min (19.0, std::abs (x)) * 8.0;
    const double shifted = scaled + shifter;
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const double t = scaled - (shifted - shifter);
    const double* c = tables.tanhPieces[bits & 255u]; // at most 152, from the clamp at 19
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double p = ((c[0] + c[1] * t) + (c[2] + c[3] * t) * t2) + ((c[4] + c[5] * t) + (c[6] + c[7] * t) * t2) * t4;
    return std::copysign (p, x);
}

// sin and cos of 2 pi (j / 256) + theta, for |theta| <= pi / 256, from the table and a short series.
struct SinCos
{
    double sin, cos;
};

inline SinCos sinCosAt (int j, double theta)
{
    const double t2 = theta * theta;
    const double s = theta * (1.0 - t2 * (1.0 / 6.0 - t2 * (1.0 / 120.0)));
    const double cm1 = -t2 * (0.5 - t2 * (1.0 / 24.0 - t2 * (1.0 / 720.0)));
    const double sj = tables.sin[j];
    const double cj = tables.sin[j + 64];
    return { sj + (sj * cm1 + cj * s), cj + (cj * cm1 - sj * s) };
}

// sin (2 pi t) for a phase t in turns; the reduction to the table is exact.
inline double sinTurns (double t)
{
    const double scaled = t * 256.0;
    const double k = nearest (scaled);
    return sinCosAt (static_cast<int> (static_cast<std::int64_t> (k) & 255), (scaled - k) * 0.02454369260617026).sin;
}

// sin (x) for x in radians, |x| below 5 x 10^4, with a two-part reduction by 2 pi / 256.
inline double sin (double x)
{
    constexpr double stepHigh = 0.024543692605220713; // 2 pi / 256 in two parts, as above
    constexpr double stepLow = 9.495469541415925e-13;
    const double k = nearest (x * (256.0 / 6.283185307179586));
    return sinCosAt (static_cast<int> (static_cast<std::int64_t> (k) & 255), (x - k * stepHigh) - k * stepLow).sin;
}

// tan (2 pi t) for t in turns, 0 <= t < 0.25.
inline double tanTurns (double t)
{
    const double scaled = t * 256.0;
    const double k = nearest (scaled);
    const auto sc = sinCosAt (static_cast<int> (k), (scaled - k) * 0.02454369260617026);
    return sc.sin / sc.cos;
}

// Two independent arguments at once: the same operations as the functions above, lane by lane, so
// each result is bit for bit the one-argument function's. With SSE2 they run in the two halves of a
// register and only the table reads are done one at a time.
struct Two
{
    double first, second;
};

#ifdef GJ_FAST_SSE2
namespace lanes
{
inline __m128d load (Two x) { return _mm_set_pd (x.second, x.first); }
inline Two store (__m128d x) { return { _mm_cvtsd_f64 (x), _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x)) }; }
inline __m128d nearest (__m128d x)
{
    const __m128d shifter = _mm_set1_pd (6755399441055744.0);
    return _mm_sub_pd (_mm_add_pd (x, shifter), shifter);
}
// The two whole numbers held in k (each well inside the int range), as ints.
inline void whole (__m128d k, int& first, int& second)
{
    const __m128i i = _mm_cvttpd_epi32 (k);
    first = _mm_cvtsi128_si32 (i);
    second = _mm_cvtsi128_si32 (_mm_srli_si128 (i, 4));
}
inline __m128d pick (const double* table, int first, int second)
{
    return _mm_loadh_pd (_mm_load_sd (table + first), table + second);
}
inline __m128d constant (double x) { return _mm_set1_pd (x); }

// sin and cos of 2 pi (j / 256) + theta in each lane, as sinCosAt.
inline void sinCosAt (int j0, int j1, __m128d theta, __m128d& sine, __m128d& cosine)
{
    const __m128d t2 = _mm_mul_pd (theta, theta);
    const __m128d s = _mm_mul_pd (theta, _mm_sub_pd (constant (1.0), _mm_mul_pd (t2, _mm_sub_pd (constant (1.0 / 6.0), _mm_mul_pd (t2, constant (1.0 / 120.0))))));
    const __m128d inner = _mm_sub_pd (constant (0.5), _mm_mul_pd (t2, _mm_sub_pd (constant (1.0 / 24.0), _mm_mul_pd (t2, constant (1.0 / 720.0)))));
    const __m128d cm1 = _mm_mul_pd (_mm_xor_pd (t2, _mm_set1_pd (-0.0)), inner);
    const __m128d sj = pick (tables.sin, j0, j1);
    const __m128d cj = pick (tables.sin + 64, j0, j1);
    sine = _mm_add_pd (sj, _mm_add_pd (_mm_mul_pd (sj, cm1), _mm_mul_pd (cj, s)));
    cosine = _mm_add_pd (cj, _mm_sub_pd (_mm_mul_pd (cj, cm1), _mm_mul_pd (sj, s)));
}

inline void turnsToTable (__m128d t, int& j0, int& j1, __m128d& theta)
{
    const __m128d scaled = _mm_mul_pd (t, constant (256.0));
    const __m128d k = nearest (scaled);
    whole (k, j0, j1);
    j0 &= 255;
    j1 &= 255;
    theta = _mm_mul_pd (_mm_sub_pd (scaled, k), constant (0.02454369260617026));
}
} // namespace lanes

inline Two exp2 (Two arguments)
{
    const __m128d x = _mm_min_pd (lanes::constant (1000.0), _mm_max_pd (lanes::constant (-1000.0), lanes::load (arguments)));
    const __m128d k = lanes::nearest (_mm_mul_pd (x, lanes::constant (128.0)));
    int k0, k1;
    lanes::whole (k, k0, k1);
    const __m128d r = _mm_mul_pd (_mm_sub_pd (x, _mm_mul_pd (k, lanes::constant (0.0078125))), lanes::constant (0.6931471805599453));
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d low = _mm_add_pd (lanes::constant (0.5), _mm_mul_pd (r, lanes::constant (1.0 / 6.0)));
    const __m128d high = _mm_add_pd (lanes::constant (1.0 / 24.0), _mm_mul_pd (r, lanes::constant (1.0 / 120.0)));
    const __m128d p = _mm_add_pd (r, _mm_mul_pd (r2, _mm_add_pd (low, _mm_mul_pd (r2, high))));
    const __m128d t = lanes::pick (tables.exp2, k0 & 127, k1 & 127);
    const __m128d scale = _mm_set_pd (powerOfTwo (k1 >> 7), powerOfTwo (k0 >> 7));
    return lanes::store (_mm_mul_pd (scale, _mm_add_pd (t, _mm_mul_pd (t, p))));
}

inline Two sinTurns (Two t)
{
    int j0, j1;
    __m128d theta, sine, cosine;
    lanes::turnsToTable (lanes::load (t), j0, j1, theta);
    lanes::sinCosAt (j0, j1, theta, sine, cosine);
    return lanes::store (sine);
}

inline Two sin (Two arguments)
{
    const __m128d x = lanes::load (arguments);
    const __m128d k = lanes::nearest (_mm_mul_pd (x, lanes::constant (256.0 / 6.283185307179586)));
    int j0, j1;
    lanes::whole (k, j0, j1);
    const __m128d theta = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (k, lanes::constant (0.024543692605220713))),
                                      _mm_mul_pd (k, lanes::constant (9.495469541415925e-13)));
    __m128d sine, cosine;
    lanes::sinCosAt (j0 & 255, j1 & 255, theta, sine, cosine);
    return lanes::store (sine);
}

// Correctly rounded, as std::sqrt and 1.0 / x.
inline Two sqrt (Two x) { return lanes::store (_mm_sqrt_pd (lanes::load (x))); }
inline Two reciprocal (Two x) { return lanes::store (_mm_div_pd (lanes::constant (1.0), lanes::load (x))); }

inline Two tanhShortChain (Two arguments)
{
    const __m128d x = lanes::load (arguments);
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d scaled = _mm_mul_pd (_mm_min_pd (_mm_andnot_pd (sign, x), lanes::constant (19.0)), lanes::constant (8.0));
    const __m128d shifter = lanes::constant (6755399441055744.0);
    const __m128d shifted = _mm_add_pd (scaled, shifter);
    const __m128i bits = _mm_castpd_si128 (shifted);
    const double* c0 = tables.tanhPieces[_mm_cvtsi128_si32 (bits) & 255];
    const double* c1 = tables.tanhPieces[_mm_cvtsi128_si32 (_mm_srli_si128 (bits, 8)) & 255];
    const __m128d t = _mm_sub_pd (scaled, _mm_sub_pd (shifted, shifter));
    const auto c = [c0, c1] (int i) { return _mm_loadh_pd (_mm_load_sd (c0 + i), c1 + i); };
    const auto pair = [&c, t] (int i) { return _mm_add_pd (c (i), _mm_mul_pd (c (i + 1), t)); };
    const __m128d t2 = _mm_mul_pd (t, t);
    const __m128d t4 = _mm_mul_pd (t2, t2);
    const __m128d p = _mm_add_pd (_mm_add_pd (pair (0), _mm_mul_pd (pair (2), t2)),
                                  _mm_mul_pd (_mm_add_pd (pair (4), _mm_mul_pd (pair (6), t2)), t4));
    return lanes::store (_mm_or_pd (_mm_andnot_pd (sign, p), _mm_and_pd (sign, x)));
}

inline Two tanTurns (Two t)
{
    int j0, j1;
    __m128d theta, sine, cosine;
    lanes::turnsToTable (lanes::load (t), j0, j1, theta);
    lanes::sinCosAt (j0, j1, theta, sine, cosine);
    return lanes::store (_mm_div_pd (sine, cosine));
}
#else
// clang-format off
inline Two exp2 (Two x) { return { exp2 (x.first), exp2 (x.second) }; }
inline Two sinTurns (Two t) { return { sinTurns (t.first), sinTurns (t.second) }; }
inline Two sin (Two x) { return { sin (x.first), sin (x.second) }; }
inline Two tanTurns (Two t) { return { tanTurns (t.first), tanTurns (t.second) }; }
inline Two tanhShortChain (Two x) { return { tanhShortChain (x.first), tanhShortChain (x.second) }; }
inline Two sqrt (Two x) { return { std::sqrt (x.first), std::sqrt (x.second) }; }
inline Two reciprocal (Two x) { return { 1.0 / x.first, 1.0 / x.second }; }
// clang-format on
#endif

#ifdef __AVX2__
// Four independent arguments at once, in the four lanes of an AVX register: the same operations
// as the one-argument functions lane by lane (no fused multiply-adds), so each result is bit for
// bit theirs. The table reads are gathers.
#define GJ_FAST_FOUR 1
struct Four
{
    double lane[4];
};

namespace wideLanes
{
inline __m256d load (const Four& x) { return _mm256_loadu_pd (x.lane); }
inline Four store (__m256d x)
{
    Four result;
    _mm256_storeu_pd (result.lane, x);
    return result;
}
inline __m256d constant (double x) { return _mm256_set1_pd (x); }
inline __m256d nearest (__m256d x)
{
    const __m256d shifter = constant (6755399441055744.0);
    return _mm256_sub_pd (_mm256_add_pd (x, shifter), shifter);
}
inline __m256d pick (const double* table, __m128i index)
{
    const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    return _mm256_mask_i32gather_pd (_mm256_setzero_pd(), table, index, all, 8);
}

inline void sinCosAt (__m128i j, __m256d theta, __m256d& sine, __m256d& cosine)
{
    const __m256d t2 = _mm256_mul_pd (theta, theta);
    const __m256d s = _mm256_mul_pd (theta, _mm256_sub_pd (constant (1.0), _mm256_mul_pd (t2, _mm256_sub_pd (constant (1.0 / 6.0), _mm256_mul_pd (t2, constant (1.0 / 120.0))))));
    const __m256d inner = _mm256_sub_pd (constant (0.5), _mm256_mul_pd (t2, _mm256_sub_pd (constant (1.0 / 24.0), _mm256_mul_pd (t2, constant (1.0 / 720.0)))));
    const __m256d cm1 = _mm256_mul_pd (_mm256_xor_pd (t2, constant (-0.0)), inner);
    const __m256d sj = pick (tables.sin, j);
    const __m256d cj = pick (tables.sin + 64, j);
    sine = _mm256_add_pd (sj, _mm256_add_pd (_mm256_mul_pd (sj, cm1), _mm256_mul_pd (cj, s)));
    cosine = _mm256_add_pd (cj, _mm256_sub_pd (_mm256_mul_pd (cj, cm1), _mm256_mul_pd (sj, s)));
}

inline void turnsToTable (__m256d t, __m128i& j, __m256d& theta)
{
    const __m256d scaled = _mm256_mul_pd (t, constant (256.0));
    const __m256d k = nearest (scaled);
    j = _mm_and_si128 (_mm256_cvttpd_epi32 (k), _mm_set1_epi32 (255));
    theta = _mm256_mul_pd (_mm256_sub_pd (scaled, k), constant (0.02454369260617026));
}
} // namespace wideLanes

inline Four exp2 (const Four& arguments)
{
    using namespace wideLanes;
    const __m256d x = _mm256_min_pd (constant (1000.0), _mm256_max_pd (constant (-1000.0), load (arguments)));
    const __m256d k = nearest (_mm256_mul_pd (x, constant (128.0)));
    const __m128i ki = _mm256_cvttpd_epi32 (k);
    const __m256d r = _mm256_mul_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, constant (0.0078125))), constant (0.6931471805599453));
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d low = _mm256_add_pd (constant (0.5), _mm256_mul_pd (r, constant (1.0 / 6.0)));
    const __m256d high = _mm256_add_pd (constant (1.0 / 24.0), _mm256_mul_pd (r, constant (1.0 / 120.0)));
    const __m256d p = _mm256_add_pd (r, _mm256_mul_pd (r2, _mm256_add_pd (low, _mm256_mul_pd (r2, high))));
    const __m256d t = pick (tables.exp2, _mm_and_si128 (ki, _mm_set1_epi32 (127)));
    // 2^(k >> 7) built from its exponent bits, as powerOfTwo.
    const __m256i exponent = _mm256_add_epi64 (_mm256_cvtepi32_epi64 (_mm_srai_epi32 (ki, 7)), _mm256_set1_epi64x (1023));
    const __m256d scale = _mm256_castsi256_pd (_mm256_slli_epi64 (exponent, 52));
    return store (_mm256_mul_pd (scale, _mm256_add_pd (t, _mm256_mul_pd (t, p))));
}

inline Four sinTurns (const Four& t)
{
    __m128i j;
    __m256d theta, sine, cosine;
    wideLanes::turnsToTable (wideLanes::load (t), j, theta);
    wideLanes::sinCosAt (j, theta, sine, cosine);
    return wideLanes::store (sine);
}

inline Four sin (const Four& arguments)
{
    using namespace wideLanes;
    const __m256d x = load (arguments);
    const __m256d k = nearest (_mm256_mul_pd (x, constant (256.0 / 6.283185307179586)));
    const __m128i j = _mm_and_si128 (_mm256_cvttpd_epi32 (k), _mm_set1_epi32 (255));
    const __m256d theta = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, constant (0.024543692605220713))),
                                         _mm256_mul_pd (k, constant (9.495469541415925e-13)));
    __m256d sine, cosine;
    sinCosAt (j, theta, sine, cosine);
    return store (sine);
}

inline Four tanTurns (const Four& t)
{
    __m128i j;
    __m256d theta, sine, cosine;
    wideLanes::turnsToTable (wideLanes::load (t), j, theta);
    wideLanes::sinCosAt (j, theta, sine, cosine);
    return wideLanes::store (_mm256_div_pd (sine, cosine));
}

inline Four reciprocal (const Four& x) { return wideLanes::store (_mm256_div_pd (wideLanes::constant (1.0), wideLanes::load (x))); }

// Four of tanhShortChain side by side. Each lane's eight coefficients are one cache line: they are
// read as whole rows and turned into columns, which is quicker than eight gathers.
inline Four tanhShortChain (const Four& arguments)
{
    using namespace wideLanes;
    const __m256d x = load (arguments);
    const __m256d sign = constant (-0.0);
    const __m256d scaled = _mm256_mul_pd (_mm256_min_pd (_mm256_andnot_pd (sign, x), constant (19.0)), constant (8.0));
    const __m256d shifter = constant (6755399441055744.0);
    const __m256d shifted = _mm256_add_pd (scaled, shifter);
    const __m256i bits = _mm256_castpd_si256 (shifted);
    const __m128i low = _mm256_castsi256_si128 (bits);
    const __m128i high = _mm256_extracti128_si256 (bits, 1);
    const double* c0 = tables.tanhPieces[_mm_cvtsi128_si32 (low) & 255];
    const double* c1 = tables.tanhPieces[_mm_extract_epi32 (low, 2) & 255];
    const double* c2 = tables.tanhPieces[_mm_cvtsi128_si32 (high) & 255];
    const double* c3 = tables.tanhPieces[_mm_extract_epi32 (high, 2) & 255];
    const __m256d t = _mm256_sub_pd (scaled, _mm256_sub_pd (shifted, shifter));
    // Coefficients i and i + 1 of all four lanes, as two columns.
    // clang-format off
    const auto columns = [c0, c1, c2, c3] (int i, __m256d& first, __m256d& second)
    {
        const __m256d even = _mm256_loadu2_m128d (c2 + i, c0 + i); // c0[i], c0[i + 1], c2[i], c2[i + 1]
        const __m256d odd = _mm256_loadu2_m128d (c3 + i, c1 + i);
        first = _mm256_unpacklo_pd (even, odd);
        second = _mm256_unpackhi_pd (even, odd);
    };
    const auto pair = [&columns, t] (int i)
    {
        __m256d a, b;
        columns (i, a, b);
        return _mm256_add_pd (a, _mm256_mul_pd (b, t));
    };
    // clang-format on
    const __m256d t2 = _mm256_mul_pd (t, t);
    const __m256d t4 = _mm256_mul_pd (t2, t2);
    const __m256d p = _mm256_add_pd (_mm256_add_pd (pair (0), _mm256_mul_pd (pair (2), t2)),
                                     _mm256_mul_pd (_mm256_add_pd (pair (4), _mm256_mul_pd (pair (6), t2)), t4));
    return store (_mm256_or_pd (_mm256_andnot_pd (sign, p), _mm256_and_pd (sign, x)));
}
#endif
} // namespace GJ_INLINE_CODE
} // namespace gj::fast
