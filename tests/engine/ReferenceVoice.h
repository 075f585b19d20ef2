/*
 * Steps one synthesiser voice at twice the host rate and folds the result down to stereo. For each
 * output sample, tick runs twice and its two mono results go to frame, older first. Nearly all
 * state lives in the EngineState passed by reference, so values left by one call feed the next;
 * the echo line is passed separately, must not be empty, and must contain the index echoPos.
 */
#pragma once

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The voice's tick written straight from its formulas with the standard library's functions, in
// the stated order and precision, and without any of the engine's shortcuts. It advances the same
// members the engine's own tick does, so the two can run side by side from one starting state.
namespace reference
{
inline double clamp (double x, double low, double high) { return std::min (high, std::max (low, x)); }

// A 32-bit xorshift scaled by 2^-31 into about -1 to 1. A zero state would stay zero and return -1
// forever, so the seed must be nonzero.
inline double draw (gj::EngineState& e)
{
    std::uint32_t u = e.randomState;
    u ^= u << 13;
    u ^= u >> 17;
    u ^= u << 5;
    e.randomState = u;
    return static_cast<double> (u) * 4.656612873077393e-10 - 1.0;
}

// Correction that rounds off a jump at the phase wrap: -1 at t = 0, rising to 0 at t = d, and
// nearing +1 just below t = 1. It needs d above 0, which the callers' clamps ensure.
inline double blep (double t, double d)
{
    if (t < d)
        return -std::pow (t / d - 1.0, 2.0);
    if (t > 1.0 - d)
        return std::pow ((t - 1.0) / d + 1.0, 2.0);
    return 0.0;
}

// Shape s runs from sine at 0 through saw at 0.5 to pulse at 1. Both branches give the pure saw at
// 0.5, so sweeping s has no step there.
inline double wave (double t, double d, double s, double w)
{
    const double pi2 = 2.0 * 3.141592653589793;
    const double saw = (2.0 * t - 1.0) - blep (t, d);
    if (s < 0.5)
        return (1.0 - 2.0 * s) * std::sin (pi2 * t) + 2.0 * s * saw;
    const double p = t < w ? 1.0 : -1.0;
    const double shifted = (t - w) - std::floor (t - w);
    // The raw pulse averages 2w - 1, so the last two terms centre it on zero for any width. The
    // shifted phase puts the second correction on the falling edge at t = w.
    const double pulse = p + blep (t, d) - blep (shifted, d) - 2.0 * w + 1.0;
    return (2.0 - 2.0 * s) * saw + (2.0 * s - 1.0) * pulse;
}

inline double tick (gj::EngineState& e)
{
    const auto p = [&e] (int i) { return static_cast<double> (e.smooth[static_cast<size_t> (i)]); };
    const double sr = e.sampleRate;
    // Implicit one-pole step with tau in seconds: it never overshoots, and tau = 0 would land on
    // the goal at once.
    const auto step = [sr] (double level, double goal, double tau) { return level + (goal - level) / (tau * 2.0 * sr + 1.0); };
    const double pi2 = 2.0 * 3.141592653589793;

    e.note = e.note + (e.targetNote - e.note) / ((0.32 * p (gj::kGlide) * p (gj::kGlide) + 0.00003) * 2.0 * sr + 1.0);

    // Attack aims at 1.01 because an approach to 1.0 itself would never quite arrive to end the
    // stage. Its square is taken before widening to double, unlike the others, which affects the
    // last bits.
    if (e.gate && e.attack)
        e.env = step (e.env, 1.01, static_cast<double> (e.smooth[gj::kAttack] * e.smooth[gj::kAttack]) + 0.0007);
    else if (e.gate)
        e.env = step (e.env, p (gj::kSustain), 1.6 * p (gj::kDecay) * p (gj::kDecay) + 0.006);
    else
        e.env = step (e.env, 0.0, 2.6 * p (gj::kRelease) * p (gj::kRelease) + 0.006);
    if (e.env >= 1.0)
        e.attack = false;

    e.modEnv = e.modEnv - e.modEnv / ((1.8 * p (gj::kEnvTime) * p (gj::kEnvTime) + 0.005) * 2.0 * sr + 1.0);

    e.phaseLfoA = e.phaseLfoA + 0.025 * static_cast<double> (std::pow (2.0f, 10.0f * e.smooth[gj::kLfoA])) / (2.0 * sr);
    e.phaseLfoA = e.phaseLfoA - std::floor (e.phaseLfoA);

    // Rounding gives whole exponents from -4 to 4. A setting of 0.5 gives 0, one cycle per beat,
    // or 2 Hz at tempo 120.
    const float n = std::round (8.0f * e.smooth[gj::kLfoB]) - 4.0f;
    e.phaseLfoB = e.phaseLfoB + (e.tempo / 60.0) * std::pow (2.0, static_cast<double> (n)) / (2.0 * sr);
    if (e.phaseLfoB >= 1.0)
    {
        e.phaseLfoB -= 1.0;
        e.hold = draw (e);
    }

    e.drift = step (e.drift, e.hold, 0.22);

    // The order here is the source index passed to matrixIndex, so reordering would reroute the
    // modulation.
    const double source[8] = { std::sin (pi2 * e.phaseLfoA), 1.0 - 4.0 * std::abs (e.phaseLfoB - 0.5), e.hold, e.modEnv,
                               e.velocity, e.modWheel, static_cast<double> (2.0f * e.smooth[gj::kX] - 1.0f),
                               static_cast<double> (2.0f * e.smooth[gj::kY] - 1.0f) };
    double m[8] {};
    for (int d = 0; d < 8; ++d)
        for (int s = 0; s < 8; ++s)
            m[d] += static_cast<double> (e.smooth[static_cast<size_t> (gj::matrixIndex (s, d))]) * source[s];

    // The clamp also keeps the square roots in frame from going negative while width stays within
    // 0 to 1.
    e.pan = step (e.pan, clamp (m[gj::kTargetPan], -1.0, 1.0), 0.003);

    double s = ((e.note - 69.0) + e.bend) + 12.0 * m[gj::kTargetPitch];
    s = s + 0.23 * p (gj::kDrift) * e.drift;
    // At s = 0 this is 220 / sr per tick, which is 440 Hz at two ticks per sample.
    const double b = std::pow (2.0, s / 12.0) * 220.0 / sr;
    const double i = static_cast<double> (std::round (48.0f * e.smooth[gj::kInterval]) - 24.0f);
    const double dB = clamp (b * std::pow (2.0, (i + 0.8 * (p (gj::kFine) - 0.5)) / 12.0), 0.000001, 0.21);
    const double w = 0.23 + 0.54 * p (gj::kPulse);
    const double oB = wave (e.phaseB, dB, p (gj::kShapeB), w);
    const double f = clamp (p (gj::kFm) + m[gj::kTargetFm], 0.0, 1.0);
    // Oscillator B comes first because it modulates A. With f = 1 and oB = -1 the factor is -2;
    // the lower clamp keeps the phase moving forward.
    const double dA = clamp (b * (1.0 + 3.0 * f * oB), 0.000001, 0.21);
    const double oA = wave (e.phaseA, dA, clamp (p (gj::kShapeA) + m[gj::kTargetShape], 0.0, 1.0), w);
    e.phaseA = (e.phaseA + dA) - std::floor (e.phaseA + dA);
    e.phaseB = (e.phaseB + dB) - std::floor (e.phaseB + dB);
    e.phaseSub = (e.phaseSub + 0.5 * b) - std::floor (e.phaseSub + 0.5 * b);
    const double mix = oA + p (gj::kBalance) * (oB - oA);
    double r = static_cast<double> (1.0f - e.smooth[gj::kRing]) * mix + 1.6 * p (gj::kRing) * oA * oB;
    r = r + p (gj::kSub) * std::sin (pi2 * e.phaseSub);
    // Drawn even at zero noise level, so the noise setting never shifts the random sequence that
    // later hold values come from.
    r = r + p (gj::kNoise) * draw (e);
    const double q = clamp (p (gj::kFold) + m[gj::kTargetFold], 0.0, 1.0);
    const double y = r + q * (std::sin ((1.0 + 7.0 * q) * r) - r);
    const double g = static_cast<double> (1.0f + 4.0f * e.smooth[gj::kDrive]);
    const double fb = clamp (p (gj::kFeedback) + m[gj::kTargetFb], 0.0, 1.0);
    // filterOut still holds the previous tick's value here, which closes the feedback loop with
    // one tick of delay.
    const double x = std::tanh (g * y + 1.55 * fb * e.filterOut);

    const double c = clamp (p (gj::kCutoff) + 0.59 * m[gj::kTargetCut], 0.0, 1.0);
    const double fc = 32.0 * std::pow (2.0, 9.3 * c + (e.note - 48.0) / 60.0);
    // The 0.43 limit keeps the tangent's argument well below pi/2, where it would blow up.
    const double gg = std::tan (1.5707963267948966 * std::min (0.43, fc / sr));
    const double k = 2.0 - 1.94 * clamp (p (gj::kRes) + m[gj::kTargetRes], 0.0, 1.0);
    const double diff = x - e.ic2;
    // Solves the filter's feedback algebraically within the tick. Both integrator states must be
    // read before the updates below overwrite them.
    const double band = (gg * diff + e.ic1) / ((k + gg) * gg + 1.0);
    const double low = gg * band + e.ic2;
    e.ic1 = 2.0 * band - e.ic1;
    e.ic2 = 2.0 * low - e.ic2;
    const double out = low + p (gj::kLpBp) * (band - low);
    e.filterOut = std::tanh (out * (0.35 * k + 0.65));
    // A slow average of the output, subtracted below to remove any constant offset.
    e.dcLevel = step (e.dcLevel, e.filterOut, 0.012);
    return (e.filterOut - e.dcLevel) * e.env * (0.64 * e.velocity + 0.36);
}

// The output stage of one sample at the host rate, from the two ticks just worked out: the
// half-band decimator over the latest 15 ticks, the ping-pong echo with its crossed, saturated
// write, the constant-power pan and the output saturator. It advances the engine's history, echo
// line and write position.
inline gj::Stereo frame (gj::EngineState& e, std::vector<gj::Stereo>& echo, double first, double second)
{
    const auto p = [&e] (int i) { return static_cast<double> (e.smooth[static_cast<size_t> (i)]); };
    // Runs from the oldest entry down so each value is copied before it is overwritten.
    for (int j = 14; j >= 2; --j)
        e.history[j] = e.history[j - 2];
    e.history[1] = first;
    e.history[0] = second;
    // The taps sum to 1, so a steady level passes unchanged.
    const double taps[15] = { -0.002, 0.0, 0.0204, 0.0, -0.0761, 0.0, 0.3077, 0.5, 0.3077, 0.0, -0.0761, 0.0, 0.0204, 0.0, -0.002 };
    double dry = 0.0;
    for (int j = 0; j < 15; ++j)
        dry += taps[j] * e.history[j];

    const auto frames = static_cast<double> (echo.size());
    const double delay = e.sampleRate * (0.035 + 0.91 * p (gj::kEchoTime));
    // clang-format off
    const auto tap = [&echo, frames] (double position, bool left)
    {
        // Handles positions before the start: -100 in a 48000-frame line becomes 47900.
        const double wrapped = position - frames * std::floor (position / frames);
        const auto i = static_cast<size_t> (wrapped);
        const auto f = static_cast<float> (wrapped - std::floor (wrapped));
        const auto& a = echo[i % echo.size()];
        const auto& b = echo[(i + 1) % echo.size()];
        return left ? (1.0f - f) * a.left + f * b.left : (1.0f - f) * a.right + f * b.right;
    };
    // clang-format on
    const double w = p (gj::kWidth);
    // With width 1 the right tap reaches 1.19 times the delay, so the line must be longer than
    // that or the read wraps onto newer frames.
    const float tapL = tap (e.echoPos - delay * (1.0 - 0.19 * w), true);
    const float tapR = tap (e.echoPos - delay * (1.0 + 0.19 * w), false);
    const double dryL = std::sqrt (1.0 - w * e.pan) * dry;
    const double dryR = std::sqrt (1.0 + w * e.pan) * dry;
    const double fb = 0.94 * p (gj::kEchoFb);
    // Staying below 1 makes repeats die away.
    auto& written = echo[static_cast<size_t> (e.echoPos)];
    written.left = static_cast<float> (std::tanh (dryL + fb * tapR));
    written.right = static_cast<float> (std::tanh (dryR + fb * tapL));
    e.echoPos = (e.echoPos + 1) % static_cast<int> (echo.size());

    const float mix = e.smooth[gj::kEchoMix];
    const double gain = 1.45 * p (gj::kLevel);
    // Scales the dry signal, which falls to half at full echo mix.
    const double wet = 1.0 - 0.5 * static_cast<double> (mix);
    return { static_cast<float> (0.92 * std::tanh ((wet * dryL + static_cast<double> (mix * tapL)) * gain)),
             static_cast<float> (0.92 * std::tanh ((wet * dryR + static_cast<double> (mix * tapR)) * gain)) };
}
} // namespace reference
