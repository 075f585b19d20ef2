// The built VST3 and LV2 bundles, loaded from the build folder through the framework's own hosting
// code, and put through what a host and a plug-in validator do to them.
#include "Expected.h"
#include "NoteOffCases.h"
#include "PrivateServer.h"
#include "../ProcessSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace
{
using namespace host_expect;

// The texts at the bottom and the top of each range, as the faceplate shows them.
std::pair<juce::String, juce::String> expectedEnds (int i)
{
    switch (i)
    {
        case 2: return { "-24 st", "24 st" };
        case 3: return { "-40 ct", "40 ct" };
        case 12: return { "32 Hz", "20171 Hz" };
        case 22: return { "0.03 Hz", "25.60 Hz" };
        case 23: return { "0.062x", "16.000x" };
        case 25: return { "35 ms", "945 ms" };
        default: return { i < kMatrix ? "0%" : "-100%", "100%" };
    }
}

enum class Kind
{
    vst3,
    lv2
};

// So that test names and messages say which format they are about.
[[maybe_unused]] void PrintTo (Kind kind, std::ostream* out)
{
    *out << (kind == Kind::vst3 ? "VST3" : "LV2");
}

// The build folder's bundles: KVARN.vst3 holds its binary in Contents/<architecture>/.
juce::String bundlePath (Kind kind)
{
    if (kind == Kind::vst3)
        return juce::File (KVARN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
    return KVARN_LV2_BUNDLE;
}

// Tempo 120 with a running sample clock, the same transport kvarn-render gives with --tempo 120.
struct PlayHead final : juce::AudioPlayHead
{
    juce::int64 samples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }
};

struct Event
{
    juce::int64 sample;
    juce::MidiMessage message;
};

// A host: finds the bundle in the build folder and makes instances of it.
class Host
{
public:
    explicit Host (Kind k) : kind (k)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (kind == Kind::vst3)
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            format->findAllTypesForFile (found, bundlePath (kind));
        }
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            const juce::File bundle (bundlePath (kind));
            format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
            format->findAllTypesForFile (found, kUri);
        }
        if (found.size() == 1)
            description = *found[0];
    }

    bool found() const { return description.name.isNotEmpty(); }

    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, rate, block, error);
        if (instance != nullptr)
        {
            instance->setPlayHead (&playHead);
            instance->prepareToPlay (rate, block);
        }
        return instance;
    }

    // Plays the events over `total` samples in blocks whose sizes `nextSize` chooses, as a host
    // does: each event goes into the block that holds its sample position.
    template <typename NextSize, typename BeforeBlock>
    juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const std::vector<Event>& events,
                                     int total, NextSize nextSize, BeforeBlock beforeBlock)
    {
        juce::AudioBuffer<float> out (2, total);
        juce::AudioBuffer<float> block (2, 4096);
        juce::MidiBuffer midi;
        size_t next = 0;
        for (int start = 0; start < total;)
        {
            const int length = std::min (nextSize(), total - start);
            beforeBlock (start);
            midi.clear();
            for (; next < events.size() && events[next].sample < start + length; ++next)
            {
                const auto& m = events[next].message;
                midi.addEvent (m.getRawData(), m.getRawDataSize(), static_cast<int> (std::max<juce::int64> (0, events[next].sample - start)));
            }
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, length);
            view.clear();
            playHead.samples = start;
            instance.processBlock (view, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, view, c, 0, length);
            start += length;
        }
        return out;
    }

    juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const std::vector<Event>& events, int total, int blockSize)
    {
        // clang-format off
        return render (instance, events, total, [blockSize] { return blockSize; }, [] (int) {});
        // clang-format on
    }

    Kind kind;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    PlayHead playHead;
};

// How the host names parameter rK: VST3 numbers it by the framework's hash of the identifier,
// the LV2 host by the symbol of its control port.
juce::String hostedId (Kind kind, int i)
{
    const juce::String id ("r" + juce::String (i));
    if (kind == Kind::vst3)
        return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
    return "sym:" + id;
}

// The plug-in's own parameters in index order, found by identifier, without what a wrapper adds
// (the VST3 wrapper's bypass switch and its MIDI controller stand-ins, which are not automatable).
// Any parameter that is missing, doubled or extra leaves a null or a longer list.
struct Parameters
{
    std::vector<juce::HostedAudioProcessorParameter*> list;

    juce::HostedAudioProcessorParameter* operator[] (int i) const { return list[static_cast<size_t> (i)]; }
};

Parameters ownParameters (juce::AudioPluginInstance& instance, Kind kind)
{
    std::map<juce::String, int> indexOf;
    for (int i = 0; i < kNumParams; ++i)
        indexOf[hostedId (kind, i)] = i;

    std::vector<juce::HostedAudioProcessorParameter*> result (kNumParams, nullptr);
    int extra = 0;
    for (auto* p : instance.getParameters())
    {
        if (p == instance.getBypassParameter() || ! p->isAutomatable())
            continue;
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        const auto found = hosted != nullptr ? indexOf.find (hosted->getParameterID()) : indexOf.end();
        if (found == indexOf.end() || result[static_cast<size_t> (found->second)] != nullptr)
            ++extra;
        else
            result[static_cast<size_t> (found->second)] = hosted;
    }
    result.resize (static_cast<size_t> (kNumParams + extra), nullptr);
    return { result };
}

bool allFound (const Parameters& params)
{
    return params.list.size() == kNumParams && std::find (params.list.begin(), params.list.end(), nullptr) == params.list.end();
}

float peak (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    return std::max (buffer.getMagnitude (0, start, length), buffer.getMagnitude (1, start, length));
}

// Index of the first sample that is NaN, infinite or subnormal, or -1.
int firstBadSample (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            const auto kind = std::fpclassify (buffer.getSample (c, j));
            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
                return j;
        }
    return -1;
}

// A busy phrase: legato steps, repeated notes, a bend and the mod wheel.
std::vector<Event> phrase (double rate, double seconds)
{
    std::vector<Event> events;
    const int notes[] = { 36, 48, 55, 60, 67, 72, 43, 84 };
    const auto step = static_cast<juce::int64> (rate * 0.05);
    int i = 0;
    for (juce::int64 t = 0; t < static_cast<juce::int64> (rate * seconds); t += step, ++i)
    {
        events.push_back ({ t, juce::MidiMessage::noteOn (1, notes[i % 8], static_cast<juce::uint8> (40 + 11 * (i % 8))) });
        if (i % 3 == 2)
            events.push_back ({ t + step / 2, juce::MidiMessage::noteOff (1, notes[(i - 1) % 8]) });
        if (i % 5 == 0)
            events.push_back ({ t + 7, juce::MidiMessage::pitchWheel (1, (i * 2731) % 16384) });
        if (i % 4 == 1)
            events.push_back ({ t + 3, juce::MidiMessage::controllerEvent (1, 1, (i * 37) % 128) });
    }
    return events;
}

juce::MemoryBlock save (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

// A state's bytes, to compare and print (the hosts' wrappers are text: XML for VST3, Turtle for LV2).
std::string bytes (const juce::MemoryBlock& block)
{
    return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// The settings a user has made before saving: a few knobs and matrix cells away from default.
const std::pair<int, float> kEdits[] = { { 12, 0.77f }, { 18, 0.1f }, { 29, 0.3f }, { 60, -0.4f }, { 95, 1.0f }, { 40, -1.0f } };

void makeEdits (const Parameters& params)
{
    for (const auto& [index, value] : kEdits)
        params[index]->setValueNotifyingHost (toNormalised (index, value));
}

class Hosted : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        // The LV2 host also scans its default folders: a copy there would hide the build folder's.
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        ASSERT_FALSE (home.getChildFile (".lv2/KVARN.lv2").exists()) << "run the host tests with a throw-away HOME";
        for (const auto* folder : { "/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2" })
            ASSERT_FALSE (juce::File (folder).getChildFile ("KVARN.lv2").exists()) << "an installed copy in " << folder;
        ASSERT_TRUE (host.found()) << "no plug-in in " << bundlePath (GetParam());
    }

    Host host { GetParam() };
};

std::string kindName (const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::vst3 ? "VST3" : "LV2";
}

TEST_P (Hosted, DescribesItselfAsAStereoSynthWithMidiInput)
{
    EXPECT_EQ (host.description.name, "KVARN");
    EXPECT_TRUE (host.description.isInstrument);

    auto instance = host.create();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "KVARN");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

    // The VST3 host asks the plug-in about layouts only while it is not playing.
    instance->releaseResources();
    auto mono = instance->getBusesLayout();
    mono.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (instance->checkBusesLayoutSupported (mono));
}

TEST_P (Hosted, ListsTheNinetySixParametersWithIdsNamesRangesAndDefaults)
{
    auto instance = host.create();
    ASSERT_NE (instance, nullptr);
    const auto params = ownParameters (*instance, GetParam());
    ASSERT_TRUE (allFound (params));

    for (int i = 0; i < kNumParams; ++i)
    {
        SCOPED_TRACE ("parameter " + std::to_string (i));
        auto* p = params[i];
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->getName (1024), expectedName (i));
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isDiscrete());

        if (GetParam() == Kind::vst3)
        {
            // The faceplate's texts at both ends of the range, in units.
            const auto& ends = expectedEnds (i);
            EXPECT_EQ (p->getText (0.0f, 1024), ends.first);
            EXPECT_EQ (p->getText (1.0f, 1024), ends.second);
            // Typed back in, each text reads as a value showing the same text.
            EXPECT_EQ (p->getText (p->getValueForText (ends.first), 1024), ends.first);
            EXPECT_EQ (p->getText (p->getValueForText (ends.second), 1024), ends.second);
        }
        else
        {
            // LV2 has no value texts: the host shows the number. Linear from the range's start to 1.
            EXPECT_NEAR (p->getText (0.0f, 1024).getFloatValue(), rangeStart (i), 1e-6);
            EXPECT_NEAR (p->getText (1.0f, 1024).getFloatValue(), 1.0f, 1e-6);
            EXPECT_NEAR (p->getText (0.5f, 1024).getFloatValue(), (rangeStart (i) + 1.0f) / 2.0f, 1e-6);
        }

        EXPECT_NEAR (toReal (i, p->getDefaultValue()), expectedDefault (i), 1e-6);
        EXPECT_NEAR (toReal (i, p->getValue()), expectedDefault (i), 1e-6);
    }
}

// What the host hears about each of the plug-in's parameters: how often a value came from the
// plug-in's side, and the last one (normalised).
class Reports
{
public:
    explicit Reports (const Parameters& p) : params (p)
    {
        for (int i = 0; i < kNumParams; ++i)
            params[i]->addListener (&heard[static_cast<size_t> (i)]);
    }

    ~Reports()
    {
        for (int i = 0; i < kNumParams; ++i)
            params[i]->removeListener (&heard[static_cast<size_t> (i)]);
    }

    struct Heard final : juce::AudioProcessorParameter::Listener
    {
        int count = 0;
        float last = -1.0f;
        void parameterValueChanged (int, float value) override { ++count, last = value; }
        void parameterGestureChanged (int, bool) override {}
    };

    const Heard& operator[] (int i) const { return heard[static_cast<size_t> (i)]; }
    void clear() { heard = {}; }

private:
    const Parameters& params;
    std::array<Heard, kNumParams> heard;
};

// Each host knows every value on start without a report from the plug-in (the LV2 host from the
// description of the control ports, the VST3 host by asking): an unasked report would count as the
// user's edit. After a restore it hears every value the restore set, and the ones it left alone.
TEST_P (Hosted, KnowsEveryValueOnStartAndHearsThemAfterARestore)
{
    auto source = host.create();
    ASSERT_NE (source, nullptr);
    const auto edited = ownParameters (*source, GetParam());
    ASSERT_TRUE (allFound (edited));
    makeEdits (edited);
    host.render (*source, {}, 512, 512);
    const auto saved = save (*source);
    std::map<int, float> restoredValue;
    for (const auto& [index, value] : kEdits)
        restoredValue[index] = value;

    auto instance = host.create();
    ASSERT_NE (instance, nullptr);
    const auto params = ownParameters (*instance, GetParam());
    ASSERT_TRUE (allFound (params));
    Reports reports (params);
    host.render (*instance, {}, 512, 512);
    for (int i = 0; i < kNumParams; ++i)
    {
        SCOPED_TRACE ("started, parameter " + std::to_string (i));
        EXPECT_EQ (reports[i].count, 0);
        EXPECT_NEAR (toReal (i, params[i]->getValue()), expectedDefault (i), 1e-6);
    }

    reports.clear();
    instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    host.render (*instance, {}, 512, 512);
    for (int i = 0; i < kNumParams; ++i)
    {
        SCOPED_TRACE ("restored, parameter " + std::to_string (i));
        const float expected = restoredValue.count (i) != 0 ? restoredValue[i] : expectedDefault (i);
        EXPECT_GE (reports[i].count, 1);
        EXPECT_NEAR (toReal (i, reports[i].last), expected, 1e-6);
        EXPECT_NEAR (toReal (i, params[i]->getValue()), expected, 1e-6);
    }
}

// kvarn-render drives the processor directly; the hosted plug-in must give the same samples for
// the same note, block size and rate, since the wrapper only carries MIDI and audio across.
TEST_P (Hosted, RendersANoteExactlyAsKvarnRenderDoes)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const juce::TemporaryFile midiFile (".mid"), wavFile (".wav");

    // 960 ticks per quarter at the file's default 120 BPM: 1920 ticks a second.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)), 192); // 0.1 s
    track.addEvent (juce::MidiMessage::noteOff (1, 57), 1152);                               // 0.6 s
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    {
        juce::FileOutputStream out (midiFile.getFile());
        ASSERT_TRUE (out.openedOk() && file.writeTo (out));
    }

    const auto render = process_support::run ({ KVARN_RENDER_PATH, "--rate", "48000", "--block", juce::String (blockSize), "--tempo", "120",
                                                "--seconds", "1.0", midiFile.getFile().getFullPathName(), wavFile.getFile().getFullPathName() });
    ASSERT_EQ (render.exitCode, 0) << render.output();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile.getFile()), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 48000);
    juce::AudioBuffer<float> expected (2, 48000);
    reader->read (&expected, 0, 48000, 0, true, true);

    auto instance = host.create (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    // clang-format off
    const auto actual = host.render (*instance, { { 4800, juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)) },
                                                  { 28800, juce::MidiMessage::noteOff (1, 57) } },
                                     48000, blockSize);
    // clang-format on

    EXPECT_GT (peak (expected, 4800, 24000), 0.01f) << "the note should be audible";
    EXPECT_EQ (peak (expected, 0, 4800), 0.0f) << "nothing sounds before the note";
    float worst = 0.0f;
    int where = -1;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 48000; ++j)
            if (const auto d = std::abs (actual.getSample (c, j) - expected.getSample (c, j)); d > worst)
            {
                worst = d;
                where = j;
            }
    EXPECT_LE (worst, 1e-6f) << "largest difference at sample " << where;
}

TEST_P (Hosted, StateSavedByTheHostRestoresInAFreshInstance)
{
    auto first = host.create();
    ASSERT_NE (first, nullptr);
    auto params = ownParameters (*first, GetParam());
    ASSERT_TRUE (allFound (params));
    makeEdits (params);
    host.render (*first, {}, 512, 512); // an LV2 host delivers parameter changes with the next run
    const auto saved = save (*first);

    auto second = host.create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    host.render (*second, {}, 512, 512);
    const auto restored = ownParameters (*second, GetParam());
    ASSERT_TRUE (allFound (restored));
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_NEAR (restored[i]->getValue(), params[i]->getValue(), 1e-6) << "parameter " << i;
    for (const auto& [index, value] : kEdits)
        EXPECT_NEAR (toReal (index, restored[index]->getValue()), value, 1e-6) << "parameter " << index;
}

TEST_P (Hosted, SavingRestoringAndSavingAgainGivesTheSameBytes)
{
    auto first = host.create();
    ASSERT_NE (first, nullptr);
    auto params = ownParameters (*first, GetParam());
    ASSERT_TRUE (allFound (params));
    makeEdits (params);
    host.render (*first, phrase (48000.0, 0.2), 9600, 512);
    const auto saved = save (*first);
    EXPECT_GT (saved.getSize(), 400u) << "the host's block wraps the plug-in's 400 bytes";

    auto second = host.create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    host.render (*second, {}, 512, 512);
    EXPECT_EQ (bytes (save (*second)), bytes (saved));

    // Restoring into an instance that has already played and been changed gives the same again.
    params[3]->setValueNotifyingHost (0.9f);
    host.render (*first, {}, 512, 512);
    first->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    host.render (*first, {}, 512, 512);
    EXPECT_EQ (bytes (save (*first)), bytes (saved));
}

// What a validator does: every common rate, block sizes from 1 to 1024, and a host that changes
// the size from one block to the next. No sample may be NaN, infinite or subnormal.
TEST_P (Hosted, RendersCleanSamplesAtEveryRateAndBlockSize)
{
    const int sizes[] = { 1, 2, 3, 5, 16, 31, 32, 33, 64, 100, 128, 255, 256, 441, 512, 1000, 1023, 1024 };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto instance = host.create (rate, 1024);
        ASSERT_NE (instance, nullptr);
        const auto total = static_cast<int> (rate * 0.3);
        const auto events = phrase (rate, 0.3);
        for (const int size : sizes)
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + ", block " + std::to_string (size));
            instance->releaseResources();
            instance->prepareToPlay (rate, size);
            EXPECT_EQ (firstBadSample (host.render (*instance, events, total, size)), -1);
        }

        SCOPED_TRACE ("rate " + std::to_string (rate) + ", varying blocks");
        std::minstd_rand random (static_cast<unsigned> (rate));
        instance->releaseResources();
        instance->prepareToPlay (rate, 1024);
        // clang-format off
        const auto out = host.render (*instance, events, static_cast<int> (rate), [&] { return 1 + static_cast<int> (random() % 1024); }, [] (int) {});
        // clang-format on
        EXPECT_EQ (firstBadSample (out), -1);
        EXPECT_GT (peak (out, 0, out.getNumSamples()), 0.01f) << "the phrase should be audible";
    }
}

// Automation as a host writes it, one value per 32-sample sub-block: LEVEL ramps to 0 while the
// filter and two matrix cells sweep. The note must fall silent, and nothing may blow up.
TEST_P (Hosted, FollowsAutomationInThirtyTwoSampleSubBlocks)
{
    constexpr double rate = 48000.0;
    auto instance = host.create (rate, 32);
    ASSERT_NE (instance, nullptr);
    auto params = ownParameters (*instance, GetParam());
    ASSERT_TRUE (allFound (params));

    const int total = 48000, rampStart = 9600, rampEnd = 24000;
    // clang-format off
    const auto out = host.render (*instance, { { 0, juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (110)) } }, total,
                                  [] { return 32; },
                                  [&] (int start)
                                  {
                                      const auto t = static_cast<float> (start) / total;
                                      params[12]->setValueNotifyingHost (0.5f + 0.5f * std::sin (40.0f * t));
                                      params[13]->setValueNotifyingHost (t);
                                      params[60]->setValueNotifyingHost (toNormalised (60, std::cos (25.0f * t)));
                                      params[86]->setValueNotifyingHost (toNormalised (86, 2.0f * t - 1.0f));
                                      const auto ramp = juce::jlimit (0.0f, 1.0f, static_cast<float> (rampEnd - start) / (rampEnd - rampStart));
                                      params[29]->setValueNotifyingHost (0.55f * ramp);
                                  });
    // clang-format on

    EXPECT_EQ (firstBadSample (out), -1);
    const auto before = peak (out, 4800, rampStart - 4800);
    EXPECT_GT (before, 0.01f) << "the held note should sound before LEVEL falls";
    // 100 ms after LEVEL reached 0 the 8 ms smoothing has left less than a millionth.
    EXPECT_LT (peak (out, rampEnd + 4800, total - rampEnd - 4800), before * 1e-3f);
    EXPECT_NEAR (toReal (29, params[29]->getValue()), 0.0f, 1e-6);
}

// The audio thread renders without pause while the message thread saves and restores state and
// reads, writes and formats parameters, as a host's editor, undo and automation lanes do.
TEST_P (Hosted, SurvivesStateAndParameterCallsWhileAudioRuns)
{
    auto instance = host.create (48000.0, 128);
    ASSERT_NE (instance, nullptr);
    auto params = ownParameters (*instance, GetParam());
    ASSERT_TRUE (allFound (params));
    const auto initial = save (*instance);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, badBlocks { 0 };
    // clang-format off
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        for (int n = 0; running.load(); ++n)
        {
            midi.clear();
            if (n % 20 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n % 30, static_cast<juce::uint8> (100)), n % 128);
            if (n % 20 == 13)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 5);
            buffer.clear();
            instance->processBlock (buffer, midi);
            if (firstBadSample (buffer) != -1)
                ++badBlocks;
            ++blocks;
        }
    });
    // clang-format on

    std::minstd_rand random (7);
    // Two seconds of racing, and on a loaded machine as long as it takes both sides to get a
    // fair number of turns (up to a minute).
    const auto start = juce::Time::getMillisecondCounter();
    int rounds = 0;
    // clang-format off
    const auto racing = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        return elapsed < 2000 || ((rounds <= 20 || blocks.load() <= 100) && elapsed < 60000);
    };
    // clang-format on
    while (racing())
    {
        const auto block = save (*instance);
        const auto& load = rounds % 2 == 0 ? initial : block;
        instance->setStateInformation (load.getData(), static_cast<int> (load.getSize()));
        for (int k = 0; k < 8; ++k)
        {
            auto* p = params[static_cast<int> (random() % kNumParams)];
            p->beginChangeGesture();
            p->setValueNotifyingHost (static_cast<float> (random() % 1001) / 1000.0f);
            p->endChangeGesture();
            EXPECT_TRUE (p->getText (p->getValue(), 64).isNotEmpty());
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        ++rounds;
    }
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (rounds, 20);
    EXPECT_EQ (badBlocks.load(), 0);

    // Whatever the race left behind is still a state that survives a round trip. Both hosts hand
    // a parameter change to a plug-in whose audio runs only with its next block, so the last
    // round's changes go through one first.
    host.render (*instance, {}, 128, 128);
    const auto last = save (*instance);
    auto fresh = host.create (48000.0, 128);
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (last.getData(), static_cast<int> (last.getSize()));
    host.render (*fresh, {}, 128, 128);
    const auto restored = ownParameters (*fresh, GetParam());
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_NEAR (restored[i]->getValue(), params[i]->getValue(), 1e-6) << "parameter " << i;
}

// Every note-off is heard however the host times it: in a process call of no samples (applied
// before the next call's first sample, in order), stamped at or past the block's end (applied
// before its last sample), after a flood of other messages in one block. A VST3 host sends at most
// 2,048 events a block (the framework's host drops the rest, as Steinberg's rules have it), and
// controllers as parameter changes, one a block: the flood here is 2,000 of key pressure, which
// stays events. The LV2 tests send 100,000.
TEST (HostedVst3, EveryNoteOffIsHeardHoweverTheHostTimesIt)
{
    Host host (Kind::vst3);
    ASSERT_TRUE (host.found());
    constexpr int kBlock = 512;
    const auto play = [&host] (const std::vector<MidiBlock>& blocks) {
        std::vector<float> left, right;
        auto instance = host.create (48000.0, kBlock);
        if (instance == nullptr)
            return std::make_pair (left, right);
        const auto params = ownParameters (*instance, Kind::vst3);
        params[19]->setValueNotifyingHost (0.0f); // no release
        params[27]->setValueNotifyingHost (0.0f); // no echo
        juce::AudioBuffer<float> buffer (2, kBlock);
        auto all = blocks;
        all.insert (all.end(), 40, MidiBlock { kBlock, {} });
        for (const auto& block : all)
        {
            juce::MidiBuffer midi;
            for (const auto& e : block.events)
                midi.addEvent (e.bytes.data(), static_cast<int> (e.bytes.size()), static_cast<int> (e.frame));
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, block.frames);
            view.clear();
            instance->processBlock (view, midi);
            left.insert (left.end(), view.getReadPointer (0), view.getReadPointer (0) + block.frames);
            right.insert (right.end(), view.getReadPointer (1), view.getReadPointer (1) + block.frames);
        }
        return std::make_pair (left, right);
    };
    const auto peakOf = [] (auto from, auto to) {
        float result = 0.0f;
        for (auto x = from; x != to; ++x)
            result = std::max (result, std::abs (*x));
        return result;
    };
    for (const auto& c : noteOffCases (kBlock, { 2000 }, 0xa0))
    {
        SCOPED_TRACE (c.what);
        const auto [left, right] = play (c.played);
        const auto [expectedLeft, expectedRight] = play (c.expected);
        ASSERT_FALSE (left.empty());
        EXPECT_EQ (left, expectedLeft);
        EXPECT_EQ (right, expectedRight);
        EXPECT_EQ (peakOf (left.begin(), left.end()) > 0.01f, c.sounds);
        EXPECT_LT (peakOf (left.end() - 8000, left.end()), 1e-4f) << "the note still sounds";
    }
}

// The faceplate's width is part of the saved state: a new one (here the host's window sized anew)
// marks the project changed, which the framework's host hears as a change of the state that no
// parameter shows; the same width again, or a state the host restores, is no news.
//
// The framework reaches for its display once, as it starts, so the test runs in a copy of this
// program started on an X server of the test's own.
TEST (HostedVst3, ANewFaceplateWidthMarksTheProjectChanged)
{
    constexpr const char* kInside = "KVARN_HOST_TEST_ON_ITS_OWN_DISPLAY";
    if (std::getenv (kInside) == nullptr)
    {
        if (! test_display::PrivateServer::start())
            GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
        test_display::makeWindowManagerAtoms();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto copy = process_support::run ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  juce::String ("--gtest_filter=") + test->test_suite_name() + "." + test->name() },
                                                { { juce::String (kInside) + "=1" }, {} });
        EXPECT_EQ (copy.exitCode, 0) << copy.output();
        EXPECT_TRUE (copy.output().contains ("[  PASSED  ] 1 test")) << copy.output();
        return;
    }

    Host host (Kind::vst3);
    ASSERT_TRUE (host.found());
    auto instance = host.create();
    ASSERT_NE (instance, nullptr);
    const auto fresh = save (*instance);

    struct News final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++told;
        }
        int told = 0;
    } news;
    instance->addListener (&news);
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); };

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    settle();
    EXPECT_EQ (editor->getWidth(), 1060);
    EXPECT_EQ (news.told, 0) << "opening is no change";

    editor->setSize (1200, 781);
    settle();
    EXPECT_EQ (news.told, 1) << "a new width";
    editor->setSize (1200, 781);
    settle();
    EXPECT_EQ (news.told, 1) << "the same width";
    instance->setStateInformation (fresh.getData(), static_cast<int> (fresh.getSize()));
    settle();
    EXPECT_EQ (news.told, 1) << "the host's own restore";

    editor.reset();
    instance->removeListener (&news);
}

INSTANTIATE_TEST_SUITE_P (Formats, Hosted, ::testing::Values (Kind::vst3, Kind::lv2), kindName);
} // namespace
