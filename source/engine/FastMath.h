#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
    double exp2[128];   // 2^(j / 128)
    double tanh[641];   // tanh (j / 32)
    double sin[320];    // sin (2 pi j / 256); entry j + 64 is the cosine of entry j
};

extern const Tables tables;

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
} // namespace gj::fast
