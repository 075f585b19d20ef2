#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

void Engine::setTargets (const Block& values)
{
    std::uint32_t changed = 0;
#if defined(__SSE2__) || defined(_M_X64)
    static_assert (kNumParams % 4 == 0);
    for (size_t i = 0; i < values.size(); i += 4)
    {
        // x - x is 0 exactly when x is finite.
        const __m128 value = _mm_loadu_ps (values.data() + i);
        const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (value, value), _mm_setzero_ps());
        const __m128 old = _mm_loadu_ps (target.data() + i);
        const __m128 next = _mm_or_ps (_mm_and_ps (finite, value), _mm_andnot_ps (finite, old));
        const __m128i same = _mm_cmpeq_epi32 (_mm_castps_si128 (next), _mm_castps_si128 (old));
        changed |= static_cast<std::uint32_t> (_mm_movemask_ps (_mm_castsi128_ps (same)) ^ 15);
        _mm_storeu_ps (target.data() + i, next);
    }
#else
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (std::isfinite (values[i]))
        {
            changed |= bitsOf (values[i]) ^ bitsOf (target[i]);
            target[i] = values[i];
        }
    }
#endif
    if (changed != 0)
        settled = false;
}

bool Engine::smoothingPass()
{
    // 8 ms one-pole glide of every parameter toward its block value. Below 125 Hz the factor
    // would exceed 1 and the glide would overshoot without bound, so it is held at 1 there.
    auto k = static_cast<float> (1.0 / (sampleRate * 0.008));
    if (k > 1.0f)
        k = 1.0f;
    std::uint32_t moved = 0;
    for (size_t i = 0; i < smooth.size(); ++i)
    {
        const float next = (target[i] - smooth[i]) * k + smooth[i];
        moved |= bitsOf (next) ^ bitsOf (smooth[i]);
        smooth[i] = next;
    }
    return moved != 0;
}

Stereo Engine::render()
{
    Stereo sample;
    render (&sample, 1);
    return sample;
}

void Engine::render (Stereo* out, int count)
{
    const auto frames = static_cast<int> (echo.size());
    if (frames == 0)
    {
        std::fill (out, out + count, Stereo {});
        return;
    }

    // A pass that moves nothing leaves the parameters as they are, and the next one would too:
    // the smoothing rests, and the constants worked out last stay valid, until a target, the
    // rate, the tempo, the velocity, the mod wheel or the gate changes.
    if (gate != constantsGate || bitsOf (sampleRate) != bitsOf (constantsRate) || bitsOf (tempo) != bitsOf (constantsTempo)
        || bitsOf (velocity) != bitsOf (constantsVelocity) || bitsOf (modWheel) != bitsOf (constantsModWheel))
        settled = false;

    // Chunk after chunk, each worked ahead while the one before goes through the filter loop;
    // then that one's output stage.
    constexpr int kChunk = kMaxTicks / 2;
    Chunk* pending = nullptr;
    Stereo* pendingOut = nullptr;
    for (int next = 0; count > 0 || pending != nullptr; next ^= 1)
    {
        Chunk* ahead = nullptr;
        if (count > 0)
        {
            const int samples = std::min (count, kChunk);
            ahead = &chunks[next];
            chunkConstants (*ahead, samples);
            workAhead (*ahead, pending);
        }
        if (pending != nullptr)
        {
            finishLoop (*pending);
            outputStage (*pending, pendingOut);
        }
        pending = ahead;
        pendingOut = out;
        if (ahead != nullptr)
        {
            out += ahead->count / 2;
            count -= ahead->count / 2;
        }
    }
}

void Engine::chunkConstants (Chunk& chunk, int samples)
{
    const SampleConstants* latest = nullptr;
    for (int s = 0; s < samples; ++s)
    {
        if (! settled)
        {
            const bool moved = smoothingPass();
            chunk.slots[s] = sampleConstants();
            latest = &chunk.slots[s];
            if (! moved)
            {
                settled = true;
                constants = chunk.slots[s];
                constantsRate = sampleRate;
                constantsTempo = tempo;
                constantsVelocity = velocity;
                constantsModWheel = modWheel;
                constantsGate = gate;
            }
        }
        else if (latest == nullptr)
        {
            // Settled from the start of the chunk: one copy serves all its samples.
            chunk.slots[0] = constants;
            latest = &chunk.slots[0];
        }
        chunk.at[2 * s] = chunk.at[2 * s + 1] = latest;
    }
    chunk.count = 2 * samples;
}

void Engine::outputStage (const Chunk& chunk, Stereo* out)
{
    const auto frames = static_cast<int> (echo.size());
    const int samples = chunk.count / 2;

    // The chunk's ticks after the 13 latest of the history, oldest first.
    double line[13 + kMaxTicks];
    for (int i = 0; i < 13; ++i)
        line[i] = history[12 - i];
    std::copy (chunk.out, chunk.out + chunk.count, line + 13);

    for (int s = 0; s < samples; ++s)
    {
        const auto& c = *chunk.at[2 * s];
        // The decimator's taps are symmetric, so it reads the history oldest first as well.
        const double dry = halfBand (line + 2 * s);

        // Ping-pong echo taps, read before this sample's write.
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
        const float tapL = tapAt (base - c.delayLeft, true);
        const float tapR = tapAt (base - c.delayRight, false);

        // Constant-power pan whose reach WIDTH scales.
        const double width = c.stereoWidth;
        const double panned = chunk.pan[2 * s + 1];
        const auto spread = fast::sqrt (fast::Two { 1.0 - width * panned, 1.0 + width * panned });
        const double dryL = spread.first * dry;
        const double dryR = spread.second * dry;

        // Crossed write: each side is fed from the other's tap, saturated so the line stays
        // bounded. The two sides' saturators run side by side.
        const double feedback = c.echoFeedback;
        const auto written = fast::tanhShortChain (fast::Two { dryL + feedback * tapR, dryR + feedback * tapL });
        auto& frame = echo[static_cast<size_t> (echoPos)];
        frame.left = static_cast<float> (written.first);
        frame.right = static_cast<float> (written.second);

        const float mix = c.echoMix;
        const double level = c.level;
        const double dryShare = 1.0 - 0.5 * static_cast<double> (mix);
        const auto result = fast::tanhShortChain (fast::Two { (dryShare * dryL + static_cast<double> (mix * tapL)) * 1.45 * level,
                                                              (dryShare * dryR + static_cast<double> (mix * tapR)) * 1.45 * level });

        echoPos = echoPos + 1 == frames ? 0 : echoPos + 1;
        out[s] = { static_cast<float> (0.92 * result.first), static_cast<float> (0.92 * result.second) };
    }

    for (int i = 0; i < 15; ++i)
        history[i] = line[12 + chunk.count - i];
}
} // namespace gj
