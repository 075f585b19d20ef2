// The built bundles under a host that misbehaves: damaged saved states, bypass, and random
// sequences of host calls.
#include "Expected.h"
#include "StressPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
using stress::Format;

// Index of the first sample that is not finite or lies beyond the output stage's bound, or -1.
int firstWildSample (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int j = 0; j < buffer.getNumSamples(); ++j)
            if (const auto x = buffer.getSample (c, j); ! std::isfinite (x) || std::abs (x) > stress::kOutputBound)
                return j;
    return -1;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}

// A low note held from the first sample, in blocks of 256, each bypassed when `bypassed` says so.
template <typename Bypassed>
juce::AudioBuffer<float> playNote (juce::AudioPluginInstance& instance, int blocks, Bypassed bypassed)
{
    juce::AudioBuffer<float> out (2, 256 * blocks);
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, 256 * b, 256);
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40, static_cast<juce::uint8> (110)), 0);
        if (bypassed (b))
            instance.processBlockBypassed (block, midi);
        else
            instance.processBlock (block, midi);
    }
    return out;
}

juce::AudioBuffer<float> playNote (juce::AudioPluginInstance& instance, int blocks)
{
    return playNote (instance, blocks, [] (int) { return false; });
}

// Stopped and started again, which returns the voice to where it starts (a VST3 host passes over
// a second start with the same settings).
void restart (juce::AudioPluginInstance& instance)
{
    instance.releaseResources();
    instance.prepareToPlay (48000.0, 256);
}

class Bundles : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override { ASSERT_TRUE (bundle.found()) << "no " << stress::formatName (GetParam()) << " bundle in the build folder"; }

    stress::Bundle bundle { GetParam() };
};

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return stress::formatName (info.param);
}

// A VST3 host lists the 96 parameters and then the bypass switch, as it did when the wrapper added
// that switch itself: same number, name and kind, so a session's bypass automation still maps.
TEST (Vst3Bypass, IsTheSwitchAHostKnewBefore)
{
    const stress::Bundle bundle (Format::vst3);
    ASSERT_TRUE (bundle.found());
    auto instance = bundle.create (48000.0, 256);
    ASSERT_NE (instance, nullptr);

    int automatable = 0;
    for (auto* p : instance->getParameters())
        automatable += p->isAutomatable() ? 1 : 0;
    EXPECT_EQ (automatable, host_expect::kNumParams + 1);

    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (instance->getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterIndex(), host_expect::kNumParams);
    EXPECT_EQ (bypass->getParameterID(), juce::String (0x62797073)); // 'byps'
    EXPECT_EQ (bypass->getName (128), "Bypass");
    EXPECT_EQ (bypass->getLabel(), "");
    EXPECT_TRUE (bypass->isAutomatable());
    EXPECT_TRUE (bypass->isDiscrete());
    EXPECT_EQ (bypass->getNumSteps(), 2);
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass->getValue(), 0.0f);
    EXPECT_EQ (bypass->getText (0.0f, 16), "Off");
    EXPECT_EQ (bypass->getText (1.0f, 16), "On");
}

// Bypassed by a VST3 host, the instrument is silent; let go, the held note sounds on. The host
// may bypass it for a block or through the switch's automation.
TEST (Vst3Bypass, IsSilentWhileBypassed)
{
    const stress::Bundle bundle (Format::vst3);
    ASSERT_TRUE (bundle.found());
    auto instance = bundle.create (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    const auto out = playNote (*instance, 12, [] (int b) { return b >= 4 && b < 8; });
    EXPECT_GT (out.getMagnitude (0, 256 * 4), 0.01f);
    EXPECT_EQ (out.getMagnitude (256 * 4, 256 * 4), 0.0f);
    EXPECT_GT (out.getMagnitude (256 * 8, 256 * 4), 0.01f);

    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_EQ (playNote (*instance, 4).getMagnitude (0, 256 * 4), 0.0f);
    instance->getBypassParameter()->setValueNotifyingHost (0.0f);
    EXPECT_GT (playNote (*instance, 4).getMagnitude (0, 256 * 4), 0.01f);
}

// Every damaged or cut copy of the instance's own state leaves it running with the sound it had:
// the wrapper's trailer is not trusted, and the state block refuses what is not whole. Bits
// flipped inside the block itself may change values, which must still play clean, and a whole
// state loaded afterwards gives the sound back exactly.
TEST_P (Bundles, DamagedStatesLeaveTheSoundAsItWas)
{
    auto instance = bundle.create (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    // A sound of its own, loaded as a state, so that a load of defaults would be heard. Its values
    // are sixty-fourths of each range, which the conversions to 0..1 and back keep exactly.
    instance->prepareToPlay (48000.0, 256);
    {
        juce::MemoryOutputStream block;
        block.writeInt (2);
        block.writeInt (5);
        for (int i = 0; i < host_expect::kNumParams; ++i)
            block.writeFloat (host_expect::toReal (i, static_cast<float> (16 + (i * 37) % 33) / 64.0f));
        block.writeInt (1);
        block.writeInt (900);
        // In place of the state block, before whatever the wrapper adds to it.
        const auto saved = stress::saveState (*instance);
        auto bytes = stress::pluginBytes (GetParam(), saved);
        ASSERT_GE (bytes.getSize(), block.getDataSize());
        bytes.copyFrom (block.getData(), 0, block.getDataSize());
        stress::loadState (*instance, stress::withPluginBytes (GetParam(), saved, bytes));
    }
    const auto whole = stress::saveState (*instance);
    const auto bytes = stress::pluginBytes (GetParam(), whole);
    ASSERT_GE (bytes.getSize(), 400u);
    restart (*instance);
    const auto expected = playNote (*instance, 16);
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

    // Every cut, and a run of each random kind.
    std::vector<std::pair<stress::Damage, juce::MemoryBlock>> cases;
    for (size_t length = 0; length < bytes.getSize(); ++length)
        cases.emplace_back (stress::Damage::cut, juce::MemoryBlock (bytes.getData(), length));
    std::mt19937_64 random (24);
    for (const auto kind : { stress::Damage::trailerLength, stress::Damage::trailerFlips, stress::Damage::flips })
        for (int n = 0; n < 100; ++n)
            cases.emplace_back (kind, stress::damaged (bytes, kind, random));

    for (const auto& [kind, damagedBytes] : cases)
    {
        SCOPED_TRACE ("damage " + std::to_string (static_cast<int> (kind)) + ", " + std::to_string (damagedBytes.getSize()) + " bytes");
        stress::loadState (*instance, stress::withPluginBytes (GetParam(), whole, damagedBytes));
        restart (*instance);
        const auto out = playNote (*instance, 16);
        if (kind != stress::Damage::flips)
        {
            ASSERT_TRUE (sameSamples (out, expected));
            continue;
        }
        ASSERT_EQ (firstWildSample (out), -1);
        stress::loadState (*instance, whole);
        restart (*instance);
        ASSERT_TRUE (sameSamples (playNote (*instance, 16), expected));
    }
}

// A number from the environment, or `otherwise`.
std::uint64_t fromEnvironment (const char* name, std::uint64_t otherwise)
{
    const auto* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::strtoull (text, nullptr, 10) : otherwise;
}

// Random sequences of host calls, each made from its seed: every sample clean, and the same samples
// when the sequence is played again in other blocks without the loads that must change nothing.
// KVARN_STRESS_COUNT sequences from KVARN_STRESS_FIRST on (`./setup.sh stress` runs many), or
// the one KVARN_STRESS_SEED names, with its steps listed.
TEST_P (Bundles, RandomHostCallsPlayCleanAndAlikeInAnyBlocks)
{
    const auto one = fromEnvironment ("KVARN_STRESS_SEED", 0);
    const auto first = one != 0 ? one : fromEnvironment ("KVARN_STRESS_FIRST", 1);
    const auto count = one != 0 ? 1 : fromEnvironment ("KVARN_STRESS_COUNT", 200);

    // Five failures are enough to look at; the run stops there.
    int played = 0, failed = 0, racing = 0;
    long long blocks = 0, samples = 0;
    for (auto seed = first; seed < first + count && failed < 5; ++seed, ++played)
    {
        const auto sequence = stress::makeSequence (seed, GetParam());
        if (one != 0)
            std::cout << stress::describe (sequence) << std::flush;
        racing += sequence.racing ? 1 : 0;

        // A racing sequence has no one right answer for its samples; it is played twice all the same.
        const auto a = stress::play (bundle, sequence, 2 * seed, false, one != 0);
        const auto b = stress::play (bundle, sequence, 2 * seed + 1, true, one != 0);
        blocks += a.blocks + b.blocks;
        samples += static_cast<long long> (a.left.size() + b.left.size());
        auto failure = ! a.failure.empty() ? a.failure : b.failure;
        if (failure.empty() && ! sequence.racing)
            failure = stress::firstDifference (a, b);
        if (failure.empty())
            continue;
        ++failed;
        ADD_FAILURE() << stress::formatName (GetParam()) << " sequence " << seed << ": " << failure << "\nreplay it with KVARN_STRESS_SEED="
                      << seed << " and --gtest_filter='*RandomHostCalls*/" << stress::formatName (GetParam()) << "'\n"
                      << stress::describe (sequence);
    }
    std::cout << stress::formatName (GetParam()) << ": " << played << " sequences from seed " << first << " (" << racing << " racing), "
              << blocks << " blocks, " << samples << " samples, " << failed << " failed" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Formats, Bundles, ::testing::Values (Format::vst3, Format::lv2), formatName);
} // namespace
