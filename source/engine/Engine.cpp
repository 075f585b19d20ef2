#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <cmath>

namespace gj
{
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
    for (size_t i = 0; i < smooth.size(); ++i)
        smooth[i] = (target[i] - smooth[i]) * k + smooth[i];

    for (int j = 14; j >= 2; --j)
        history[j] = history[j - 2];
    history[1] = tick();
    history[0] = tick();

    const double dry = halfBand (history);

    // Ping-pong echo taps, read before this sample's write. WIDTH spreads the two delays apart.
    const double width = smooth[kWidth];
    const double delay = sampleRate * (0.035 + 0.91 * static_cast<double> (smooth[kEchoTime]));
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
    const double dryL = std::sqrt (1.0 - width * pan) * dry;
    const double dryR = std::sqrt (1.0 + width * pan) * dry;

    // Crossed write: each side is fed from the other's tap, saturated so the line stays bounded.
    const double feedback = 0.94 * static_cast<double> (smooth[kEchoFb]);
    auto& frame = echo[static_cast<size_t> (echoPos)];
    frame.left = static_cast<float> (fast::tanh (dryL + feedback * tapR));
    frame.right = static_cast<float> (fast::tanh (dryR + feedback * tapL));

    const float mix = smooth[kEchoMix];
    const double level = smooth[kLevel];
    const double dryShare = 1.0 - 0.5 * static_cast<double> (mix);
    const double outL = fast::tanh ((dryShare * dryL + static_cast<double> (mix * tapL)) * 1.45 * level);
    const double outR = fast::tanh ((dryShare * dryR + static_cast<double> (mix * tapR)) * 1.45 * level);

    echoPos = echoPos + 1 == frames ? 0 : echoPos + 1;
    return { static_cast<float> (0.92 * outL), static_cast<float> (0.92 * outR) };
}
} // namespace gj
