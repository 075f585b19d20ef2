#include "processor/Reactor.h"

#include <algorithm>
#include <cmath>

namespace
{
// A parameter that counts each change of its value, whoever makes it and on whatever thread, in
// a counter shared by all 96: every change goes through setValue, which reports it here.
class CountedParameter final : public juce::AudioParameterFloat
{
public:
    template <typename... Arguments>
    explicit CountedParameter (std::atomic<std::uint32_t>& counter, Arguments&&... arguments)
        : juce::AudioParameterFloat (std::forward<Arguments> (arguments)...), changes (counter)
    {
    }

private:
    void valueChanged (float) override { changes.fetch_add (1, std::memory_order_release); }

    std::atomic<std::uint32_t>& changes;
};

// The VST3 wrapper numbers a parameter by the 31-bit hash of its identifier. This one hashes to
// 0x62797073 ('byps'), the number the wrapper gave the bypass switch it used to add itself.
constexpr const char* kBypassId = "bypass8018103918";
} // namespace

Reactor::Reactor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true))
{
    for (auto& slot : scope)
        slot.store (0.0f);

    const auto& defaults = gj::defaults();
    for (int i = 0; i < gj::kNumParams; ++i)
    {
        // The host shows and reads the faceplate's own value texts.
        const auto texts = juce::AudioParameterFloatAttributes()
                               .withStringFromValueFunction ([i] (float v, int) { return valueText (i, v); })
                               .withValueFromStringFunction ([i] (const juce::String& text) { return valueFromText (i, text); });
        auto parameter = std::make_unique<CountedParameter> (
            parameterChanges,
            juce::ParameterID { "r" + juce::String (i), 1 },
            label (i, false),
            juce::NormalisableRange<float> (gj::rangeStart (i), 1.0f),
            defaults[static_cast<size_t> (i)],
            texts);
        params[static_cast<size_t> (i)] = parameter.get();
        addParameter (parameter.release());
    }

    // The VST3 wrapper otherwise adds a bypass switch of its own and keeps its value in a trailer
    // after the state block, whose stored length it trusts when a state is loaded: a damaged
    // session would send its reader anywhere. With a switch of the processor's own it neither
    // writes nor reads that trailer. The switch is not one of the processor's parameters, so the
    // wrapper lists it after the 96 as it did its own, under the same number, name and kind: a
    // host's bypass automation still finds it.
    if (wrapperType == wrapperType_VST3)
        bypass = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { kBypassId, 1 }, "Bypass", false);
}

gj::ParamValues Reactor::readParameters() const
{
    gj::ParamValues block;
    for (int i = 0; i < gj::kNumParams; ++i)
        block[static_cast<size_t> (i)] = params[static_cast<size_t> (i)]->get();
    return block;
}

bool Reactor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Reactor::prepareToPlay (double sampleRate, int)
{
    valuesRead = false;
    engine.prepare (sampleRate, readParameters());
    noteList.noteCount = 0;
}

void Reactor::event (const juce::MidiMessage& message)
{
    gj::MidiBytes bytes {};
    std::copy_n (message.getRawData(), std::min (message.getRawDataSize(), 3), bytes.begin());
    noteList.apply (engine, bytes);
}

void Reactor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Bypassed, the block is silent and the voice stands still, its MIDI unheard, as under the
    // switch the VST3 wrapper used to add itself.
    if (bypass != nullptr && bypass->get())
    {
        buffer.clear();
        midi.clear();
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    // A value that is not a number (a host may set a parameter's raw value directly) keeps the
    // engine's last target instead of reaching the signal path. The 96 values are read only when
    // one of them has changed since they were last read: a change made while they are being read
    // moves the counter again, so it is read at the latest by the next block.
    const auto changes = parameterChanges.load (std::memory_order_acquire);
    if (! valuesRead || changes != changesRead)
    {
        valuesRead = true;
        changesRead = changes;
        engine.setTargets (readParameters());
    }

    // Host tempo, when there is one. A tempo that is not a finite number counts as none: it would
    // pass any clamp and turn LFO B, and with it every modulation sum, into NaN.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm))
                    engine.setTempo (juce::jlimit (10.0, 500.0, *bpm));

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    float* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    auto count = scopeCount.load();
    auto next = midi.cbegin();
    const auto end = midi.cend();

    // The engine renders the stretches between MIDI events in runs; each event still applies just
    // before the sample it is timed at.
    auto* const run = rendered.data();
    const int kRun = static_cast<int> (rendered.size());
    for (int j = 0; j < numSamples;)
    {
        for (; next != end && (*next).samplePosition <= j; ++next)
        {
            // Messages of up to three bytes; system exclusive is skipped. The bytes are copied into
            // a zeroed triple so that a truncated message never reads past what the host sent.
            const auto metadata = *next;
            if (metadata.numBytes >= 1 && metadata.numBytes <= 3)
            {
                std::uint8_t bytes[3] {};
                std::copy (metadata.data, metadata.data + metadata.numBytes, bytes);
                event (juce::MidiMessage (bytes[0], bytes[1], bytes[2], metadata.samplePosition));
            }
        }

        // The last stretch of a block may be rendered on past its end, and the rest kept for the
        // next blocks, where a short block is worked ahead in a longer stretch; a stretch that
        // ends at an event in this block would only be taken back.
        const int until = std::min ({ numSamples, j + kRun, next != end ? (*next).samplePosition : numSamples });
        if (next == end)
            engine.renderAhead (run, until - j);
        else
            engine.render (run, until - j);
        for (int n = 0; j < until; ++j, ++n)
        {
            const auto sample = run[n];
            if (left != nullptr)
                left[j] = sample.left;
            if (right != nullptr)
                right[j] = sample.right;

            if (count % 4 == 0)
                scope[(count / 4) % kScopeSize].store (sample.left, std::memory_order_relaxed);
            ++count;
        }
    }

    for (int channel = 2; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    scopeCount.store (count);
    midi.clear();
}
