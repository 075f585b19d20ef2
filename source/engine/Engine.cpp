#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>

#ifndef GJ_INTERLEAVE
#define GJ_INTERLEAVE 1 // KVARN_INTERLEAVE in cmake/Engine.cmake
#endif

namespace gj
{
namespace
{
// The name KVARN_ENGINE_COPY gives each copy of the block rendering.
constexpr const char* kCopyNames[] = { "baseline", "avx2", "avx512" };

// Whether this build carries copy p and this processor can run it.
bool copyAvailable (EngineCopy p)
{
    if (p == kBaselineCopy)
        return true;
#ifdef GJ_HAS_WIDE_COPY
    const bool wideCpu = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    if (p == kWideCopy)
        return wideCpu;
#endif
#ifdef GJ_HAS_WIDEST_COPY
    // x86-64-v4: AVX-512 F, BW, CD, DQ and VL, on top of the wide copy's.
    if (p == kWidestCopy)
        return wideCpu && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512cd")
            && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl");
#endif
    return false;
}

// f of copy p of the block rendering, or of the baseline where the build has none.
template <typename Function>
auto onCopy (EngineCopy p, Function&& f)
{
#ifdef GJ_HAS_WIDEST_COPY
    if (p == kWidestCopy)
        return f (Renderer<kWidestCopy> {});
#endif
#ifdef GJ_HAS_WIDE_COPY
    if (p == kWideCopy)
        return f (Renderer<kWideCopy> {});
#endif
    (void) p;
    return f (Renderer<kBaselineCopy> {});
}
} // namespace

bool ConstantsKey::operator== (const ConstantsKey& o) const
{
    // Bit patterns, so that 0 and -0 (and two NaNs) count as different.
    return gate == o.gate && bitsOf (sampleRate) == bitsOf (o.sampleRate) && bitsOf (tempo) == bitsOf (o.tempo)
        && bitsOf (velocity) == bitsOf (o.velocity) && bitsOf (modWheel) == bitsOf (o.modWheel);
}

bool EngineState::operator== (const EngineState& o) const
{
    // clang-format off
    const auto fields = [] (const EngineState& s)
    {
        return std::tie (s.smooth, s.target, s.sampleRate, s.tempo, s.bend, s.modWheel, s.velocity, s.targetNote, s.note,
                         s.env, s.modEnv, s.phaseA, s.phaseB, s.phaseSub, s.phaseLfoA, s.phaseLfoB, s.hold, s.drift,
                         s.ic1, s.ic2, s.filterOut, s.dcLevel, s.pan, s.gate, s.attack, s.randomState, s.echoPos);
    };
    // clang-format on
    return fields (*this) == fields (o) && std::equal (std::begin (history), std::end (history), std::begin (o.history));
}

void Engine::reset()
{
    // Every member back to its initial value but the way of rendering; the echo line is released.
    const auto copy = renderCopy;
    const bool interleave = interleaved;
    *this = Engine {};
    renderCopy = copy;
    interleaved = interleave;
}

void Engine::prepare (double hostRate, const ParamValues& values)
{
    // A value that is not a finite number (a host may set a parameter's raw value directly) keeps
    // the target the engine had, as it does between blocks.
    ParamValues start = values;
    for (size_t i = 0; i < start.size(); ++i)
        if (! std::isfinite (start[i]))
            start[i] = now.target[i];

    reset();

    // An absurd rate (not a number, zero, negative, or beyond any audio interface) leaves the
    // engine without an echo line, so it renders silence instead of indexing an empty line or
    // allocating gigabytes.
    if (hostRate >= kMinSampleRate && hostRate <= kMaxSampleRate)
    {
        now.sampleRate = hostRate;
        echo.assign (static_cast<size_t> (2.0 * now.sampleRate), Stereo {});
    }

    now.smooth = start;
    now.target = start;
}

void Engine::setTargets (const ParamValues& values)
{
    // Mostly nothing has changed since the last host block: the bits are compared first, and only
    // values with a difference are taken in, four at a time.
    unsigned same = 15;
    for (size_t i = 0; i < values.size(); i += 4)
        same &= laneBits (load<Ints4> (values.data() + i) == load<Ints4> (now.target.data() + i));
    if (same == 15)
        return;
    takeBack();
    unsigned changed = 0;
    for (size_t i = 0; i < values.size(); i += 4)
    {
        const auto value = load<Floats4> (values.data() + i);
        const auto old = load<Floats4> (now.target.data() + i);
        const Floats4 next = value - value == 0.0f ? value : old; // x - x is 0 exactly when x is finite
        const unsigned changedHere = laneBits (reinterpret_cast<Ints4> (next) != reinterpret_cast<Ints4> (old));
        changed |= changedHere;
        cache.gliding |= static_cast<std::uint32_t> (changedHere != 0) << (i / 4);
        store (now.target.data() + i, next);
    }
    if (changed != 0)
        cache.settled = false;
}

std::uint64_t Engine::smoothingPass()
{
    // 8 ms one-pole glide of every parameter toward its block value. Below 125 Hz the factor
    // would exceed 1 and the glide would overshoot without bound, so it is held at 1 there.
    auto k = static_cast<float> (1.0 / (now.sampleRate * 0.008));
    if (k > 1.0f)
        k = 1.0f;
    std::uint64_t moved = 0;
    unsigned cellsMoved = 0;
    static_assert (kNumKnobs % 4 == 0 && kNumParams % 4 == 0);
    // Only the groups that may still move: a group a pass leaves as it is would be left so by
    // every pass after it, as long as its targets hold.
    for (size_t group = 0; group < kNumParams / 4; ++group)
    {
        if (((cache.gliding >> group) & 1u) == 0)
            continue;
        const size_t i = 4 * group;
        const auto present = load<Floats4> (now.smooth.data() + i);
        const Floats4 next = (load<Floats4> (now.target.data() + i) - present) * k + present;
        store (now.smooth.data() + i, next);
        const unsigned movedHere = laneBits (reinterpret_cast<Ints4> (next) != reinterpret_cast<Ints4> (present));
        if (movedHere == 0)
            cache.gliding &= ~(1u << group);
        else if (i < kNumKnobs)
            moved |= static_cast<std::uint64_t> (movedHere) << i;
        else
            cellsMoved |= movedHere;
    }
    if (cellsMoved != 0)
        moved |= std::uint64_t { 1 } << kMatrix;
    return moved;
}

Stereo Engine::render()
{
    Stereo sample;
    render (&sample, 1);
    return sample;
}

void Engine::render (Stereo* out, int count)
{
    // Samples kept by renderAhead() come first; once they are all handed out, the state is that
    // of the sample after them.
    const int kept = ahead.handOut (out, count);
    if (kept < count)
        renderNow (out + kept, count - kept);
}

void Engine::renderAhead (Stereo* out, int count)
{
    const int kept = ahead.handOut (out, count);
    out += kept;
    count -= kept;
    if (count == 0)
        return;
    if (! ahead.worthAStretch (count) || echo.empty())
    {
        renderNow (out, count);
        return;
    }
    renderNow (ahead.begin (now, echo.data(), static_cast<int> (echo.size()), now.echoPos), Ahead::kStretch);
    ahead.handOut (out, count);
}

void Engine::takeBackKept()
{
    const int heard = ahead.takeBack (now, echo.data(), static_cast<int> (echo.size()));
    wake();
    // The samples already handed out, again: the same ones, bit for bit, and the state after them.
    renderNow (ahead.scratch(), heard);
}

void Engine::setTempo (double bpm)
{
    if (bitsOf (bpm) != bitsOf (now.tempo))
    {
        takeBack();
        now.tempo = bpm;
    }
}

void Engine::startNote (int p, double v)
{
    takeBack();
    // A note that begins from silence starts at its own pitch, without glide.
    if (now.env < 0.0001)
        now.note = p;
    now.targetNote = p;
    now.velocity = v;
    now.gate = true;
    now.attack = true;
    now.modEnv = 1.0;
}

void Engine::releaseNote()
{
    takeBack();
    now.gate = false;
}

void Engine::setBend (double semitones)
{
    takeBack();
    now.bend = semitones;
}

void Engine::setModWheel (double value)
{
    takeBack();
    now.modWheel = value;
}

void Engine::renderNow (Stereo* out, int count)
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
    if (! (constantsKey() == cache.key))
        cache.settled = false;

    // Runs shorter than a chunk have nothing to work ahead in; there the baseline copy, with
    // fewer idle lanes and no gathers, is the quicker one, except for a run of one sample, whose
    // two ticks go through straight code where the wide copies' three-operand instructions win.
    // All copies give the same results.
    const bool worthWide = count >= kMaxTicks / 2 || count == 1;
    onCopy (worthWide ? renderCopy : kBaselineCopy, [&] (auto copy) { copy.render (*this, echo.data(), frames, out, count); });
}

double Engine::tick()
{
    takeBack();
    return onCopy (renderCopy, [this] (auto copy) { return copy.tick (*this); });
}

std::vector<EngineCopy> Engine::availableCopies()
{
    std::vector<EngineCopy> available;
    for (int p = kBaselineCopy; p <= kWidestCopy; ++p)
        if (copyAvailable (static_cast<EngineCopy> (p)))
            available.push_back (static_cast<EngineCopy> (p));
    return available;
}

const char* Engine::copyName (EngineCopy p)
{
    return kCopyNames[p];
}

const bool Engine::kInterleavedByDefault = GJ_INTERLEAVE != 0;

EngineCopy Engine::chosenCopy()
{
    // clang-format off
    static const EngineCopy chosen = []
    {
        int p = kWidestCopy;
        if (const char* named = std::getenv ("KVARN_ENGINE_COPY"))
            for (int q = kBaselineCopy; q <= kWidestCopy; ++q)
                if (std::strcmp (named, kCopyNames[q]) == 0)
                    p = q;
        while (! copyAvailable (static_cast<EngineCopy> (p)))
            --p;
        return static_cast<EngineCopy> (p);
    }();
    // clang-format on
    return chosen;
}

void Engine::chunkConstants (Chunk& chunk, int samples)
{
    // Settled from the start, or one sample alone: every tick of the chunk has the same constants.
    chunk.shared = cache.settled || samples == 1;
    const SampleConstants* latest = nullptr;
    for (int s = 0; s < samples; ++s)
    {
        if (! cache.settled)
        {
            // The sample before was worked out from the same key: only what the values that moved
            // touch is redone.
            const auto moved = smoothingPass();
            auto& slot = chunk.slots[s];
            workOutConstants (slot, moved, s == 0, chunk.slots[s == 0 ? 0 : s - 1]);
            latest = &slot;
            if (moved == 0)
            {
                cache.settled = true;
                cache.constants = chunk.slots[s];
                cache.key = constantsKey();
            }
        }
        else if (latest == nullptr)
        {
            // Settled from the start of the chunk: the kept constants serve all its samples. They
            // are rewritten only when the smoothing settles again, which within one render() it
            // does not once it has settled, so they hold still while the chunk is in the loop.
            latest = &cache.constants;
        }
        chunk.at[2 * s] = chunk.at[2 * s + 1] = latest;
    }
    chunk.count = 2 * samples;
}

} // namespace gj
