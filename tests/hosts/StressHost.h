#pragma once

// What the stress host needs of the built bundles: instances made through the framework's own
// hosting, the plug-in's bytes inside each host's saved state, and the ways a state gets damaged.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <ostream>
#include <memory>
#include <random>
#include <vector>

namespace stress
{
enum class Format
{
    vst3,
    lv2
};

const char* formatName (Format format);

// So that test names and messages say which format they are about.
void PrintTo (Format format, std::ostream* out);

// One format's bundle in the build folder, found as a host scans for it.
class Bundle
{
public:
    explicit Bundle (Format format);

    bool found() const { return description.name.isNotEmpty(); }
    std::unique_ptr<juce::AudioPluginInstance> create (double rate, int block) const;

    const Format format;

private:
    std::unique_ptr<juce::AudioPluginFormat> hosting;
    juce::PluginDescription description;
};

// The output stage saturates every sample within this bound.
constexpr float kOutputBound = 0.92f;

// What a host keeps of an instance, and gives back to it.
juce::MemoryBlock saveState (juce::AudioPluginInstance& instance);
void loadState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);

// The parameters a host may automate, in the host's order, without the bypass switch.
std::vector<juce::AudioProcessorParameter*> soundParameters (juce::AudioPluginInstance& instance);

// The bytes a host hands the plug-in from its saved state: the VST3 component's stream (the state
// block and what the wrapper appends to it), or the LV2 state property, decoded. Empty when the
// host's state holds none.
juce::MemoryBlock pluginBytes (Format format, const juce::MemoryBlock& hostState);

// The host's state with `bytes` in place of the plug-in's own.
juce::MemoryBlock withPluginBytes (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& bytes);

// Damage done to the plug-in's bytes. Each kind but `flips` leaves the state block itself whole,
// so an instance that loads such a state from its own present one must sound as before.
enum class Damage
{
    trailerLength, // the length the VST3 wrapper stores before its trailer, overwritten
    trailerFlips,  // bits flipped after the state block
    cut,           // cut short, anywhere
    flips,         // bits flipped anywhere
};

// `bytes` damaged in that way, chosen by `random`; a kind that needs a VST3 trailer returns the bytes
// cut instead when there is none.
juce::MemoryBlock damaged (const juce::MemoryBlock& bytes, Damage kind, std::mt19937_64& random);

// The bytes with the 64-bit length before the VST3 wrapper's trailer replaced, or unchanged when they
// end in no such trailer.
juce::MemoryBlock withTrailerLength (const juce::MemoryBlock& bytes, std::uint64_t length);

// A whole number in [0, n), the same on every platform (the standard distributions are not).
inline int below (std::mt19937_64& random, int n)
{
    return static_cast<int> (random() % static_cast<std::uint64_t> (n));
}
} // namespace stress
