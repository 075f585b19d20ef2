#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace testing_support;

TEST (Processor, AnswersTheHostsFixedQuestions)
{
    Reactor reactor;
    EXPECT_EQ (reactor.getName(), "KVARN");
    EXPECT_EQ (reactor.getTailLengthSeconds(), 140.0);
    EXPECT_TRUE (reactor.acceptsMidi());
    EXPECT_FALSE (reactor.producesMidi());
    EXPECT_FALSE (reactor.isMidiEffect());
    EXPECT_TRUE (reactor.hasEditor());
    EXPECT_EQ (reactor.getNumPrograms(), 1);
    EXPECT_EQ (reactor.getCurrentProgram(), 0);
    EXPECT_TRUE (reactor.getProgramName (0).isEmpty());
    // Neither call may have an effect: program 3 does not exist when there is one program, so the
    // current one stays 0, and the rename leaves the name empty.
    reactor.setCurrentProgram (3);
    reactor.changeProgramName (0, "renamed");
    EXPECT_EQ (reactor.getCurrentProgram(), 0);
    EXPECT_TRUE (reactor.getProgramName (0).isEmpty());

    EXPECT_EQ (reactor.getBusCount (true), 0);
    ASSERT_EQ (reactor.getBusCount (false), 1);
    EXPECT_EQ (reactor.getBus (false, 0)->getName(), "Stereo");
    EXPECT_EQ (reactor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (Processor, AcceptsOnlyAStereoMainOutput)
{
    Reactor reactor;
    // clang-format off
    const auto layoutWith = [] (juce::AudioChannelSet output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };
    // clang-format on
    EXPECT_TRUE (reactor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    // Rejected for having one channel, and 5.1 below for having six: the output must be exactly
    // stereo, not merely at least or at most two channels.
    EXPECT_FALSE (reactor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (reactor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (reactor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::disabled())));
    // Here outputBuses is empty, which differs from the disabled case above, where a bus is
    // present but has no channels. The check has to cope with both.
    EXPECT_FALSE (reactor.checkBusesLayoutSupported (juce::AudioProcessor::BusesLayout {}));
}

TEST (Processor, PrepareSizesTheEchoLineToTwoSecondsAndSettlesTheParameters)
{
    Reactor reactor;
    // Set before the first prepare, so that smooth must already stand at 0.8 afterwards. A
    // smoothed value that started elsewhere would glide at the start of the sound.
    setParameter (reactor, gj::kCutoff, 0.8f);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The same processor is prepared three times, so the echo line has to be resized on each
        // call: 88200 entries, then 96000, then 192000.
        reactor.prepareToPlay (rate, 512);
        EXPECT_EQ (ReactorInternals::engine (reactor).echoLine().size(), static_cast<size_t> (2 * rate));
        EXPECT_EQ (ReactorInternals::engine (reactor).state().sampleRate, rate);
        EXPECT_EQ (ReactorInternals::engine (reactor).state().smooth[gj::kCutoff], 0.8f);
        EXPECT_EQ (ReactorInternals::engine (reactor).targets()[gj::kCutoff], 0.8f);
    }
}

TEST (Processor, EveryWayAValueChangesBetweenBlocksReachesTheEngine)
{
    // The block reads the 96 values only after one of them has changed; each way a host, the
    // faceplate or a restore changes a value must count as a change.
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Lets the engine take in its starting values first, so that the blocks in the loop below
    // respond to the change made there and not to one left from construction.
    reactor.processBlock (buffer, midi);
    auto* cutoff = reactor.params[gj::kCutoff];

    // This first value only gives the variable its type. The block below replaces it with a state
    // whose cutoff is 0.25, unlike any cutoff the earlier ways set.
    auto other = saveState (reactor);
    {
        Reactor source;
        setParameter (source, gj::kCutoff, 0.25f);
        other = saveState (source);
    }
    // clang-format off
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "the host's raw value", [&] { static_cast<juce::AudioProcessorParameter*> (cutoff)->setValue (cutoff->convertTo0to1 (0.61f)); } },
        { "a value notifying the host", [&] { setParameter (reactor, gj::kCutoff, 0.42f); } },
        { "an assignment", [&] { *cutoff = 0.9f; } },
        { "a restored state", [&] { loadState (reactor, other); } },
        { "a built-in sound", [&] { reactor.loadSound (5); } },
    };
    // clang-format on
    for (const auto& [name, change] : ways)
    {
        // The ways run in order on one processor, with the cutoff going to about 0.61, 0.42, 0.9
        // and 0.25 before the built-in sound loads. Each of those four differs from the one
        // before, so a missed change shows up as a stale target.
        change();
        reactor.processBlock (buffer, midi);
        // Compares the whole set of targets, not just the cutoff, because a restore or a loaded
        // sound can move many values at once.
        EXPECT_EQ (ReactorInternals::engine (reactor).targets(), parameterValues (reactor)) << name;
        // A block with no change leaves the targets as they are.
        reactor.processBlock (buffer, midi);
        EXPECT_EQ (ReactorInternals::engine (reactor).targets(), parameterValues (reactor)) << name;
    }
    EXPECT_EQ (ReactorInternals::engine (reactor).targets()[gj::kCutoff], reactor.soundValue (gj::kCutoff));
}

// In no format does the processor report a value that did not change, on prepare or on the
// restore of the state it holds: a host would count the report as the user's edit and mark its
// project changed.
TEST (Processor, ReportsNoUnchangedValueOnPrepareOrRestoreInAnyFormat)
{
    // Counts value reports from all the parameters together. Gestures are ignored, since the test
    // is about values alone.
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        int reports = 0;
        void parameterValueChanged (int, float) override { ++reports; }
        void parameterGestureChanged (int, bool) override {}
    };

    for (const auto format : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3,
                               juce::AudioProcessor::wrapperType_Standalone })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (format));
        // A format's wrapper names itself to the framework before it creates the processor.
        juce::AudioProcessor::setTypeOfNextNewPlugin (format);
        Reactor reactor;
        // The type is a setting outside the processor that the constructor picks up, so it is put
        // back at once. Otherwise processors made later could take on this format.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // Without this check, a format that failed to take effect would leave the loop testing the
        // same case three times.
        ASSERT_EQ (reactor.wrapperType, format);
        const auto state = saveState (reactor);

        // Attached only after the state has been saved, so the count covers just the prepare and
        // the restore.
        Counter counter;
        for (auto* parameter : reactor.params)
            parameter->addListener (&counter);
        reactor.prepareToPlay (48000.0, 512);
        loadState (reactor, state);
        EXPECT_EQ (counter.reports, 0);
        // The counter is declared after the processor and so is destroyed first. It must be
        // detached here, or the parameters would be left holding a pointer to a dead listener.
        for (auto* parameter : reactor.params)
            parameter->removeListener (&counter);
    }
}

// Only the VST3 build has a bypass switch, and it is none of the 96 parameters. Bypassed, a block
// is silent and the voice stands still: let go, it plays on as if the bypassed blocks had not been.
TEST (Processor, OnlyAVst3BuildHasABypassSwitchThatHoldsTheVoiceSilent)
{
    for (const auto format : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3,
                               juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (format));
        juce::AudioProcessor::setTypeOfNextNewPlugin (format);
        Reactor reactor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ (reactor.getParameters().size(), gj::kNumParams);
        // Comparing two booleans tests both directions: the switch must exist for VST3 and must be
        // absent for the other three types.
        EXPECT_EQ (reactor.getBypassParameter() != nullptr, format == juce::AudioProcessor::wrapperType_VST3);
    }

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    Reactor bypassed;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // The reference voice: it gets the same note and the same blocks, except that it is never
    // given the bypassed one.
    Reactor plain;
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 45, 1.0f), 0);
    for (auto* reactor : { &bypassed, &plain })
    {
        reactor->prepareToPlay (48000.0, 256);
        // Both processors are given the same MIDI buffer, so this relies on renderBlock leaving
        // the caller's copy intact. If the first call emptied it, the second processor would play
        // no note.
        renderBlock (*reactor, 100, note);
    }

    bypassed.getBypassParameter()->setValueNotifyingHost (1.0f);
    juce::MidiBuffer unheard;
    // This message falls inside the bypassed block and must be lost with it. Had it reached the
    // voice, the note would be released and the resumed sound would differ from the reference.
    unheard.addEvent (juce::MidiMessage::allNotesOff (1), 3);
    const auto silent = renderBlock (bypassed, 256, unheard);
    EXPECT_EQ (std::count (silent.left.begin(), silent.left.end(), 0.0f), 256);
    EXPECT_EQ (std::count (silent.right.begin(), silent.right.end(), 0.0f), 256);
    bypassed.getBypassParameter()->setValueNotifyingHost (0.0f);

    // Both voices have rendered 100 samples so far, so this compares their samples 100 to 399. Had
    // the bypassed block moved an oscillator or envelope on, the two would be 256 samples apart.
    const auto resumed = renderBlock (bypassed, 300);
    const auto expected = renderBlock (plain, 300);
    EXPECT_EQ (resumed.left, expected.left);
    EXPECT_EQ (resumed.right, expected.right);
    // Guards against a hollow pass: two silent outputs would also be equal.
    EXPECT_GT (*std::max_element (expected.left.begin(), expected.left.end()), 0.01f);
}

// A raw value that is not a number (a host may write one) keeps the target the engine had, through
// a new prepare as between blocks: taken in there, the echo time's sent the line's reader anywhere.
TEST (Processor, AValueThatIsNotANumberKeepsItsTargetThroughPrepare)
{
    Reactor broken, plain;
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 50, 1.0f), 0);
    for (auto* reactor : { &broken, &plain })
    {
        reactor->prepareToPlay (44100.0, 256);
        renderBlock (*reactor, 256, note);
    }
    // Covers an echo value, a filter value and one matrix entry. setValue stores the raw value
    // without notifying listeners, as a host's direct write would.
    for (const int index : { int { gj::kEchoTime }, int { gj::kCutoff }, gj::kMatrix + 12 })
        static_cast<juce::AudioProcessorParameter*> (broken.params[static_cast<size_t> (index)])->setValue (std::nanf (""));
    // Confirms that the parameter really holds NaN. If it had been replaced on the way in, the
    // rest of the test would prove nothing.
    ASSERT_TRUE (std::isnan (broken.params[gj::kEchoTime]->get()));

    for (auto* reactor : { &broken, &plain })
    {
        // A new rate makes prepare set up the engine afresh, while the broken values are still in
        // the parameters.
        reactor->prepareToPlay (32000.0, 256);
        // NaN compares unequal even to itself, so a single one among the targets makes this fail,
        // including on the pass that compares plain with itself.
        EXPECT_EQ (ReactorInternals::engine (*reactor).targets(), ReactorInternals::engine (plain).targets());
    }
    const auto out = renderBlock (broken, 4000, note);
    const auto expected = renderBlock (plain, 4000, note);
    EXPECT_TRUE (allFinite (out.left) && allFinite (out.right));
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
}

TEST (Processor, OscilloscopeRingHoldsEveryFourthLeftSampleAcrossBlocks)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 512);
    // A note keeps the left channel moving, so each slot can be matched to its own sample.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    const auto first = renderBlock (reactor, 512, midi);
    // Sample 508 is the last one of this block to enter the ring, in slot 127. Were it zero, a
    // slot that was never written could pass for a correct one.
    ASSERT_NE (first.left[508], 0.0f);

    // The count runs in samples, not slots. A sample is stored when its count divides by 4, in
    // slot count / 4, so these 512 samples fill slots 0 to 127.
    EXPECT_EQ (reactor.scopeCount.load(), 512u);
    for (size_t j = 0; j < 512; j += 4)
        EXPECT_EQ (reactor.scope[j / 4].load(), first.left[j]) << j;

    // These samples have counts 512 to 514. Only 512 divides by 4, so slot 128 is written and slot
    // 129 keeps its initial zero.
    const auto second = renderBlock (reactor, 3);
    EXPECT_EQ (reactor.scopeCount.load(), 515u);
    EXPECT_EQ (reactor.scope[128].load(), second.left[0]);
    EXPECT_EQ (reactor.scope[129].load(), 0.0f);

    // Counts 515..522: the first sample to reach the ring is this block's second (count 516).
    const auto third = renderBlock (reactor, 8);
    EXPECT_EQ (reactor.scopeCount.load(), 523u);
    EXPECT_EQ (reactor.scope[129].load(), third.left[1]);
    // Sample 5 of this block has count 515 + 5 = 520, and 520 / 4 = 130.
    EXPECT_EQ (reactor.scope[130].load(), third.left[5]);

    // prepareToPlay leaves the ring and its count alone.
    reactor.prepareToPlay (44100.0, 64);
    EXPECT_EQ (reactor.scopeCount.load(), 523u);
    EXPECT_EQ (reactor.scope[0].load(), first.left[0]);
}

TEST (Processor, HostTempoIsClampedAndAMissingOrBrokenTempoKeepsTheLastOne)
{
    Reactor reactor;
    FixedPlayHead head;
    reactor.prepareToPlay (48000.0, 64);
    renderBlock (reactor, 16);
    EXPECT_EQ (ReactorInternals::engine (reactor).state().tempo, 120.0) << "no play head";

    reactor.setPlayHead (&head);
    // The steps are a sequence, not separate cases: where a report is missing or not finite, the
    // expected tempo is whatever the step before left behind.
    struct Step
    {
        std::optional<double> reported;
        double expected;
    };
    // Finite tempos are held within 10 to 500, so 5 becomes 10 and 900 becomes 500. Infinity is
    // not clamped to the nearer limit but ignored like NaN, which is why 133 survives all three.
    const Step steps[] = {
        { std::nullopt, 120.0 },
        { 5.0, 10.0 },
        { 900.0, 500.0 },
        { 133.0, 133.0 },
        { std::nullopt, 133.0 },
        { std::numeric_limits<double>::quiet_NaN(), 133.0 },
        { std::numeric_limits<double>::infinity(), 133.0 },
        { -std::numeric_limits<double>::infinity(), 133.0 },
        { 10.0, 10.0 },
    };
    for (const auto& step : steps)
    {
        head.bpm = step.reported;
        renderBlock (reactor, 16);
        EXPECT_EQ (ReactorInternals::engine (reactor).state().tempo, step.expected) << (step.reported ? *step.reported : -1.0);
    }

    // The play head last reported 10, so finding 120 here, before any block is rendered, shows
    // that prepare itself resets the tempo.
    reactor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (ReactorInternals::engine (reactor).state().tempo, 120.0);
    // The play head is destroyed before the processor, which holds only a pointer to it, so the
    // pointer is cleared first.
    reactor.setPlayHead (nullptr);
}

TEST (Processor, NaNTempoNeverReachesTheOutput)
{
    Reactor reactor;
    FixedPlayHead head;
    head.bpm = std::numeric_limits<double>::quiet_NaN();
    reactor.setPlayHead (&head);
    reactor.prepareToPlay (48000.0, 256);
    // These two routes give a tempo-dependent value a way into pitch and cutoff. Without them a
    // NaN could sit in the modulation unheard, and the output would look finite.
    setParameter (reactor, gj::matrixIndex (gj::kSourceLfoB, gj::kTargetPitch), 1.0f);
    setParameter (reactor, gj::matrixIndex (gj::kSourceHold, gj::kTargetCut), 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, 1.0f), 0);
    const auto out = renderBlock (reactor, 4096, midi);
    EXPECT_TRUE (allFinite (out.left));
    EXPECT_TRUE (allFinite (out.right));
    // A phase builds on its previous value, so one NaN would stay in it for good. Checking the
    // state catches that even if the samples happen to look sound.
    EXPECT_TRUE (std::isfinite (ReactorInternals::engine (reactor).state().phaseLfoB));
    reactor.setPlayHead (nullptr);
}

TEST (Processor, MidiIsAppliedAtItsSamplePositionAndAtTheLastSampleWhenStampedPastTheBlock)
{
    // clang-format off
    const auto noteAt = [] (int position, int blockLength)
    {
        Reactor reactor;
        reactor.prepareToPlay (48000.0, blockLength);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), position);
        juce::AudioBuffer<float> buffer (2, blockLength);
        reactor.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty()) << "the processor passes no MIDI on";
        std::vector<float> left (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockLength);
        return std::make_pair (ReactorInternals::engine (reactor).state().gate, left);
    };
    // clang-format on

    // A note timed at sample 0 sounds from sample 0.
    const auto [gateAtZero, fromZero] = noteAt (0, 64);
    EXPECT_TRUE (gateAtZero);
    EXPECT_NE (fromZero[0], 0.0f);

    // A note timed at sample 40 leaves samples 0..39 exactly as silent as before.
    const auto [gateAt40, from40] = noteAt (40, 64);
    EXPECT_TRUE (gateAt40);
    for (size_t j = 0; j < 40; ++j)
        EXPECT_EQ (from40[j], 0.0f) << j;
    EXPECT_NE (from40[40], 0.0f);

    // Timed at or past the block's end: applied before the block's last sample, as one timed there.
    const auto [gateAtLast, atLast] = noteAt (63, 64);
    for (const int position : { 64, 100, 1 << 30 })
    {
        const auto [gate, out] = noteAt (position, 64);
        EXPECT_TRUE (gate) << position;
        EXPECT_EQ (out, atLast) << position;
    }
    EXPECT_NE (atLast[63], 0.0f);
}

TEST (Processor, SystemExclusiveMessagesNeverReachTheVoice)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 64);
    // Between the 0xf0 and 0xf7 that frame the message, the bytes 0x90 0x40 0x7f would read as a
    // note-on for key 64. Handling that looked at the payload would open the gate.
    const juce::uint8 sysex[] = { 0xf0, 0x90, 0x40, 0x7f, 0xf7 };
    juce::MidiBuffer midi;
    midi.addEvent (sysex, 5, 0);
    renderBlock (reactor, 64, midi);
    EXPECT_FALSE (ReactorInternals::engine (reactor).state().gate);
    EXPECT_EQ (ReactorInternals::notes (reactor).noteCount, 0);
}

// A block of no samples renders nothing, and its MIDI is heard before the next block's first
// sample, in order: the next blocks sound as if it had come with them.
TEST (Processor, ZeroSampleBlockRendersNothingAndItsMidiIsHeardFirstInTheNext)
{
    const auto play = [] (bool apart) {
        Reactor reactor;
        reactor.prepareToPlay (48000.0, 64);
        juce::MidiBuffer first;
        first.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), 0);
        first.addEvent (juce::MidiMessage::noteOn (1, 67, 0.5f), 0);
        first.addEvent (juce::MidiMessage::noteOff (1, 67), 0);
        if (apart)
        {
            juce::AudioBuffer<float> none (2, 0);
            reactor.processBlock (none, first);
            EXPECT_TRUE (first.isEmpty());
            EXPECT_EQ (reactor.scopeCount.load(), 0u);
            first.clear();
        }
        auto out = renderBlock (reactor, 256, first);
        EXPECT_EQ (ReactorInternals::notes (reactor).noteCount, 1);
        return out.left;
    };
    const auto apart = play (true);
    EXPECT_EQ (apart, play (false));
    EXPECT_NE (apart[0], 0.0f);
}

// Messages of one or two bytes (program change, channel pressure) are taken as they are, without
// being read as three-byte ones, and change nothing the voice plays.
TEST (Processor, ShortMessagesChangeNothing)
{
    const auto play = [] (bool withShort) {
        Reactor reactor;
        reactor.prepareToPlay (48000.0, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        if (withShort)
            for (const auto& m : { juce::MidiMessage::programChange (1, 5), juce::MidiMessage::channelPressureChange (1, 90),
                                   juce::MidiMessage::midiClock(), juce::MidiMessage (0xc0, 0x10) })
                midi.addEvent (m, 20);
        return renderBlock (reactor, 256, midi).left;
    };
    EXPECT_EQ (play (true), play (false));
}

TEST (Processor, PrepareToPlayForgetsHeldNotesAndSilencesTheVoice)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), 0);
    renderBlock (reactor, 64, midi);
    // Makes sure that a note is held before the second prepare. Otherwise the zero count checked
    // afterwards would hold trivially.
    ASSERT_EQ (ReactorInternals::notes (reactor).noteCount, 1);

    reactor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (ReactorInternals::notes (reactor).noteCount, 0);
    EXPECT_FALSE (ReactorInternals::engine (reactor).state().gate);
    EXPECT_EQ (ReactorInternals::engine (reactor).state().env, 0.0);
    EXPECT_EQ (ReactorInternals::engine (reactor).state().note, 48.0);
    // A fixed restart value means that random numbers drawn after a prepare do not depend on what
    // was played before it.
    EXPECT_EQ (ReactorInternals::engine (reactor).state().randomState, 1234567u);
}

// Calls a host should never make still give finite silence or sound, never a crash.
TEST (Processor, SurvivesBlocksWithoutPrepareAndAbsurdSampleRates)
{
    // clang-format off
    const auto playNote = [] (Reactor& reactor)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), 0);
        return renderBlock (reactor, 256, midi);
    };
    // clang-format on

    {
        Reactor unprepared;
        const auto out = playNote (unprepared);
        for (auto s : out.left)
            EXPECT_EQ (s, 0.0f);
    }

    // None of these gives a usable two-second line: 0.25 comes to half a sample, and 1.0e12 would
    // ask for two million million entries. The engine must end up with an empty line and stay
    // silent even with a note held.
    for (const double rate : { 0.0, -48000.0, 0.25, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 1.0e12 })
    {
        Reactor reactor;
        reactor.prepareToPlay (rate, 256);
        EXPECT_TRUE (ReactorInternals::engine (reactor).echoLine().empty()) << rate;
        const auto out = playNote (reactor);
        for (auto s : out.left)
            EXPECT_EQ (s, 0.0f) << rate;
    }

    // Tiny but positive rates still play, finite and bounded.
    for (const double rate : { 1.0, 3.0, 50.0, 1000.0 })
    {
        Reactor reactor;
        reactor.prepareToPlay (rate, 256);
        const auto out = playNote (reactor);
        EXPECT_TRUE (allFinite (out.left)) << rate;
        EXPECT_TRUE (allFinite (out.right)) << rate;
        // Finite is not enough, since a filter run at such a low rate could still produce huge
        // values. The bound catches that.
        for (auto s : out.left)
            EXPECT_LE (std::abs (s), 0.92f) << rate;
    }
}

TEST (Processor, AMonoBufferFromAMisbehavingHostIsFilledWithoutOverrun)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> mono (1, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), 0);
    reactor.processBlock (mono, midi);
    // The count advances by the full 64, so a missing right channel does not shorten the block,
    // and the nonzero last sample below shows that the left one is filled to its end.
    EXPECT_EQ (reactor.scopeCount.load(), 64u);
    EXPECT_NE (mono.getSample (0, 63), 0.0f);
}
