#include "editor/Panel.h"

#include <cmath>
#include <vector>

namespace
{
// How far one press strays from the present sound.
struct Spread
{
    float knob;     // largest move of a knob, in its 0..1 range
    float depth;    // largest move of a connected depth, as a fraction of itself
    float interval; // chance that the oscillators' interval jumps by a fifth or an octave
    float rewire;   // chance that one cell connects or disconnects
    float newDepth; // largest depth of a new connection
};

constexpr Spread kGentle { 0.08f, 0.3f, 0.0f, 0.25f, 0.3f };
constexpr Spread kBold { 0.2f, 0.7f, 0.35f, 0.65f, 0.6f };

// Triangular on -1..1: small moves are likelier than large ones.
float wobble (juce::Random& random)
{
    return random.nextFloat() - random.nextFloat();
}
} // namespace

void Panel::mutate (bool bold)
{
    const auto& spread = bold ? kBold : kGentle;
    auto& random = mutation;

    gj::ParamValues now {};
    for (size_t i = 0; i < now.size(); ++i)
        now[i] = processor.params[i]->get();
    auto next = now;

    // LEVEL and the pad sit at the end of the knobs and are never touched, so a variation is
    // neither silent nor louder by design, and the player's hand on the pad stays where it is.
    static_assert (gj::kLevel + 1 == gj::kX && gj::kX + 1 == gj::kY && gj::kY + 1 == gj::kNumKnobs);
    for (size_t k = 0; k < static_cast<size_t> (gj::kLevel); ++k)
        if (k != static_cast<size_t> (gj::kInterval))
            next[k] = juce::jlimit (0.0f, 1.0f, now[k] + spread.knob * wobble (random));

    // A small random interval would only put the oscillators out of tune with each other: the
    // interval keeps its value, or a bold press jumps it by a consonant step.
    if (random.nextFloat() < spread.interval)
    {
        static constexpr int kSteps[] = { -12, -7, 7, 12 };
        const int target = gj::intervalSemitones (now[gj::kInterval]) + kSteps[random.nextInt (4)];
        if (target >= -24 && target <= 24)
            next[gj::kInterval] = gj::intervalValue (target);
    }

    // Depths scale around themselves, so a faint vibrato stays faint and the sign never turns.
    for (size_t i = gj::kMatrix; i < next.size(); ++i)
        if (now[i] != 0.0f)
            next[i] = juce::jlimit (-1.0f, 1.0f, now[i] * (1.0f + spread.depth * wobble (random)));

    // Now and then one cell is rewired. New pitch modulation is left out: it would turn almost
    // any sound into a siren.
    if (random.nextFloat() < spread.rewire)
    {
        std::vector<size_t> cells;
        for (size_t i = gj::kMatrix; i < next.size(); ++i)
            if (now[i] != 0.0f || (i - gj::kMatrix) % gj::kNumTargets != gj::kTargetPitch)
                cells.push_back (i);

        const auto i = cells[static_cast<size_t> (random.nextInt (static_cast<int> (cells.size())))];
        const float depth = spread.newDepth * (0.3f + 0.7f * random.nextFloat());
        next[i] = now[i] != 0.0f ? 0.0f : (random.nextBool() ? depth : -depth);
    }

    for (size_t i = 0; i < next.size(); ++i)
    {
        // What the parameter would hold after the write, through the host's 0..1 value.
        auto* parameter = processor.params[i];
        const float stored = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (next[i])));
        if (stored == now[i])
            continue;

        // A connected depth too faint to survive that keeps its old value rather than its sign.
        if (i >= gj::kMatrix && now[i] != 0.0f && next[i] != 0.0f
            && (stored == 0.0f || (stored > 0.0f) != (now[i] > 0.0f)))
            continue;

        parameter->beginChangeGesture();
        set (static_cast<int> (i), next[i]);
        parameter->endChangeGesture();
    }
}
