#include "processor/Reactor.h"

#include <algorithm>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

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
// 0x62797073 ('byps'), the number the wrapper gives the bypass switch it adds to a processor that
// has none of its own.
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
    // wrapper lists it after the 96 as it would its own, under the same number, name and kind: a
    // host's bypass automation made with the wrapper's switch finds this one.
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
    apply (message.getRawData(), message.getRawDataSize());
}

void Reactor::apply (const std::uint8_t* data, int size)
{
    gj::MidiBytes bytes {};
    std::copy_n (data, std::clamp (size, 0, 3), bytes.begin());
    noteList.apply (engine, bytes);
}

namespace
{
// Denormal numbers off for a block, as the framework's ScopedNoDenormals turns them off, with the
// status register written only when the host has not turned them off already: writing it costs
// more than the rest of a one-sample block's bookkeeping.
#if JUCE_USE_SSE_INTRINSICS
class NoDenormals
{
public:
    NoDenormals()
    {
        if (! alreadyOff())
            _mm_setcsr (before | kOff);
    }

    ~NoDenormals()
    {
        if (! alreadyOff())
            _mm_setcsr (before);
    }

    NoDenormals (const NoDenormals&) = delete;
    NoDenormals& operator= (const NoDenormals&) = delete;

private:
    bool alreadyOff() const { return (before & kOff) == kOff; }

    static constexpr unsigned kOff = 0x8040; // flush to zero, denormals are zero
    const unsigned before = _mm_getcsr();
};
#else
using NoDenormals = juce::ScopedNoDenormals;
#endif

// A block's MIDI buffer read in order.
class BufferSource final : public Reactor::MidiSource
{
public:
    explicit BufferSource (const juce::MidiBuffer& buffer) : at (buffer.cbegin()), end (buffer.cend()) {}

    bool next (Message& message) override
    {
        if (at == end)
            return false;
        const auto metadata = *at;
        ++at;
        message = { metadata.data, metadata.numBytes, metadata.samplePosition };
        return true;
    }

private:
    juce::MidiBufferIterator at, end;
};
} // namespace

void Reactor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    BufferSource source (midi);
    renderBlock (buffer, source);
    midi.clear();
}

void Reactor::renderBlock (juce::AudioBuffer<float>& buffer, MidiSource& midi)
{
    // Bypassed, the block is silent and the voice stands still, its MIDI unheard, as under the
    // switch the VST3 wrapper gives a processor that has none of its own.
    if (bypass != nullptr && bypass->get())
    {
        buffer.clear();
        return;
    }

    const NoDenormals noDenormals;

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

    // A message applies just before the sample it is timed at; one timed at or past the block's
    // end, just before its last sample. In a block of no samples every message is due at once.
    MidiSource::Message message;
    bool pending = midi.next (message);
    const int last = numSamples - 1;
    const auto due = [last] (const MidiSource::Message& m) { return std::min (m.sample, last); };

    // The engine renders the stretches between MIDI events in runs.
    auto* const run = rendered.data();
    const int kRun = static_cast<int> (rendered.size());
    for (int j = 0;;)
    {
        // Messages of up to three bytes; system exclusive is skipped. The bytes are copied into a
        // zeroed triple, so that a truncated message never reads past what the host sent.
        for (; pending && due (message) <= j; pending = midi.next (message))
            if (message.size >= 1 && message.size <= 3)
                apply (message.data, message.size);
        if (j >= numSamples)
            break;

        // The last stretch of a block may be rendered on past its end, and the rest kept for the
        // next blocks, where a short block is worked ahead in a longer stretch; a stretch that
        // ends at an event in this block would only be taken back.
        const int until = std::min ({ numSamples, j + kRun, pending ? due (message) : numSamples });
        if (! pending)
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
}
