/*
 * Turns each device callback into one block of the processor, while a 500 ms timer checks that
 * those callbacks keep coming. The processor and the device may arrive in either order: each side
 * stores its half under the lock, and prepare() takes effect once both are there. The callback
 * counts itself in `cycles`, which the timer compares with its last reading. When the count lags,
 * reopen() closes the device, and a non-empty `reopening` switches the timer to bringing it back.
 */
#include "standalone/Player.h"

#include "standalone/JackDevice.h"

#include <iostream>

namespace
{
constexpr int kOutputs = 2; // the instrument's stereo output; it has no audio inputs
}

Player::Player()
{
    // The same bound goes to takeBlock() in the callback, so events from the queue fit in what is
    // allocated here.
    midi.ensureSize (kMidiRoom);
}

Player::~Player()
{
    stopTimer();
    // Releases a processor that is still prepared, so it must outlive this Player or be set to
    // null before it goes.
    setProcessor (nullptr);
}

void Player::watch (juce::AudioDeviceManager& watched)
{
    devices = &watched;
    startTimer (500);
}

void Player::timerCallback()
{
    // `devices` is set by the time this runs, since only watch() starts the timer.
    auto* device = devices->getCurrentAudioDevice();
    const auto now = cycles.load();
    if (reopening.isNotEmpty())
    {
        // Four ticks of 500 ms make the two seconds between attempts.
        if (device == nullptr && ++stillTicks >= 4)
        {
            stillTicks = 0;
            devices->restartLastAudioDevice();
        }
        else if (device != nullptr && device->isPlaying() && now != cyclesSeen)
        {
            std::cerr << "KVARN: the audio output " << reopening << " plays again" << std::endl;
            reopening.clear();
            stillTicks = 0;
        }
        // A device counts as playing again only when the count has moved since the previous tick,
        // not as soon as it opens.
        cyclesSeen = now;
        return;
    }
    if (device == nullptr || dynamic_cast<JackDevice*> (device) != nullptr)
    {
        stillTicks = 0;
        cyclesSeen = now;
        return;
    }
    // The framework's ALSA device notes a failure (PipeWire's ALSA plug-in does when its server
    // goes) and stops playing, while its thread goes on round without a sound card.
    if (device->isOpen() && ! device->isPlaying() && device->getLastError().isNotEmpty())
        return reopen (*device, "failed (" + device->getLastError() + ")");
    if (! device->isPlaying())
    {
        stillTicks = 0;
        cyclesSeen = now;
        return;
    }
    // Over two seconds a playing device calls back rate / block size times a second; one whose
    // server went away without a failure calls back once in a while, when its wait times out.
    if (++stillTicks < 4)
        return;
    stillTicks = 0;
    // At 48000 Hz and 512 samples, 2 * 48000 / 512 expects 187.5 callbacks, so 46 or fewer in the
    // window count as stopped. The unsigned difference stays right when the counter wraps.
    const auto expected = 2.0 * device->getCurrentSampleRate() / juce::jmax (1, device->getCurrentBufferSizeSamples());
    const auto seen = now - cyclesSeen;
    cyclesSeen = now;
    if (seen < expected / 4)
        reopen (*device, "stopped playing (has its sound server restarted?)");
}

void Player::reopen (juce::AudioIODevice& device, const juce::String& what)
{
    stillTicks = 0;
    cyclesSeen = cycles.load();
    // The name is taken before closeAudioDevice() destroys the device; `device` must not be used
    // after that.
    reopening = device.getTypeName() + " '" + device.getName() + "'";
    std::cerr << "KVARN: the audio output " << reopening << " " << what << "; KVARN opens it again every two seconds"
              << std::endl;
    devices->closeAudioDevice();
}

void Player::setProcessor (juce::AudioProcessor* newProcessor)
{
    const juce::ScopedLock held (lock);
    if (processor == newProcessor)
        return;
    if (processor != nullptr && prepared)
        processor->releaseResources();
    processor = newProcessor;
    prepared = false;
    // A rate of zero means no device is running; audioDeviceAboutToStart() then prepares this
    // processor later.
    if (sampleRate > 0.0)
        prepare();
}

void Player::prepare()
{
    if (processor == nullptr)
        return;
    processor->setPlayConfigDetails (0, kOutputs, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    spare.setSize (kOutputs, blockSize);
    prepared = true;
}

void Player::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto rate = device->getCurrentSampleRate();
    const auto size = device->getCurrentBufferSizeSamples();
    const juce::ScopedLock held (lock);
    // Under the lock because the callback reads the queue while holding it.
    arriving.reset (rate, juce::Time::getMillisecondCounterHiRes());
    if (processor != nullptr && prepared)
        processor->releaseResources();
    prepared = false;
    sampleRate = rate;
    blockSize = size;
    prepare();
}

void Player::audioDeviceStopped()
{
    const juce::ScopedLock held (lock);
    if (processor != nullptr && prepared)
        processor->releaseResources();
    prepared = false;
    sampleRate = 0.0;
    blockSize = 0;
}

void Player::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    arriving.add (message);
}

void Player::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&)
{
    // Counted ahead of the early return, so silent blocks still show the timer a live device.
    ++cycles;
    // The message thread holds the lock only while it changes, prepares or releases the processor.
    const juce::ScopedTryLock held (lock);
    // With a block size of 512, four outputs go through `spare`, but a block of 600 fits neither
    // way and is silenced.
    const bool direct = numOutputs == kOutputs && numSamples <= blockSize;
    if (! held.isLocked() || processor == nullptr || ! prepared || numSamples <= 0 || (! direct && numSamples > spare.getNumSamples()))
    {
        for (int i = 0; i < numOutputs; ++i)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
        return;
    }

    // Messages stay queued through a block silenced above and come with the next one that gets
    // here.
    midi.clear();
    arriving.takeBlock (midi, numSamples, kMidiRoom, juce::Time::getMillisecondCounterHiRes());
    addJackMidiOfThisCycle (midi, numSamples, kMidiRoom);

    // The device's own buffers where it has the instrument's two outputs, else the spare ones.
    juce::AudioBuffer<float> buffer = direct ? juce::AudioBuffer<float> (outputs, kOutputs, numSamples)
                                             : juce::AudioBuffer<float> (spare.getArrayOfWritePointers(), kOutputs, numSamples);
    {
        const juce::ScopedTryLock processing (processor->getCallbackLock());
        if (! processing.isLocked() || processor->isSuspended())
            buffer.clear();
        else
            processor->processBlock (buffer, midi);
    }
    // A mono device gets the first channel alone; outputs beyond the second are cleared.
    if (! direct)
        for (int i = 0; i < numOutputs; ++i)
        {
            if (i < kOutputs)
                juce::FloatVectorOperations::copy (outputs[i], spare.getReadPointer (i), numSamples);
            else
                juce::FloatVectorOperations::clear (outputs[i], numSamples);
        }
}
