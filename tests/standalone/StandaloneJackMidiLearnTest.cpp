#include "StandaloneSupport.h"
#include "processor/StateBlock.h"
#include "standalone/MidiLearn.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstring>

using namespace standalone_support;

namespace
{
// A hardware controller's knobs as a JACK client of the test's own: each controller message sent
// goes out in the next process cycle, from a queue only the process callback reads.
class Controllers
{
public:
    explicit Controllers (const char* name)
    {
        client = jack_client_open (name, JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        port = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, process, this);
        if (port == nullptr || jack_activate (client) != 0)
            close();
    }

    ~Controllers() { close(); }

    bool connect (const char* to) { return client != nullptr && jack_connect (client, jack_port_name (port), to) == 0; }

    void send (int controller, int value)
    {
        const auto at = written.load();
        queue[at % queue.size()] = static_cast<std::uint32_t> (0xb0 | (controller << 8) | (value << 16));
        written.store (at + 1);
    }

private:
    static int process (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<Controllers*> (self);
        auto* buffer = jack_port_get_buffer (me.port, frames);
        jack_midi_clear_buffer (buffer);
        for (auto at = me.read.load(); at != me.written.load(); me.read.store (++at))
        {
            const auto word = me.queue[at % me.queue.size()];
            const unsigned char bytes[] { static_cast<unsigned char> (word), static_cast<unsigned char> (word >> 8),
                                          static_cast<unsigned char> (word >> 16) };
            jack_midi_event_write (buffer, 0, bytes, sizeof bytes);
        }
        return 0;
    }

    void close()
    {
        if (client != nullptr)
            jack_client_close (client);
        client = nullptr;
    }

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::array<std::uint32_t, 256> queue {};
    std::atomic<std::uint32_t> written { 0 }, read { 0 };
};

// The middle of knob `index` of the faceplate, in design pixels.
juce::Point<int> knob (int index) { return { 18 + 748 * ((index / 4) % 2) + 69 * (index % 4) + 34, 113 + 143 * (index / 8) + 40 }; }
} // namespace

// Options > Learn MIDI controller, a knob touched, a controller moved: from then on the
// controller turns the knob (the sound is marked as changed, each burst one undo step, and the
// value is the controller's), and the binding is in the settings for the next start.
TEST (StandaloneJackMidiLearn, AControllerLearnedTurnsTheKnobTouched)
{
    Desk desk (Jack::shared);
    juce::String why;
    const auto server = desk.readyWithJack (why);
    if (server == nullptr)
        GTEST_SKIP() << why;
    const NamedServer named; // for the test's own JACK clients

    const auto bass = writeSound (desk, "Bass.kvarn", 5);
    {
        const auto kvarn = desk.standalone ({ bass.getFullPathName() });
        const auto window = desk.windowNamed ("^KVARN - Bass\\.kvarn - ");
        ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
        ASSERT_TRUE (eventually ([&] { return desk.run ({ "jack_lsp" }).output.contains ("KVARN:midi_in"); }));
        Controllers controllers ("knobs");
        ASSERT_TRUE (controllers.connect ("KVARN:midi_in"));

        inOptions (desk, window, Option::learn);
        ASSERT_TRUE (eventually ([&] { return desk.nameOf (window).contains ("learning MIDI"); })) << desk.nameOf (window);

        // A right-click returns the knob to the sound's value: a touch that changes nothing.
        const auto area = windowArea (desk, window);
        const auto at = knob (gj::kCutoff);
        desk.run ({ "xdotool", "mousemove", juce::String (area.getX() + 1 + at.x), juce::String (area.getBottom() - 1 - 690 + at.y),
                    "click", "3" });
        EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).contains ("move a controller"); })) << desk.nameOf (window);
        controllers.send (74, 64);
        EXPECT_TRUE (eventually ([&] { return ! desk.nameOf (window).contains ("learning"); })) << desk.nameOf (window);
        EXPECT_TRUE (desk.nameOf (window).startsWith ("KVARN - Bass.kvarn - ")) << "learning changes nothing: " << desk.nameOf (window);

        for (const int value : { 70, 80, 90, 100 })
        {
            controllers.send (74, value);
            juce::Thread::sleep (30);
        }
        const auto marked = [&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - "); };
        EXPECT_TRUE (eventually (marked)) << desk.nameOf (window);

        // The burst is one undo step, as a drag is: once it has rested, one Ctrl+Z takes all four
        // values back to the file's sound, and redo brings them again.
        juce::Thread::sleep (static_cast<int> (MidiLearn::kRestMs) + 300);
        ASSERT_TRUE (desk.focus (window));
        desk.run ({ "xdotool", "key", "ctrl+z" });
        EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn - "); })) << desk.nameOf (window);
        desk.run ({ "xdotool", "key", "ctrl+shift+z" });
        EXPECT_TRUE (eventually (marked)) << desk.nameOf (window);
        juce::Thread::sleep (200);
        kvarn->stop();
    }

    const auto settings = readSettings (desk);
    EXPECT_EQ (settings->getValue ("midiControllers"), "74:" + juce::String (gj::kCutoff));
    const auto block = StateBlock::fromText (settings->getValue ("filterState"));
    ASSERT_TRUE (block);
    float cutoff = 0.0f;
    std::memcpy (&cutoff, block->data() + StateBlock::kValuesAt + 4 * gj::kCutoff, sizeof cutoff);
    EXPECT_NEAR (cutoff, 100.0f / 127.0f, 1e-6f) << "the knob's range is 0..1";
}
