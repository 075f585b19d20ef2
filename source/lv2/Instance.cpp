#include "lv2/Instance.h"

#include "lv2/Editor.h"
#include "processor/StateBlock.h"

#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace lv2
{
namespace
{
constexpr std::uint64_t padded (std::uint64_t size) { return (size + 7) & ~std::uint64_t { 7 }; }

std::unique_ptr<Reactor> makeProcessor()
{
    // The framework's processor learns which kind of host it serves when it is made.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    auto processor = std::make_unique<Reactor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

template <typename Value>
Value readValue (const LV2_Atom& atom)
{
    Value value;
    std::memcpy (&value, &atom + 1, sizeof value);
    return value;
}

// A sequence's events one after another, read only as far as the sequence's size reaches: an
// event that the size cuts short, or one claiming a body larger than the rest, ends the reading.
class EventReader
{
public:
    EventReader (const LV2_Atom_Sequence* sequence, LV2_URID sequenceType)
    {
        if (sequence == nullptr || sequence->atom.type != sequenceType)
            return;
        body = reinterpret_cast<const std::uint8_t*> (&sequence->body);
        total = sequence->atom.size;
    }

    const LV2_Atom_Event* next()
    {
        if (at + sizeof (LV2_Atom_Event) > total)
            return nullptr;
        const auto* event = reinterpret_cast<const LV2_Atom_Event*> (body + at);
        const std::uint64_t size = event->body.size;
        if (size > total - at - sizeof (LV2_Atom_Event))
        {
            at = total;
            return nullptr;
        }
        at += sizeof (LV2_Atom_Event) + padded (size);
        return event;
    }

private:
    const std::uint8_t* body = nullptr;
    std::uint64_t total = 0;
    std::uint64_t at = sizeof (LV2_Atom_Sequence_Body);
};
} // namespace

// The MIDI events of the block, handed to the processor as it renders: nothing is copied, so a
// block may bring any number of them.
class Instance::Midi final : public Reactor::MidiSource
{
public:
    Midi (const LV2_Atom_Sequence* events, const Uris& uris) : reader (events, uris.sequence), midiEvent (uris.midiEvent) {}

    bool next (Message& message) override
    {
        while (const auto* event = reader.next())
            if (event->body.type == midiEvent)
            {
                message.data = reinterpret_cast<const std::uint8_t*> (&event->body + 1);
                message.size = static_cast<int> (std::min<std::uint32_t> (event->body.size, INT_MAX));
                message.sample = static_cast<int> (std::clamp<std::int64_t> (event->time.frames, 0, INT_MAX));
                return true;
            }
        return false;
    }

private:
    EventReader reader;
    const LV2_URID midiEvent;
};

juce::Optional<juce::AudioPlayHead::PositionInfo> TempoHead::getPosition() const
{
    if (! bpm)
        return {};
    PositionInfo info;
    info.setBpm (static_cast<double> (*bpm));
    return info;
}

Instance::Uris::Uris (LV2_URID_Map& map)
{
    const auto id = [&map] (const char* uri) { return map.map (map.handle, uri); };
    sequence = id (LV2_ATOM__Sequence);
    object = id (LV2_ATOM__Object);
    blank = id (LV2_ATOM__Blank);
    floatType = id (LV2_ATOM__Float);
    doubleType = id (LV2_ATOM__Double);
    intType = id (LV2_ATOM__Int);
    longType = id (LV2_ATOM__Long);
    string = id (LV2_ATOM__String);
    midiEvent = id (LV2_MIDI__MidiEvent);
    position = id (LV2_TIME__Position);
    beatsPerMinute = id (LV2_TIME__beatsPerMinute);
    state = id (lv2ports::stateKey().c_str());
    stateChanged = id (LV2_STATE__StateChanged);
}

Instance::Instance (double sampleRate, LV2_URID_Map& map)
    : rate (sampleRate), uris (map), reactor (makeProcessor()), controlState (gj::defaults(), sampleRate)
{
    lv2_atom_forge_init (&forge, &map);
    reactor->setPlayHead (&tempo);
    reactor->addListener (this);
    widthKnown.store (reactor->editorWidth.load());
}

Instance::~Instance()
{
    reactor->removeListener (this);
}

void Instance::connect (std::uint32_t port, void* data)
{
    if (port < lv2ports::kEvents)
        controlState.connect (static_cast<int> (port), static_cast<const float*> (data));
    else if (port == lv2ports::kEvents)
        events = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == lv2ports::kLeft || port == lv2ports::kRight)
        outputs[port - lv2ports::kLeft] = static_cast<float*> (data);
    else if (port == lv2ports::kNotify)
        notify = static_cast<LV2_Atom_Sequence*> (data);
}

void Instance::activate()
{
    // The block size is the processor's to ignore; the framework wants one.
    reactor->setRateAndBufferSizeDetails (rate, 4096);
    reactor->prepareToPlay (rate, 4096);
    active = true;
}

void Instance::deactivate()
{
    active = false;
    reactor->releaseResources();
}

void Instance::run (std::uint32_t frames)
{
    const int length = static_cast<int> (std::min<std::uint32_t> (frames, INT_MAX));
    controlState.takeFromPorts (length, [this] (int index, float value) { takeFromPort (index, value); });

    if (active)
    {
        tempo.forget();
        readTempo();
        // An output the host left unconnected is a null channel, which the processor skips.
        audio.setDataToReferTo (outputs.data(), 2, length);
        Midi midi (events, uris);
        reactor->renderBlock (audio, midi);
    }
    else
    {
        // A host that runs before it activates hears silence.
        for (auto* output : outputs)
            if (output != nullptr)
                std::fill (output, output + length, 0.0f);
    }

    // Last, since a host may give the events and this port one buffer.
    tellNotify();
}

void Instance::tellNotify()
{
    if (notify == nullptr)
        return;
    // The host leaves an atom there whose size is the room it has. Taken as room for all that is
    // written, the header included, it keeps inside the host's buffer however the host counts.
    const std::uint32_t room = notify->atom.size;
    if (room < lv2ports::kEmptySequenceBytes)
        return;
    // Looked at before it is taken: mostly there is no news, and a plain load costs a block far less.
    const bool news = room >= lv2ports::kNotifyBytes && unheardChange.load (std::memory_order_acquire)
                   && unheardChange.exchange (false, std::memory_order_acq_rel);

    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (notify), room);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0); // time stamps in frames
    if (news)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, uris.stateChanged);
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
}

void Instance::takeFromPort (int index, float value)
{
    if (! std::isfinite (value))
        return;
    auto* parameter = reactor->params[static_cast<size_t> (index)];
    const float held = juce::jlimit (parameter->range.start, parameter->range.end, value);
    if (held == parameter->get())
        return;
    // Without telling the parameter's listeners: the news came from the host.
    static_cast<juce::AudioProcessorParameter*> (parameter)->setValue (parameter->convertTo0to1 (held));
}

void Instance::readTempo()
{
    EventReader reader (events, uris.sequence);
    while (const auto* event = reader.next())
        if (event->body.type == uris.object || event->body.type == uris.blank)
            readPosition (event->body);
}

void Instance::readPosition (const LV2_Atom& object)
{
    const std::uint64_t size = object.size;
    if (size < sizeof (LV2_Atom_Object_Body))
        return;
    const auto* body = reinterpret_cast<const std::uint8_t*> (&object + 1);
    if (reinterpret_cast<const LV2_Atom_Object_Body*> (body)->otype != uris.position)
        return;

    for (std::uint64_t at = sizeof (LV2_Atom_Object_Body); at + sizeof (LV2_Atom_Property_Body) <= size;)
    {
        const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (body + at);
        const std::uint64_t valueSize = property.value.size;
        if (valueSize > size - at - sizeof (LV2_Atom_Property_Body))
            return;
        if (property.key == uris.beatsPerMinute)
        {
            const auto& value = property.value;
            if (value.type == uris.floatType && valueSize >= sizeof (float))
                tempo.tell (readValue<float> (value));
            else if (value.type == uris.doubleType && valueSize >= sizeof (double))
                tempo.tell (static_cast<float> (readValue<double> (value)));
            else if (value.type == uris.intType && valueSize >= sizeof (std::int32_t))
                tempo.tell (static_cast<float> (readValue<std::int32_t> (value)));
            else if (value.type == uris.longType && valueSize >= sizeof (std::int64_t))
                tempo.tell (static_cast<float> (readValue<std::int64_t> (value)));
        }
        at += sizeof (LV2_Atom_Property_Body) + padded (valueSize);
    }
}

LV2_State_Status Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;
    reactor->getStateInformation (block);
    const auto text = StateBlock::toText (block);
    return store (handle, uris.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, uris.string,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (handle, uris.state, &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != uris.string)
        return LV2_STATE_ERR_BAD_TYPE;

    // The text with or without its closing zero; nothing past the size the host gave is read. A
    // text that holds no state block the processor takes leaves the instance as it is.
    const auto length = static_cast<size_t> (std::find (data, data + size, '\0') - data);
    const auto block = StateBlock::fromText (data, length);
    if (! block)
        return LV2_STATE_ERR_UNKNOWN;
    reactor->setStateInformation (block->data(), static_cast<int> (block->size()));
    // What the host has just set is no news to it, nor anything it replaced.
    widthKnown.store (reactor->editorWidth.load());
    unheardChange.store (false, std::memory_order_release);
    return LV2_STATE_SUCCESS;
}

void Instance::attach (Editor& newEditor)
{
    editor = &newEditor;
    editorThread.store (std::this_thread::get_id());
}

void Instance::detach (Editor& oldEditor)
{
    if (editor != &oldEditor)
        return;
    editorThread.store (std::thread::id());
    editor = nullptr;
}

void Instance::editorResized (bool byHost)
{
    const int width = reactor->editorWidth.load();
    if (widthKnown.exchange (width) != width && ! byHost)
        stateChangedInside();
}

Editor* Instance::editorHere() const
{
    // The editor pointer changes only on the editor's own thread, so whoever is on that thread
    // reads it safely; nobody else reads it.
    return editorThread.load() == std::this_thread::get_id() ? editor : nullptr;
}

void Instance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (index < 0 || index >= gj::kNumParams)
        return;
    if (auto* here = editorHere())
        here->changed (index, reactor->params[static_cast<size_t> (index)]->convertFrom0to1 (value));
    else
        controlState.changedInside (index);
}

void Instance::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // The processor's announcement, on whichever thread made the change: nothing but a mark here.
    // A new width waits for the editor to say who set it (editorResized), which it does at once.
    if (details.nonParameterStateChanged && reactor->editorWidth.load() == widthKnown.load())
        stateChangedInside();
}

void Instance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (auto* here = editorHere(); here != nullptr && index >= 0 && index < gj::kNumParams)
        here->touched (index, true);
}

void Instance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (auto* here = editorHere(); here != nullptr && index >= 0 && index < gj::kNumParams)
        here->touched (index, false);
}
} // namespace lv2
