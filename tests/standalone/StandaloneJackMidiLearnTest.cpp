#include "StandaloneSupport.h"
#include "processor/StateBlock.h"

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

// The Options menu's item `n` (1 for the first that can be chosen), chosen with the keyboard.
void chooseOption (const Desk& desk, const juce::String& window, int n)
{
    const auto area = windowArea (desk, window);
    desk.run ({ "xdotool", "mousemove", juce::String (area.getX() + 30), juce::String (area.getY() + 12), "click", "1" });
    juce::Thread::sleep (300);
    for (int i = 0; i < n; ++i)
        desk.run ({ "xdotool", "key", "Down" });
    desk.run ({ "xdotool", "key", "Return" });
}
} // namespace

// Options > Learn MIDI controller, a knob touched, a controller moved: from then on the
// controller turns the knob (the sound is marked as changed, and the value is the controller's),
// and the binding is in the settings for the next start.
TEST (StandaloneJackMidiLearn, AControllerLearnedTurnsTheKnobTouched)
{
    Desk desk (Jack::shared);
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const auto server = desk.jackServer();
    if (server == nullptr)
        GTEST_SKIP() << "no JACK server could be started here";
    ::setenv ("JACK_DEFAULT_SERVER", Desk::serverName().toRawUTF8(), 1); // for the test's own client
    const Finally unset { [] { ::unsetenv ("JACK_DEFAULT_SERVER"); } };

    const auto bass = writeSound (desk, "Bass.kvarn", 5);
    {
        const auto kvarn = desk.standalone ({ bass.getFullPathName() });
        const auto window = desk.windowNamed ("^KVARN - Bass\\.kvarn - ");
        ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
        ASSERT_TRUE (eventually ([&] { return desk.run ({ "jack_lsp" }).output.contains ("KVARN:midi_in"); }));
        Controllers controllers ("knobs");
        ASSERT_TRUE (controllers.connect ("KVARN:midi_in"));

        // Audio/MIDI Settings, Open, Save, Save as, Recent sounds, All notes off, then Learn.
        chooseOption (desk, window, 7);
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
        EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - "); })) << desk.nameOf (window);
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
