#pragma once

// Applies arbitrary bytes as a state block and checks the outcome against a reading of the block
// made here, byte by byte: a block of the right size and version loads (non-finite values skipped,
// the others clamped into range), every other block changes nothing. Shared by the fuzz target
// and the deterministic random-bytes test.
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace statecheck
{
// Rounding of a matrix depth through 0..1 and back; panel values come back exact.
constexpr float kMatrixRounding = 2.5e-7f;

inline std::uint32_t word (const std::uint8_t* bytes, int offset)
{
    const auto* p = bytes + offset;
    return std::uint32_t (p[0]) | std::uint32_t (p[1]) << 8 | std::uint32_t (p[2]) << 16 | std::uint32_t (p[3]) << 24;
}

inline std::int32_t wordInt (const std::uint8_t* bytes, int offset)
{
    const auto bits = word (bytes, offset);
    std::int32_t value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

inline float wordFloat (const std::uint8_t* bytes, int offset)
{
    const auto bits = word (bytes, offset);
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

inline bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

struct Snapshot
{
    gj::ParamValues values {};
    int sound = 0;
    bool english = false;
    int width = 0;

    static Snapshot of (const Reactor& reactor)
    {
        Snapshot s;
        s.values = testing_support::parameterValues (reactor);
        s.sound = reactor.currentSound.load();
        s.english = reactor.english.load();
        s.width = reactor.editorWidth.load();
        return s;
    }
};

// Returns the first thing that is wrong after loading the bytes, or an empty string.
inline std::string applyAndCheck (Reactor& reactor, const void* data, int size)
{
    const auto before = Snapshot::of (reactor);
    reactor.setStateInformation (data, size);
    const auto after = Snapshot::of (reactor);

    for (int i = 0; i < gj::kNumParams; ++i)
    {
        const float value = after.values[size_t (i)];
        if (! std::isfinite (value) || value < gj::rangeStart (i) || value > 1.0f)
            return "parameter " + std::to_string (i) + " holds " + std::to_string (value);
    }
    if (after.sound < 0 || after.sound >= Reactor::kNumSounds)
        return "sound index " + std::to_string (after.sound);
    if (after.width < Reactor::kMinEditorWidth || after.width > Reactor::kMaxEditorWidth)
        return "editor width " + std::to_string (after.width);

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const int version = bytes != nullptr && size >= 4 ? wordInt (bytes, 0) : 0;
    const bool loads = bytes != nullptr && ((size == 392 && version == 1) || (size == 400 && version == 2));

    if (! loads)
    {
        for (size_t i = 0; i < before.values.size(); ++i)
            if (! sameBits (before.values[i], after.values[i]))
                return "an ignored block changed parameter " + std::to_string (i);
        if (before.sound != after.sound || before.english != after.english || before.width != after.width)
            return "an ignored block changed the shared values";
        return {};
    }

    const int sound = std::clamp (wordInt (bytes, 4), 0, version == 1 ? 7 : 15);
    if (after.sound != sound)
        return "sound index " + std::to_string (after.sound) + ", expected " + std::to_string (sound);

    for (int i = 0; i < gj::kNumParams; ++i)
    {
        const auto slot = size_t (i);
        const float stored = wordFloat (bytes, 8 + 4 * i);
        if (! std::isfinite (stored))
        {
            if (! sameBits (before.values[slot], after.values[slot]))
                return "a non-finite value changed parameter " + std::to_string (i);
            continue;
        }
        const float expected = std::clamp (stored, gj::rangeStart (i), 1.0f);
        const float tolerance = i < gj::kMatrix ? 0.0f : kMatrixRounding;
        if (std::abs (after.values[slot] - expected) > tolerance)
            return "parameter " + std::to_string (i) + " loaded as " + std::to_string (after.values[slot])
                 + " from " + std::to_string (stored);
    }

    const bool english = version == 2 ? wordInt (bytes, 392) != 0 : before.english;
    const int width = version == 2 ? std::clamp (wordInt (bytes, 396), Reactor::kMinEditorWidth, Reactor::kMaxEditorWidth)
                                   : before.width;
    if (after.english != english || after.width != width)
        return "language or width not as in the block";
    return {};
}
} // namespace statecheck
