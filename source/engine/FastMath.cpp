#include "engine/FastMath.h"

#include <cmath>

namespace gj::fast
{
namespace
{
Tables makeTables()
{
    Tables t {};
    for (int j = 0; j < 128; ++j)
        t.exp2[j] = std::exp2 (j / 128.0);

    // One quarter from the library, the rest by symmetry, so that the zeros and the peaks are exact.
    double quarter[65];
    for (int j = 0; j <= 64; ++j)
        quarter[j] = std::sin (j * 0.02454369260617026);
    for (int j = 0; j < 320; ++j)
    {
        const int i = j % 256;
        // clang-format off
        t.sin[j] = i <= 64 ? quarter[i] : i <= 128 ? quarter[128 - i] : i <= 192 ? -quarter[i - 128] : -quarter[256 - i];
        // clang-format on
    }

    // Each tanh piece: values at the 8 Chebyshev nodes of t in [-1/2, 1/2], the interpolant's
    // Chebyshev coefficients, then its monomial coefficients, all in long double.
    for (int j = 0; j < 153; ++j)
    {
        constexpr int n = 8;
        const long double pi = 3.141592653589793238462643383279502884L;
        long double values[n];
        for (int i = 0; i < n; ++i)
        {
            const long double u = std::cos (pi * (i + 0.5L) / n);
            values[i] = std::tanh ((j + 0.5L * u) / 8.0L);
        }

        // Monomial coefficients in u = 2t of T_0 .. T_7, by T_{k+1} = 2u T_k - T_{k-1}.
        long double chebyshev[n][n] {};
        chebyshev[0][0] = 1.0L;
        chebyshev[1][1] = 1.0L;
        for (int k = 1; k + 1 < n; ++k)
            for (int m = 0; m < n; ++m)
                chebyshev[k + 1][m] = (m > 0 ? 2.0L * chebyshev[k][m - 1] : 0.0L) - chebyshev[k - 1][m];

        long double inU[n] {};
        for (int k = 0; k < n; ++k)
        {
            long double a = 0.0L;
            for (int i = 0; i < n; ++i)
                a += values[i] * std::cos (pi * k * (i + 0.5L) / n);
            a *= (k == 0 ? 1.0L : 2.0L) / n;
            for (int m = 0; m < n; ++m)
                inU[m] += a * chebyshev[k][m];
        }

        long double scale = 1.0L;
        for (int m = 0; m < n; ++m, scale *= 2.0L)
            t.tanhPieces[j][m] = j == 0 && m % 2 == 0 ? 0.0 : static_cast<double> (inU[m] * scale);
    }
    return t;
}
} // namespace

const Tables tables = makeTables();
} // namespace gj::fast
