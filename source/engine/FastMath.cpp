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
    for (int j = 0; j <= 640; ++j)
        t.tanh[j] = std::tanh (j / 32.0);

    // One quarter from the library, the rest by symmetry, so that the zeros and the peaks are exact.
    double quarter[65];
    for (int j = 0; j <= 64; ++j)
        quarter[j] = std::sin (j * 0.02454369260617026);
    for (int j = 0; j < 320; ++j)
    {
        const int i = j % 256;
        t.sin[j] = i <= 64 ? quarter[i] : i <= 128 ? quarter[128 - i] : i <= 192 ? -quarter[i - 128] : -quarter[256 - i];
    }
    return t;
}
} // namespace

const Tables tables = makeTables();
} // namespace gj::fast
