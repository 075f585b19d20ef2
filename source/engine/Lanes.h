#pragma once

#include "engine/Copy.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gj
{
inline namespace GJ_COPY_NAMESPACE
{
// Doubles side by side in a vector register, two, four or eight: each operation acts on every lane alone
// as on a plain double, so code written over the lane type gives in each lane, bit for bit, what
// the same code gives for one double, and `double` itself is the case of one lane. The helpers
// below are written once for all three; where a lane count has an instruction of its own for the
// same result, they pick it.
template <int N>
struct LaneTypes
{
    typedef double Doubles __attribute__ ((vector_size (8 * N)));
    typedef float Floats __attribute__ ((vector_size (4 * N)));
    typedef int Ints __attribute__ ((vector_size (4 * N)));
    typedef std::int64_t Bits __attribute__ ((vector_size (8 * N))); // a double's bit pattern
};

// clang-format off
template <> struct LaneTypes<1> { using Doubles = double; using Floats = float; using Ints = int; using Bits = std::int64_t; };
// clang-format on

using Lanes2 = LaneTypes<2>::Doubles;
using Lanes4 = LaneTypes<4>::Doubles;
using Lanes8 = LaneTypes<8>::Doubles;
using Floats4 = LaneTypes<4>::Floats;
using Ints4 = LaneTypes<4>::Ints;

template <typename V>
constexpr int kLanesOf = static_cast<int> (sizeof (V) / sizeof (double));

template <typename V>
using FloatsOf = typename LaneTypes<kLanesOf<V>>::Floats;
template <typename V>
using IntsOf = typename LaneTypes<kLanesOf<V>>::Ints;
template <typename V>
using BitsOf = typename LaneTypes<kLanesOf<V>>::Bits;

template <typename V>
constexpr bool kOneLane = kLanesOf<V> == 1;

// x in every lane.
template <typename V, typename Element = double>
inline V splat (Element x)
{
    return x - V {}; // x - 0 is x, the sign of a zero included
}

template <typename V, typename Element>
inline V load (const Element* p)
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V, typename Element>
inline void store (Element* p, V v)
{
    std::memcpy (p, &v, sizeof v);
}

// Lane j of v set to x.
template <typename V, typename Element>
inline void setLane (V& v, int j, Element x)
{
    if constexpr (std::is_arithmetic_v<V>)
        v = x;
    else
        v[j] = x;
}

// Each lane converted to another type of as many lanes, as static_cast converts one value.
template <typename To, typename From>
inline To converted (From x)
{
    if constexpr (std::is_arithmetic_v<From>)
        return static_cast<To> (x);
#if defined(__AVX__)
    // Four floats or ints to four doubles in one instruction, where the compiler would split the
    // widening into halves.
    else if constexpr (std::is_same_v<To, Lanes4> && std::is_same_v<From, LaneTypes<4>::Floats>)
        return reinterpret_cast<To> (_mm256_cvtps_pd (reinterpret_cast<__m128> (x)));
    else if constexpr (std::is_same_v<To, Lanes4> && std::is_same_v<From, LaneTypes<4>::Ints>)
        return reinterpret_cast<To> (_mm256_cvtepi32_pd (reinterpret_cast<__m128i> (x)));
#endif
    else
        return __builtin_convertvector(x, To);
}

// x where it is the larger (or the smaller) of the two, else the other, NaN cases included: the
// processor's own maximum and minimum.
template <bool Larger, typename V>
inline V winner (V x, V other)
{
    if constexpr (kOneLane<V>)
        return (Larger ? other < x : x < other) ? x : other;
#if defined(__AVX512F__)
    else if constexpr (kLanesOf<V> == 8)
    {
        const auto a = reinterpret_cast<__m512d> (x), b = reinterpret_cast<__m512d> (other);
        return reinterpret_cast<V> (Larger ? _mm512_max_pd (a, b) : _mm512_min_pd (a, b));
    }
#endif
#if defined(__AVX__)
    else if constexpr (kLanesOf<V> == 4)
    {
        const auto a = reinterpret_cast<__m256d> (x), b = reinterpret_cast<__m256d> (other);
        return reinterpret_cast<V> (Larger ? _mm256_max_pd (a, b) : _mm256_min_pd (a, b));
    }
#endif
#if defined(__SSE2__)
    else if constexpr (kLanesOf<V> == 2)
        return reinterpret_cast<V> (Larger ? _mm_max_pd (reinterpret_cast<__m128d> (x), reinterpret_cast<__m128d> (other))
                                           : _mm_min_pd (reinterpret_cast<__m128d> (x), reinterpret_cast<__m128d> (other)));
#endif
    else
        return (Larger ? other < x : x < other) ? x : other;
}

// std::max (low, x) and std::min (high, x), lane by lane.
template <typename V>
inline V max (V low, V x)
{
    return winner<true> (x, low);
}

template <typename V>
inline V min (V high, V x)
{
    return winner<false> (x, high);
}

template <typename V>
inline V clamp (V x, double low, double high)
{
    return min (splat<V> (high), max (splat<V> (low), x));
}

// A value's bits, and back.
template <typename V>
inline BitsOf<V> bitsOf (V x)
{
    return __builtin_bit_cast(BitsOf<V>, x);
}

constexpr std::int64_t kSignBit = std::int64_t { 1 } << 63;

template <typename V>
inline V abs (V x)
{
    if constexpr (kOneLane<V>)
        return __builtin_fabs (x);
    else
        return __builtin_bit_cast(V, bitsOf (x) & ~kSignBit);
}

template <typename V>
inline V copySign (V magnitude, V sign)
{
    if constexpr (kOneLane<V>)
        return __builtin_copysign (magnitude, sign);
    else
        return __builtin_bit_cast(V, (bitsOf (magnitude) & ~kSignBit) | (bitsOf (sign) & kSignBit));
}

// Whether a comparison holds in any lane, or in all.
template <typename Mask>
inline bool any (Mask m)
{
    if constexpr (std::is_same_v<Mask, bool>)
        return m;
#if defined(__AVX512F__)
    else if constexpr (sizeof (Mask) == 64)
        return _mm512_test_epi64_mask (reinterpret_cast<__m512i> (m), reinterpret_cast<__m512i> (m)) != 0;
#endif
#if defined(__AVX__)
    else if constexpr (sizeof (Mask) == 32)
        return _mm256_movemask_pd (reinterpret_cast<__m256d> (m)) != 0;
#endif
#if defined(__SSE2__)
    else if constexpr (sizeof (Mask) == 16)
        return _mm_movemask_pd (reinterpret_cast<__m128d> (m)) != 0;
#endif
    else
    {
        bool found = false;
        for (int i = 0; i < static_cast<int> (sizeof (Mask) / sizeof (m[0])); ++i)
            found = found || m[i] != 0;
        return found;
    }
}

template <typename Mask>
inline bool all (Mask m)
{
    return ! any (m == 0);
}

// Bit j set where lane j of a comparison of four floats or ints holds.
inline unsigned laneBits (Ints4 m)
{
#if defined(__SSE2__)
    return static_cast<unsigned> (_mm_movemask_ps (reinterpret_cast<__m128> (m)));
#else
    unsigned bits = 0;
    for (int j = 0; j < 4; ++j)
        bits |= static_cast<unsigned> (m[j] != 0) << j;
    return bits;
#endif
}

// The lanes, truncated toward zero, as ints; and 2^m for whole m in -1022..1023.
template <typename V>
inline IntsOf<V> truncated (V x)
{
    return converted<IntsOf<V>> (x);
}

template <typename V>
inline V powerOfTwo (IntsOf<V> m)
{
    return __builtin_bit_cast(V, (converted<BitsOf<V>> (m) + 1023) << 52);
}

// table[index] in each lane, of doubles or of floats.
template <typename V, typename Element>
inline auto pick (const Element* table, IntsOf<V> index)
{
    using Picked = std::conditional_t<std::is_same_v<Element, double>, V, FloatsOf<V>>;
    if constexpr (kOneLane<V>)
        return table[index];
#if defined(__AVX512F__)
    else if constexpr (kLanesOf<V> == 8 && std::is_same_v<Element, double>)
        return reinterpret_cast<Picked> (_mm512_i32gather_pd (reinterpret_cast<__m256i> (index), table, 8));
#endif
#if defined(__AVX2__)
    else if constexpr (kLanesOf<V> == 4 && std::is_same_v<Element, double>)
        return reinterpret_cast<Picked> (_mm256_mask_i32gather_pd (_mm256_setzero_pd(), table, reinterpret_cast<__m128i> (index),
                                                                   _mm256_castsi256_pd (_mm256_set1_epi64x (-1)), 8));
    else if constexpr (kLanesOf<V> == 4)
        return reinterpret_cast<Picked> (_mm_i32gather_ps (table, reinterpret_cast<__m128i> (index), 4));
#endif
    else
    {
        Picked v;
        for (int i = 0; i < kLanesOf<V>; ++i)
            v[i] = table[index[i]];
        return v;
    }
}

// Correctly rounded square roots.
template <typename V>
inline V sqrt (V x)
{
    if constexpr (kOneLane<V>)
        return __builtin_sqrt (x);
#if defined(__AVX__)
    else if constexpr (kLanesOf<V> == 4)
        return reinterpret_cast<V> (_mm256_sqrt_pd (reinterpret_cast<__m256d> (x)));
#endif
#if defined(__SSE2__)
    else if constexpr (kLanesOf<V> == 2)
        return reinterpret_cast<V> (_mm_sqrt_pd (reinterpret_cast<__m128d> (x)));
#endif
    else
    {
        for (int i = 0; i < kLanesOf<V>; ++i)
            x[i] = __builtin_sqrt (x[i]);
        return x;
    }
}

// Each lane's own element i and i + 1 of the rows given, one row a lane, as two columns.
template <typename V>
inline void columns (const double* const* rows, int i, V& first, V& second)
{
    if constexpr (kOneLane<V>)
    {
        first = rows[0][i];
        second = rows[0][i + 1];
    }
#if defined(__AVX__)
    else if constexpr (kLanesOf<V> == 4)
    {
        // The rows are read two elements at a time and interleaved, quicker than one at a time.
        const __m256d even = _mm256_loadu2_m128d (rows[2] + i, rows[0] + i);
        const __m256d odd = _mm256_loadu2_m128d (rows[3] + i, rows[1] + i);
        first = reinterpret_cast<V> (_mm256_unpacklo_pd (even, odd));
        second = reinterpret_cast<V> (_mm256_unpackhi_pd (even, odd));
    }
#endif
    else
    {
        for (int lane = 0; lane < kLanesOf<V>; ++lane)
        {
            first[lane] = rows[lane][i];
            second[lane] = rows[lane][i + 1];
        }
    }
}
} // namespace GJ_COPY_NAMESPACE
} // namespace gj
