// The three kinds of thread that share a processor, all at once, for several seconds: the audio
// thread rendering, the message thread painting the faceplate and turning knobs, and a host thread
// saving and loading state. Built with ThreadSanitizer (./setup.sh tsan) any data race is a report
// and fails the run; in every build the output must stay finite and the state usable.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace juce
{
// The framework's own message-queue step (the body of its dispatch loop), so the message thread
// can serve timers and asynchronous updates between frames without a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int kSeconds = 4;
// The faceplate is painted in software; under ThreadSanitizer a frame takes seconds, so the run
// is stretched until the other threads have raced several whole frames.
constexpr int kMinFrames = 6;
constexpr int kBlockSize = 256;

std::unique_ptr<Reactor> makeReactor()
{
    std::unique_ptr<Reactor> reactor (dynamic_cast<Reactor*> (createPluginFilter()));
    reactor->setPlayConfigDetails (0, 2, 48000.0, kBlockSize);
    reactor->prepareToPlay (48000.0, kBlockSize);
    return reactor;
}

using testing_support::loadState;
using testing_support::saveState;

// One knob turn as the faceplate makes it: a gesture holding several writes.
void turn (juce::AudioParameterFloat& parameter, float from, float to)
{
    parameter.beginChangeGesture();
    for (int step = 0; step <= 4; ++step)
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (from + (to - from) * static_cast<float> (step) / 4.0f));
    parameter.endChangeGesture();
}

TEST (Concurrency, AudioFaceplateAndStateThreadsShareOneProcessor)
{
    auto reactor = makeReactor();

    // Two different states for the host thread to alternate between.
    const auto defaults = saveState (*reactor);
    turn (*reactor->params[gj::kCutoff], 0.39f, 0.8f);
    turn (*reactor->params[gj::matrixIndex (gj::kSourceEnv, gj::kTargetPitch)], 0.0f, -1.0f);
    const auto edited = saveState (*reactor);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, badSamples { 0 }, stateRounds { 0 };

    // clang-format off
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        for (int n = 0; running.load(); ++n)
        {
            midi.clear();
            if (n % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (n / 8) % 36, static_cast<juce::uint8> (100)), n % kBlockSize);
            if (n % 8 == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (n / 8) % 36), 17);
            if (n % 3 == 0)
                midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 977) % 16384), 40);
            reactor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < kBlockSize; ++j)
                    if (! std::isfinite (buffer.getSample (c, j)))
                        ++badSamples;
            ++blocks;
        }
    });
    // clang-format on

    // clang-format off
    std::thread host ([&]
    {
        for (int n = 0; running.load(); ++n)
        {
            const auto saved = saveState (*reactor);
            const auto& load = n % 3 == 0 ? defaults : (n % 3 == 1 ? edited : saved);
            loadState (*reactor, load);
            ++stateRounds;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    // clang-format on

    // This thread is the message thread: the faceplate at 30 frames a second, a knob turned in
    // every frame, and now and then a built-in sound loaded, which writes all 96 parameters.
    std::unique_ptr<juce::AudioProcessorEditor> editor (reactor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::Image frame (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    int frames = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + kSeconds * 1000.0;
    for (auto next = start; juce::Time::getMillisecondCounterHiRes() < end || frames < kMinFrames; ++frames)
    {
        {
            juce::Graphics g (frame);
            editor->paintEntireComponent (g, true);
        }

        auto& knob = *reactor->params[static_cast<size_t> ((frames * 7) % gj::kNumParams)];
        turn (knob, knob.get(), frames % 2 == 0 ? 1.0f : -1.0f);
        if (frames % 5 == 3)
            reactor->loadSound ((frames / 5) % Reactor::kNumSounds);

        // Wait for the next frame, serving messages; a frame that took too long (a sanitizer
        // build paints slowly) starts the next one at once.
        next += 1000.0 / 30.0;
        while (juce::Time::getMillisecondCounterHiRes() < std::min (next, end))
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    running = false;
    audio.join();
    host.join();
    reactor->editorBeingDeleted (editor.get());
    editor.reset();

    EXPECT_GT (blocks.load(), kSeconds * 10);
    EXPECT_GT (stateRounds.load(), kSeconds * 10);
    EXPECT_EQ (badSamples.load(), 0);

    // What the race left behind is a whole state: a fresh instance takes it and saves it back as is.
    const auto last = saveState (*reactor);
    EXPECT_EQ (last.size(), 400u);
    auto fresh = makeReactor();
    loadState (*fresh, last);
    EXPECT_EQ (saveState (*fresh), last);
    for (int i = 0; i < gj::kNumParams; ++i)
        EXPECT_NEAR (fresh->params[static_cast<size_t> (i)]->get(), reactor->params[static_cast<size_t> (i)]->get(), 1e-6) << "parameter " << i;
}
} // namespace
