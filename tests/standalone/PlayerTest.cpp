#include "standalone/Player.h"

#include "processor/Reactor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
constexpr int kBlock = 256;

// A device that only says what it plays at: the test calls the player's callback itself.
class StillDevice : public juce::AudioIODevice
{
public:
    StillDevice() : AudioIODevice ("still", "test") {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kBlock }; }
    int getDefaultBufferSize() override { return kBlock; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

// The instrument, whose preparation can be held up until the test lets it go.
class SlowToPrepare : public Reactor
{
public:
    void prepareToPlay (double rate, int block) override
    {
        if (holding)
        {
            inside.signal();
            release.wait (10000);
        }
        Reactor::prepareToPlay (rate, block);
    }

    std::atomic<bool> holding { false };
    juce::WaitableEvent inside, release;
};

// The loudest sample of one block the player's callback gives.
float playBlock (Player& player)
{
    juce::AudioBuffer<float> out (2, kBlock);
    out.clear();
    player.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, kBlock, {});
    return out.getMagnitude (0, kBlock);
}

// The loudest sample of the blocks after a note-on from the computer keyboard.
float playNote (Player& player)
{
    player.queue (juce::MidiMessage (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)),
                                     juce::Time::getMillisecondCounterHiRes() * 0.001));
    float loudest = 0.0f;
    for (int i = 0; i < 20; ++i)
        loudest = std::max (loudest, playBlock (player));
    return loudest;
}
} // namespace

// The callback never waits for the message thread: while another thread prepares the processor
// (a device restarted) or holds the processor's callback lock, its block is silent at once; and
// notes play again once the other thread is done.
TEST (Player, ABlockIsSilentRatherThanWaitWhileAnotherThreadHoldsTheProcessor)
{
    struct Case
    {
        const char* what;
        std::function<void (Player&, SlowToPrepare&, StillDevice&)> hold; // returns once released
    };
    const Case cases[] = {
        { "preparing", [] (Player& player, SlowToPrepare& reactor, StillDevice& device) {
             reactor.holding = true;
             player.audioDeviceAboutToStart (&device);
         } },
        { "the callback lock", [] (Player&, SlowToPrepare& reactor, StillDevice&) {
             const juce::ScopedLock held (reactor.getCallbackLock());
             reactor.inside.signal();
             reactor.release.wait (10000);
         } },
    };
    for (const auto& c : cases)
    {
        SlowToPrepare reactor;
        StillDevice device;
        Player player;
        player.setProcessor (&reactor);
        player.audioDeviceAboutToStart (&device);
        ASSERT_GT (playNote (player), 0.01f) << c.what << ": a note plays";

        std::atomic<bool> holding { true };
        std::thread other ([&] {
            c.hold (player, reactor, device);
            holding = false;
        });
        reactor.inside.wait();
        const float held = playBlock (player);
        const bool heldThroughout = holding;
        reactor.release.signal();
        other.join();
        EXPECT_TRUE (heldThroughout) << c.what << ": the block waited for the other thread";
        EXPECT_EQ (held, 0.0f) << c.what;

        reactor.holding = false;
        EXPECT_GT (playNote (player), 0.01f) << c.what << ": a note plays again";
        player.setProcessor (nullptr);
    }
}
