#pragma once

#include "engine/Engine.h"
#include "engine/Notes.h"
#include "processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The plug-in processor: owns the 96 parameters, the engine and the values shared with the editor.
class Reactor : public juce::AudioProcessor
{
public:
    static constexpr int kScopeSize = 256;
    static constexpr int kNumSounds = 16;
    static constexpr int kMinEditorWidth = 795;
    static constexpr int kMaxEditorWidth = 2120;

    Reactor();
    ~Reactor() override = default;

    const juce::String getName() const override { return "KVARN"; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // The MIDI of one block, handed over a message at a time in the order a host gave it.
    class MidiSource
    {
    public:
        struct Message
        {
            const std::uint8_t* data = nullptr;
            int size = 0;
            int sample = 0; // the block's sample it is timed at
        };
        virtual ~MidiSource() = default;
        // The next message into `message`; false once there is none.
        virtual bool next (Message& message) = 0;
    };

    // processBlock with the block's MIDI read from `midi` as the block goes, so that however many
    // messages come none is stored on the way. Every message is heard: one timed at or past the
    // block's end just before its last sample, one out of time order where it is reached, and the
    // messages of a block of no samples at once, before whatever the next block brings.
    void renderBlock (juce::AudioBuffer<float>& buffer, MidiSource& midi);

    // Applies one MIDI message of at most 3 bytes to the note list and the voice.
    void event (const juce::MidiMessage& message);

    double getTailLengthSeconds() const override { return 140.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // The built-in sounds are reached from the faceplate only; the host sees one unnamed program.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The switch a VST3 host bypasses the instrument with; no other format has one.
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass.get(); }

    // The state block, laid out as StateBlock (processor/StateBlock.h) says; a block that is not
    // whole is ignored.
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Loads built-in sound 0..15: records it in currentSound, then writes all 96 parameters, each
    // in a one-step gesture of its own, in index order. Message thread. A sound other than the one
    // chosen before is announced as a change of the saved state (announceStateChange).
    void loadSound (int index);

    // The faceplate's width, kept within its range, for the saved state; a new width is announced.
    void setEditorWidth (int width);

    // Tells the host, through the framework's notification, that the saved state changed in a way
    // that no parameter shows: the built-in sound chosen, the faceplate's width or its language.
    void announceStateChange();

    // The value knob `index` (0..31) has in the current built-in sound.
    float soundValue (int index) const;

    std::array<juce::AudioParameterFloat*, gj::kNumParams> params {};

    std::atomic<int> currentSound { 0 };
    std::atomic<int> editorWidth { 1060 };
    std::atomic<bool> english { false };

    // Oscilloscope ring: every fourth left output sample, and the count of samples rendered.
    std::array<std::atomic<float>, kScopeSize> scope {};
    std::atomic<std::uint32_t> scopeCount { 0 };

private:
    // The voice and the held keys, touched only by the audio thread. Tests and benchmarks reach
    // them through ReactorInternals (tests/ReactorInternals.h), and nothing else does.
    gj::Engine engine;
    gj::NoteList noteList;
    friend struct ReactorInternals;

    // Every change of a parameter's value counts here; the audio thread reads the 96 values only
    // when the count has moved since it last read them (or since prepareToPlay).
    std::atomic<std::uint32_t> parameterChanges { 0 };
    std::uint32_t changesRead = 0;
    bool valuesRead = false;

    // The engine's output of one run of samples between MIDI events, before it is copied into the
    // host's buffer and the oscilloscope ring.
    std::array<gj::Stereo, 256> rendered {};

    // The VST3 build's bypass switch, outside the 96 parameters; null in every other format.
    std::unique_ptr<juce::AudioParameterBool> bypass;

    // Reads all 96 parameter values, in index order.
    gj::ParamValues readParameters() const;

    // Applies a message of one to three bytes, a shorter one padded with zeros.
    void apply (const std::uint8_t* data, int size);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reactor)
};
