#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <cmath>
#include <cstring>

namespace gj
{
namespace
{
// Bit patterns, so that 0 and -0 (and two NaNs) count as different.
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

std::uint64_t bitsOf (double x)
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
} // namespace

void Engine::reset()
{
    // Every member back to its initial value; the echo line is released, not just cleared.
    *this = Engine {};
}

void Engine::prepare (double hostRate, const Block& values)
{
    reset();

    // An absurd rate (not a number, zero, negative, or beyond any audio interface) leaves the
    // engine without an echo line, so it renders silence instead of indexing an empty line or
    // allocating gigabytes.
    if (hostRate >= kMinSampleRate && hostRate <= kMaxSampleRate)
    {
        sampleRate = hostRate;
        const auto frames = static_cast<int> (2.0 * sampleRate);
        if (frames != 0)
            echo.assign (static_cast<size_t> (frames), Stereo {});
    }

    smooth = values;
    target = values;
}

Stereo Engine::render()
{
    const auto frames = static_cast<int> (echo.size());
    if (frames == 0)
        return {};

    // 8 ms one-pole glide of every parameter toward its block value. Below 125 Hz the factor
    // would exceed 1 and the glide would overshoot without bound, so it is held at 1 there.
    auto k = static_cast<float> (1.0 / (sampleRate * 0.008));
    if (k > 1.0f)
        k = 1.0f;
    std::uint32_t changed = 0;
    for (size_t i = 0; i < smooth.size(); ++i)
    {
        smooth[i] = (target[i] - smooth[i]) * k + smooth[i];
        changed |= bitsOf (smooth[i]) ^ bitsOf (constantsSmooth[i]);
    }

    for (int j = 14; j >= 2; --j)
        history[j] = history[j - 2];
    if (changed != 0 || ! constantsValid || gate != constantsGate || bitsOf (sampleRate) != bitsOf (constantsRate)
        || bitsOf (tempo) != bitsOf (constantsTempo) || bitsOf (velocity) != bitsOf (constantsVelocity)
        || bitsOf (modWheel) != bitsOf (constantsModWheel))
    {
        constants = sampleConstants();
        constantsSmooth = smooth;
        constantsRate = sampleRate;
        constantsTempo = tempo;
        constantsVelocity = velocity;
        constantsModWheel = modWheel;
        constantsGate = gate;
        constantsValid = true;
    }
    const auto ticks = tickTwice (constants);
    history[1] = ticks.first;
    history[0] = ticks.second;

    const double dry = halfBand (history);

    // Ping-pong echo taps, read before this sample's write. WIDTH spreads the two delays apart.
    const double width = smooth[kWidth];
    const double delay = sampleRate * echoSeconds (smooth[kEchoTime]);
    const double base = static_cast<double> (echoPos + frames);

    // Read positions lie in (0, 2N): one conditional subtraction wraps them, no division needed.
    const auto wrap = [frames] (int i) { return static_cast<size_t> (i >= frames ? i - frames : i); };
    const auto tapAt = [this, &wrap] (double position, bool left)
    {
        const auto i = static_cast<int> (position);
        const auto f = static_cast<float> (position - i);
        const auto& a = echo[wrap (i)];
        const auto& b = echo[wrap (i + 1)];
        return left ? (1.0f - f) * a.left + f * b.left
                    : (1.0f - f) * a.right + f * b.right;
    };
    const float tapL = tapAt (base - delay * (1.0 - 0.19 * width), true);
    const float tapR = tapAt (base - delay * (1.0 + 0.19 * width), false);

    // Constant-power pan whose reach WIDTH scales.
    const auto spread = fast::sqrt (fast::Two { 1.0 - width * pan, 1.0 + width * pan });
    const double dryL = spread.first * dry;
    const double dryR = spread.second * dry;

    // Crossed write: each side is fed from the other's tap, saturated so the line stays bounded.
    // The two sides' saturators run side by side.
    const double feedback = 0.94 * static_cast<double> (smooth[kEchoFb]);
    const auto written = fast::tanhShortChain (fast::Two { dryL + feedback * tapR, dryR + feedback * tapL });
    auto& frame = echo[static_cast<size_t> (echoPos)];
    frame.left = static_cast<float> (written.first);
    frame.right = static_cast<float> (written.second);

    const float mix = smooth[kEchoMix];
    const double level = smooth[kLevel];
    const double dryShare = 1.0 - 0.5 * static_cast<double> (mix);
    const auto out = fast::tanhShortChain (fast::Two { (dryShare * dryL + static_cast<double> (mix * tapL)) * 1.45 * level,
                                                       (dryShare * dryR + static_cast<double> (mix * tapR)) * 1.45 * level });

    echoPos = echoPos + 1 == frames ? 0 : echoPos + 1;
    return { static_cast<float> (0.92 * out.first), static_cast<float> (0.92 * out.second) };
}
} // namespace gj
