#pragma once

#include "lv2/Controls.h"
#include "lv2/Ports.h"
#include "processor/Reactor.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

// The atom forge's header, written for C, has parentheses a C++ compiler questions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop

namespace lv2
{
class Editor;

// The host's tempo from the time:Position events of the block being rendered, read as the
// processor reads a play head. A block without one has no position, and the processor keeps the
// tempo it last had.
class TempoHead final : public juce::AudioPlayHead
{
public:
    void forget() { bpm.reset(); }
    void tell (float beatsPerMinute) { bpm = beatsPerMinute; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::optional<float> bpm;
};

// One plug-in instance as the host sees it through LV2: the processor, the ports the host has
// connected, and the bookkeeping between the control ports and the parameters.
//
// Every call comes on a thread the host chose and goes back into the host only on that thread:
// the instance starts no thread and no message loop of its own. Its one reach across threads is
// the editor, which the host runs on its UI thread; a parameter change made there is handed to
// the editor at once, any other is marked for the editor to tell the host (Controls). A change of
// the saved state that no port shows (the faceplate's language, the built-in sound chosen, the
// faceplate's width), which the processor announces wherever it is made, is marked and told at
// the end of the next block through the notify port; what the host itself changed (a restore,
// its ports, its window's size) is not.
class Instance final : private juce::AudioProcessorListener
{
public:
    Instance (double sampleRate, LV2_URID_Map& map);
    ~Instance() override;

    // The host's calls, in the LV2 threading classes: connect() and run() on the audio thread,
    // activate(), deactivate(), save() and restore() where the host instantiates.
    void connect (std::uint32_t port, void* data);
    void activate();
    void deactivate();
    void run (std::uint32_t frames);
    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    Reactor& processor() { return *reactor; }
    Controls& controls() { return controlState; }

    // UI thread: the one editor that shows this instance.
    bool hasEditor() const { return editor != nullptr; }
    void attach (Editor& editor);
    void detach (Editor& editor);

    // UI thread: the editor's size has changed, by the faceplate's own corner or by the host.
    void editorResized (bool byHost);

private:
    struct Uris
    {
        explicit Uris (LV2_URID_Map& map);
        LV2_URID sequence, object, blank, floatType, doubleType, intType, longType, string;
        LV2_URID midiEvent, position, beatsPerMinute, state, stateChanged;
    };

    // A port value the host has set, as a restored state's value is taken: one that is not a
    // finite number leaves the parameter as it is, one outside the range lands on its nearer end.
    void takeFromPort (int index, float value);

    // The block's tempo, from the last time:Position among its events that carries one.
    void readTempo();
    void readPosition (const LV2_Atom& object);

    // The block's MIDI events, read as the block is rendered.
    class Midi;

    // Any thread: the state block changed in a way that no port shows the host.
    void stateChangedInside() { unheardChange.store (true, std::memory_order_release); }

    // Audio thread, every block once the events are read: the notify port's sequence, with the
    // news of such a change when there is one and the port has room for it (else it waits for a
    // block that has).
    void tellNotify();

    // Parameter changes and gestures, on whichever thread makes them.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    // The attached editor, when the caller is on its thread.
    Editor* editorHere() const;

    const double rate;
    const Uris uris;
    LV2_Atom_Forge forge {};
    std::unique_ptr<Reactor> reactor;
    Controls controlState;
    TempoHead tempo;

    const LV2_Atom_Sequence* events = nullptr;
    std::array<float*, 2> outputs {};
    LV2_Atom_Sequence* notify = nullptr;

    juce::AudioBuffer<float> audio;
    bool active = false;

    // A change of the state block the host has still to hear of, and the width the host last
    // knew: what it restored or set its window to. A width the processor announces is news only
    // when the faceplate's own corner set it.
    std::atomic<bool> unheardChange { false };
    std::atomic<int> widthKnown { 0 };

    Editor* editor = nullptr;
    std::atomic<std::thread::id> editorThread {};

    JUCE_DECLARE_NON_COPYABLE (Instance)
};
} // namespace lv2
