#include "processor/Reactor.h"
#include "processor/Sounds.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using testing_support::setParameter;

// A matrix depth goes through 0..1 and back on its way into the parameter.
constexpr float kMatrixRounding = 2.5e-7f;

// What a host records: gesture starts and ends and value changes, each with the parameter's index.
struct HostRecorder final : juce::AudioProcessorParameter::Listener
{
    enum Kind
    {
        kBegin,
        kValue,
        kEnd
    };

    struct Event
    {
        Kind kind;
        int index;
        float value;
        int soundAtTheTime;
    };

    explicit HostRecorder (Reactor& r) : reactor (r)
    {
        for (auto* parameter : reactor.params)
            parameter->addListener (this);
    }

    ~HostRecorder() override
    {
        for (auto* parameter : reactor.params)
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float value) override { events.push_back ({ kValue, index, value, reactor.currentSound.load() }); }
    void parameterGestureChanged (int index, bool starting) override { events.push_back ({ starting ? kBegin : kEnd, index, 0.0f, reactor.currentSound.load() }); }

    Reactor& reactor;
    std::vector<Event> events;
};

TEST (SoundLoading, LoadingASoundSendsNinetySixOneStepGesturesInIndexOrder)
{
    Reactor reactor;
    setParameter (reactor, gj::kCutoff, 0.9f);
    HostRecorder host (reactor);

    reactor.loadSound (12);

    const auto sound = gj::sound (12);
    ASSERT_EQ (host.events.size(), size_t (3 * gj::kNumParams));
    for (int i = 0; i < gj::kNumParams; ++i)
    {
        const auto* step = &host.events[size_t (3 * i)];
        EXPECT_EQ (step[0].kind, HostRecorder::kBegin) << i;
        EXPECT_EQ (step[1].kind, HostRecorder::kValue) << i;
        EXPECT_EQ (step[2].kind, HostRecorder::kEnd) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (step[k].index, i);
        // The host sees the normalised value of the sound's real value.
        const float expected = (sound[size_t (i)] - gj::rangeStart (i)) / (1.0f - gj::rangeStart (i));
        EXPECT_NEAR (step[1].value, expected, 1e-7f) << i;
        // The sound is recorded before its values arrive, so anything reacting to them sees it.
        EXPECT_EQ (step[0].soundAtTheTime, 12) << i;
    }
}

TEST (SoundLoading, EveryValueOfTheSoundIsWrittenAndNoEditSurvives)
{
    for (const int index : { 2, 7, 13 })
    {
        Reactor reactor;
        reactor.loadSound (4);
        setParameter (reactor, gj::kLevel, 0.01f);
        setParameter (reactor, gj::matrixIndex (gj::kSourceLfoB, gj::kTargetPitch), 0.7f); // no sound uses this cell
        setParameter (reactor, gj::matrixIndex (gj::kSourceY, gj::kTargetFb), -0.4f);

        reactor.loadSound (index);

        EXPECT_EQ (reactor.currentSound.load(), index);
        const auto sound = gj::sound (index);
        for (int i = 0; i < gj::kNumParams; ++i)
        {
            const float tolerance = i < gj::kMatrix ? 0.0f : kMatrixRounding;
            EXPECT_NEAR (reactor.params[size_t (i)]->get(), sound[size_t (i)], tolerance) << "sound " << index << ", parameter " << i;
        }
    }

    // Sound 7's negative envelope depth is inside the matrix range and arrives as it is.
    Reactor reactor;
    reactor.loadSound (7);
    EXPECT_NEAR (reactor.params[size_t (gj::matrixIndex (gj::kSourceEnv, gj::kTargetCut))]->get(), -0.23f, kMatrixRounding);
}

TEST (SoundLoading, AKnobsResetValueComesFromTheCurrentSound)
{
    Reactor reactor;
    EXPECT_EQ (reactor.soundValue (gj::kCutoff), 0.39f);

    reactor.loadSound (13);
    setParameter (reactor, gj::kRes, 0.99f);
    EXPECT_EQ (reactor.soundValue (gj::kRes), gj::sound (13)[gj::kRes]);
    EXPECT_EQ (reactor.soundValue (gj::kInterval), 1.0f);
}
} // namespace

namespace
{
// What a host hears of changes to the saved state that no parameter shows.
struct StateNews final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++told;
    }
    int told = 0;
};
} // namespace

// The processor tells the host of a new built-in sound chosen (once its values are written) and of
// a new faceplate width, each once; what changes nothing, and a state the host itself restores, it
// does not tell.
TEST (SoundLoading, TheSoundChosenAndTheWidthAreAnnouncedWhenTheyChange)
{
    Reactor reactor;
    StateNews news;
    reactor.addListener (&news);
    Reactor other;
    other.loadSound (9);
    other.setEditorWidth (1500);
    const auto saved = testing_support::saveState (other);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        int told, sound, width;
    };
    // clang-format off
    const Step steps[] = {
        { "another sound",                 [&] { reactor.loadSound (3); },          1, 3, 1060 },
        { "the same sound again",          [&] { reactor.loadSound (3); },          0, 3, 1060 },
        { "a new width",                   [&] { reactor.setEditorWidth (1200); },  1, 3, 1200 },
        { "the same width",                [&] { reactor.setEditorWidth (1200); },  0, 3, 1200 },
        { "a width past the largest",      [&] { reactor.setEditorWidth (5000); },  1, 3, Reactor::kMaxEditorWidth },
        { "another past it",               [&] { reactor.setEditorWidth (9000); },  0, 3, Reactor::kMaxEditorWidth },
        { "a state the host restores",     [&] { testing_support::loadState (reactor, saved); }, 0, 9, 1500 },
    };
    // clang-format on
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        news.told = 0;
        step.act();
        EXPECT_EQ (news.told, step.told);
        EXPECT_EQ (reactor.currentSound.load(), step.sound);
        EXPECT_EQ (reactor.editorWidth.load(), step.width);
    }

    // The announcement comes once the sound's values are in the parameters.
    struct AfterValues final : juce::AudioProcessorListener
    {
        explicit AfterValues (Reactor& r) : reactor (r) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
        {
            for (size_t i = 0; i < valuesThen.size(); ++i)
                valuesThen[i] = reactor.params[i]->get();
        }
        Reactor& reactor;
        std::vector<float> valuesThen = std::vector<float> (gj::kNumParams, -2.0f);
    } after (reactor);
    reactor.addListener (&after);
    reactor.loadSound (12);
    for (size_t i = 0; i < after.valuesThen.size(); ++i)
        EXPECT_NEAR (after.valuesThen[i], gj::sound (12)[i], kMatrixRounding) << "parameter " << i;
    reactor.removeListener (&after);
    reactor.removeListener (&news);
}
