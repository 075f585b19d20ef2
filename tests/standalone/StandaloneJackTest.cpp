#include "StandaloneSupport.h"

#include "processor/StateBlock.h"
#include "standalone/Instrument.h"
#include "standalone/JackDevice.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sched.h>

using namespace standalone_support;

// These tests share the desk's JACK server name, and ctest runs them one at a time.
namespace
{
// The standalone's ports in the graph, with their types, as "name: type" lines.
juce::StringArray kvarnPorts (const Desk& desk)
{
    juce::StringArray lines, ports;
    lines.addLines (desk.run ({ "jack_lsp", "--type" }).output);
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith ("KVARN"))
            ports.add (lines[i] + ": " + lines[i + 1].trim());
    return ports;
}

const juce::StringArray kOwnPorts { "KVARN:out_1: 32 bit float mono audio", "KVARN:out_2: 32 bit float mono audio",
                                    "KVARN:midi_in: 8 bit raw midi" };
const juce::StringArray kSystemRouting { "KVARN:out_1 > system:playback_1", "KVARN:out_2 > system:playback_2" };

// The standalone's outputs' connections.
juce::StringArray outputRouting (const Desk& desk)
{
    juce::StringArray routing;
    for (const auto& line : desk.connections())
        if (line.startsWith ("KVARN:out"))
            routing.add (line);
    return routing;
}

// A note every half second from a sequencer of the given name, connected to the standalone's MIDI
// input once both are there.
std::unique_ptr<Background> sequencer (const Desk& desk, const juce::String& name, const juce::StringArray& pattern)
{
    juce::StringArray command { "jack_midiseq", name };
    command.addArray (pattern);
    auto running = desk.background (name, command);
    eventually ([&] { return desk.run ({ "jack_lsp" }).output.contains (name + ":out"); });
    // jack_connect is a client of its own, which a loaded server now and then turns away.
    Finished connected;
    EXPECT_TRUE (eventually ([&] { return (connected = desk.run ({ "jack_connect", name + ":out", "KVARN:midi_in" })).status == 0; }, 5))
        << connected.output;
    return running;
}

const juce::StringArray kHalfSecondNotes { "24000", "0", "60", "12000" };

// The last processor this test may run on.
int lastProcessor()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (::sched_getaffinity (0, sizeof set, &set) == 0)
        for (size_t cpu = CPU_SETSIZE; cpu-- > 0;)
            if (CPU_ISSET (cpu, &set))
                return static_cast<int> (cpu);
    return 0;
}

// MIDI events sent to the standalone at chosen frames of chosen cycles by a JACK client of the
// test's own, and its out_1 recorded by another. The server runs the sender, the standalone and
// the recorder in that order, so the recording of a cycle is what the standalone played in it;
// cycles and frames are counted from the first cycle the events take, on the server's clock.
class FramedNotes
{
public:
    struct Event
    {
        int cycle = 0, frame = 0;
        std::uint8_t bytes[3] {};
    };

    FramedNotes (std::vector<Event> toSend, int cyclesToRecord) : events (std::move (toSend)), cycles (cyclesToRecord)
    {
        sender = jack_client_open ("KVARNTestNotes", JackNoStartServer, nullptr);
        ear = jack_client_open ("KVARNTestEar", JackNoStartServer, nullptr);
        if (sender == nullptr || ear == nullptr)
            return;
        period = static_cast<int> (jack_get_buffer_size (sender));
        recording.assign (static_cast<size_t> (period * cycles), 0.0f);
        out = jack_port_register (sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in = jack_port_register (ear, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        opened = out != nullptr && in != nullptr && jack_set_process_callback (sender, send, this) == 0
              && jack_set_process_callback (ear, hear, this) == 0 && jack_activate (sender) == 0 && jack_activate (ear) == 0
              && jack_connect (sender, jack_port_name (out), "KVARN:midi_in") == 0 && jack_connect (ear, "KVARN:out_1", jack_port_name (in)) == 0;
    }

    ~FramedNotes()
    {
        for (auto* client : { sender, ear })
            if (client != nullptr)
                jack_client_close (client);
    }

    bool ready() const { return opened; }
    int periodFrames() const { return period; }

    // Sends the events from the second cycle on and records; true once the recording is whole.
    bool play()
    {
        wanted = true;
        return eventually ([this] { return recorded.load(); }, 100);
    }

    // The recording, from the first cycle the events take.
    const std::vector<float>& heard() const { return recording; }

private:
    static int send (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<FramedNotes*> (self);
        auto* buffer = jack_port_get_buffer (me.out, frames);
        jack_midi_clear_buffer (buffer);
        const auto now = static_cast<std::int64_t> (jack_last_frame_time (me.sender));
        if (me.wanted && me.first == kNone)
            me.first = now + 2 * static_cast<std::int64_t> (frames);
        if (me.first == kNone || now < me.first)
            return 0;
        const auto cycle = (now - me.first) / static_cast<std::int64_t> (frames);
        for (const auto& event : me.events)
            if (event.cycle == cycle)
                jack_midi_event_write (buffer, static_cast<jack_nframes_t> (event.frame), event.bytes, sizeof event.bytes);
        return 0;
    }

    static int hear (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<FramedNotes*> (self);
        const auto first = me.first.load();
        const auto now = static_cast<std::int64_t> (jack_last_frame_time (me.ear));
        if (first == kNone || now < first || me.recorded)
            return 0;
        const auto at = static_cast<size_t> (now - first);
        const auto* samples = static_cast<const float*> (jack_port_get_buffer (me.in, frames));
        if (at + frames <= me.recording.size())
            std::copy (samples, samples + frames, me.recording.begin() + static_cast<std::ptrdiff_t> (at));
        if (at + frames >= me.recording.size())
            me.recorded = true;
        return 0;
    }

    static constexpr std::int64_t kNone = -1;

    const std::vector<Event> events;
    const int cycles;
    jack_client_t* sender = nullptr;
    jack_client_t* ear = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    int period = 0;
    bool opened = false;
    std::vector<float> recording;
    std::atomic<bool> wanted { false }, recorded { false };
    std::atomic<std::int64_t> first { kNone }; // the frame the first cycle of the events starts at
};

// The first sample from `from` on whose magnitude reaches a hundredth of the loudest of the
// `length` samples from there, or -1 where they are all silent.
int onsetFrom (const std::vector<float>& samples, int from, int length)
{
    const auto begin = samples.begin() + from, end = begin + length;
    float loudest = 0.0f;
    for (auto s = begin; s != end; ++s)
        loudest = std::max (loudest, std::abs (*s));
    if (loudest < 1.0e-3f)
        return -1;
    const auto found = std::find_if (begin, end, [loudest] (float s) { return std::abs (s) >= 0.01f * loudest; });
    return static_cast<int> (found - samples.begin());
}
} // namespace

// A fresh standalone (no saved devices) started without a JACK server on a machine without sound
// cards waits for a server, and says so once on stderr and in its title; when one starts it joins
// it as one client with two outputs and a MIDI input, connected to the system's playback; notes
// sent to that input, and keys held on the computer keyboard in its window, come out of the
// outputs; a key held while another window takes the focus does not hang, and Escape stops a note
// whose sender never lets it go.
TEST (StandaloneJack, PlaysFromItsMidiInputAndTheComputerKeyboardAndEscapeLetsEveryNoteGo)
{
    Desk desk (Jack::shared);
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";

    const bool noSoundCard = ! juce::File ("/dev/snd").exists();
    const Finally leave { [&] { desk.waitForKvarnToLeave(); } };
    std::unique_ptr<Background> kvarn, server;
    if (noSoundCard)
    {
        kvarn = desk.standalone();
        EXPECT_TRUE (desk.windowNamed ("^KVARN - waiting for a JACK server", 300).isNotEmpty()) << desk.log ("kvarn");
        const juce::String line = "KVARN: no JACK server runs; KVARN connects as soon as one does";
        const auto said = desk.log ("kvarn");
        EXPECT_GE (said.indexOf (line), 0) << said;
        EXPECT_EQ (said.indexOf (said.indexOf (line) + 1, line), -1) << "said once: " << said;
        EXPECT_FALSE (said.contains ("no audio output device could be opened")) << said;
    }
    server = desk.jackServer();
    if (server == nullptr)
        GTEST_SKIP() << "jackd with the dummy driver could not be started here: " << desk.log ("jackd");
    if (kvarn == nullptr)
        kvarn = desk.standalone();
    const auto window = desk.windowNamed ("^KVARN - keys", 300); // a loaded machine may take its time
    ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
    EXPECT_TRUE (eventually ([&] { return kvarnPorts (desk) == kOwnPorts; })) << kvarnPorts (desk).joinIntoString ("\n");
    EXPECT_TRUE (eventually ([&] { return outputRouting (desk) == kSystemRouting; })) << outputRouting (desk).joinIntoString ("\n");
    EXPECT_LT (desk.peak ("quiet", 1), 1.0e-3f);

    ASSERT_TRUE (desk.focus (window));
    juce::Thread::sleep (300);
    EXPECT_EQ (desk.run ({ "xdotool", "keydown", "s" }).status, 0);
    EXPECT_GT (desk.peak ("key-held", 1), 0.05f);
    const auto thief = desk.background ("xmessage", { "xmessage", "-geometry", "200x80+0+0", "focus" });
    EXPECT_TRUE (desk.focus (desk.windowNamed ("^xmessage$")));
    EXPECT_LT (desk.peak ("focus-lost", 3, 5), 0.02f); // the released note's echo has died away by then
    desk.run ({ "xdotool", "keyup", "s" });

    // A sender that holds its note for 15 seconds, from two seconds after it starts.
    const auto held = sequencer (desk, "KVARNTestHeld", { "960000", "96000", "60", "720000" });
    EXPECT_TRUE (eventually ([&] { return desk.peak ("note-held", 1) > 0.05f; }, 10));
    ASSERT_TRUE (desk.focus (window));
    EXPECT_EQ (desk.run ({ "xdotool", "key", "Escape" }).status, 0);
    EXPECT_LT (desk.peak ("after-escape", 3, 5), 0.02f);
}

// The server stopped and started again under a running standalone: the title and stderr say that
// it went, and the standalone comes back by itself within a few seconds with the same ports, the
// connections its player made, and its MIDI input alive.
TEST (StandaloneJack, ReconnectsByItselfWhenTheServerComesBack)
{
    Desk desk (Jack::shared);
    juce::String why;
    auto server = desk.readyWithJack (why);
    if (server == nullptr)
        GTEST_SKIP() << why;
    const Finally leave { [&] { desk.waitForKvarnToLeave(); } };
    const auto kvarn = desk.standalone();
    const auto window = desk.windowNamed ("^KVARN - keys", 300);
    ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
    ASSERT_TRUE (eventually ([&] { return outputRouting (desk) == kSystemRouting; })) << outputRouting (desk).joinIntoString ("\n");

    // The player routes the outputs the other way round.
    for (const auto& command : { juce::StringArray { "jack_disconnect", "KVARN:out_1", "system:playback_1" },
                                 juce::StringArray { "jack_disconnect", "KVARN:out_2", "system:playback_2" },
                                 juce::StringArray { "jack_connect", "KVARN:out_1", "system:playback_2" },
                                 juce::StringArray { "jack_connect", "KVARN:out_2", "system:playback_1" } })
        EXPECT_EQ (desk.run (command).status, 0) << command.joinIntoString (" ");
    const juce::StringArray swapped { "KVARN:out_1 > system:playback_2", "KVARN:out_2 > system:playback_1" };
    EXPECT_EQ (outputRouting (desk), swapped);
    juce::Thread::sleep (500); // the standalone notices the player's connections

    server->stop();
    EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).contains ("JACK server gone"); })) << desk.nameOf (window);
    EXPECT_TRUE (desk.log ("kvarn").contains ("KVARN: the JACK server has gone away")) << desk.log ("kvarn");
    ASSERT_TRUE (kvarn->running());

    server = desk.jackServer();
    ASSERT_NE (server, nullptr) << desk.log ("jackd");
    const auto back = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (eventually ([&] { return kvarnPorts (desk) == kOwnPorts; }, 50)) << kvarnPorts (desk).joinIntoString ("\n");
    EXPECT_LT (juce::Time::getMillisecondCounter() - back, 5000u);
    EXPECT_TRUE (eventually ([&] { return outputRouting (desk) == swapped; }, 20)) << outputRouting (desk).joinIntoString ("\n");
    EXPECT_TRUE (eventually ([&] { return ! desk.nameOf (window).contains ("JACK"); })) << desk.nameOf (window);
    EXPECT_TRUE (desk.log ("kvarn").contains ("KVARN: connected to the JACK server")) << desk.log ("kvarn");

    const auto notes = sequencer (desk, "KVARNTestSeq", kHalfSecondNotes);
    EXPECT_GT (desk.peak ("midi-after-reconnect", 1), 0.05f);
}

// The player's connections are kept in the settings: after a restart of the standalone they are
// made again; and a server stopped at any moment after the player re-patched brings back, when
// it returns, a whole routing: the new one once the standalone has seen it (a tenth of a second),
// never a part of it.
TEST (StandaloneJack, KeepsThePlayersConnectionsWholeAcrossRestarts)
{
    Desk desk (Jack::shared);
    juce::String why;
    auto server = desk.readyWithJack (why);
    if (server == nullptr)
        GTEST_SKIP() << why;
    const Finally leave { [&] { desk.waitForKvarnToLeave(); } };
    auto kvarn = desk.standalone();
    ASSERT_TRUE (desk.windowNamed ("^KVARN - keys", 300).isNotEmpty()) << desk.log ("kvarn");
    ASSERT_TRUE (eventually ([&] { return outputRouting (desk) == kSystemRouting; })) << outputRouting (desk).joinIntoString ("\n");

    const juce::StringArray swapped { "KVARN:out_1 > system:playback_2", "KVARN:out_2 > system:playback_1" };
    const auto patch = [&] (const juce::StringArray& from, const juce::StringArray& to) {
        for (int i = 0; i < 2; ++i)
            desk.run ({ "jack_disconnect", "KVARN:out_" + juce::String (i + 1), from[i].fromFirstOccurrenceOf ("> ", false, false) });
        for (int i = 0; i < 2; ++i)
            desk.run ({ "jack_connect", "KVARN:out_" + juce::String (i + 1), to[i].fromFirstOccurrenceOf ("> ", false, false) });
    };
    patch (kSystemRouting, swapped);
    ASSERT_EQ (outputRouting (desk), swapped);
    juce::Thread::sleep (500);

    // The standalone quit and started again.
    kvarn->stop();
    desk.waitForKvarnToLeave();
    kvarn = desk.standalone();
    EXPECT_TRUE (eventually ([&] { return outputRouting (desk) == swapped; }, 100)) << outputRouting (desk).joinIntoString ("\n");

    // Re-patched, then the server stopped after a while, each time back and forth.
    auto routing = swapped;
    for (const int delay : { 0, 30, 100, 300, 1000 })
    {
        const auto next = routing == swapped ? kSystemRouting : swapped;
        patch (routing, next);
        juce::Thread::sleep (delay);
        const auto losses = [&] {
            juce::StringArray lines;
            lines.addLines (desk.log ("kvarn"));
            return std::count_if (lines.begin(), lines.end(), [] (const juce::String& line) { return line.contains ("has gone away"); });
        };
        const auto before = losses();
        server->stop();
        ASSERT_TRUE (eventually ([&] { return losses() > before; }));
        server = desk.jackServer();
        ASSERT_NE (server, nullptr) << desk.log ("jackd");
        EXPECT_TRUE (eventually ([&] { return kvarnPorts (desk) == kOwnPorts; }, 100)) << kvarnPorts (desk).joinIntoString ("\n");
        juce::Thread::sleep (1500); // every connection the standalone makes is made by then
        const auto back = outputRouting (desk);
        EXPECT_TRUE (back == next || (delay < 300 && back == routing))
            << "stopped " << delay << " ms after the change: " << back.joinIntoString (", ");
        routing = back;
    }
}

// Other programs' short-lived clients coming and going while the standalone starts (jack_lsp
// polling) could once leave its MIDI input without process cycles, dead until a restart: on a
// loaded machine a second client of one process could take over the place of a client that had
// just left before its first client heard of that. Each start here, on a processor it shares with
// busy loops, must still hear MIDI. KVARN_JACK_STARTS sets how many starts (./setup.sh jack-starts).
TEST (StandaloneJack, HearsMidiAfterEveryStartAmidShortLivedClients)
{
    Desk desk (Jack::shared);
    juce::String why;
    const auto server = desk.readyWithJack (why);
    if (server == nullptr)
        GTEST_SKIP() << why;

    const int starts = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("KVARN_JACK_STARTS", "3").getIntValue());

    // Six busy loops leave the standalone a seventh of its processor, as a loaded machine would.
    // They end by themselves, should this test be killed before it stops them.
    const auto processor = juce::String (lastProcessor());
    const auto lifetime = juce::String (60 + 20 * starts);
    std::vector<std::unique_ptr<Background>> load;
    for (int i = 0; i < 6; ++i)
        load.push_back (desk.background ("load-" + juce::String (i), { "taskset", "-c", processor, "timeout", lifetime, "sh", "-c", "while :; do :; done" }));
    int deaf = 0;
    for (int start = 0; start < starts; ++start)
    {
        const Finally leave { [&] { desk.waitForKvarnToLeave(); } };
        auto clients = desk.background ("clients", { "timeout", "60", "sh", "-c", "while :; do jack_lsp > /dev/null 2>&1; sleep 0.2; done" });
        const auto kvarn = desk.standalone ({}, { "taskset", "-c", processor });
        eventually ([&] { return kvarnPorts (desk) == kOwnPorts; }, 300);
        clients->stop();
        ASSERT_EQ (kvarnPorts (desk).joinIntoString ("\n"), kOwnPorts.joinIntoString ("\n")) << "start " << start << ": " << desk.log ("kvarn");

        const auto notes = sequencer (desk, "KVARNTestSeq", kHalfSecondNotes);
        const auto loudest = desk.peak ("start-" + juce::String (start), 1);
        deaf += loudest > 0.05f ? 0 : 1;
        EXPECT_GT (loudest, 0.05f) << "start " << start << " of " << starts << " heard no MIDI";
    }
    std::cout << "deaf after " << deaf << " of " << starts << " starts\n";
}

// Choosing JACK in the settings dialog opens the device the way the dialog does, and the outputs
// are connected to the system's playback at once.
TEST (StandaloneJack, ChoosingJackInTheSettingsConnectsTheOutputs)
{
    Desk desk (Jack::shared);
    const auto server = desk.jackServer();
    if (server == nullptr)
        GTEST_SKIP() << "jackd with the dummy driver could not be started here: " << desk.log ("jackd");

    const NamedServer named; // for the JACK client the instrument makes in this process
    juce::PropertySet settings;
    auto alsa = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    alsa->setAttribute ("deviceType", "ALSA");
    settings.setValue ("audioSetup", alsa.get());
    {
        // Where ALSA has no device, the device manager falls back on JACK at the start; the
        // player then picks ALSA in the dialog, and JACK again.
        Instrument instrument (settings);
        instrument.devices().setCurrentAudioDeviceType ("ALSA", true);
        EXPECT_EQ (instrument.devices().getCurrentAudioDeviceType(), "ALSA");
        desk.waitForKvarnToLeave();
        EXPECT_FALSE (desk.run ({ "jack_lsp" }).output.contains ("KVARN"));

        instrument.devices().setCurrentAudioDeviceType (JackDeviceType::kTypeName, true);
        auto* device = instrument.devices().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), JackDeviceType::kTypeName);
        EXPECT_EQ (device->getInputChannelNames().size(), 0);
        EXPECT_EQ (kvarnPorts (desk), kOwnPorts);
        // Every look is a JACK client of its own, which a loaded server now and then turns away.
        EXPECT_TRUE (eventually ([&] { return outputRouting (desk) == kSystemRouting; })) << outputRouting (desk).joinIntoString ("\n");
    }
    desk.waitForKvarnToLeave();
    EXPECT_FALSE (desk.run ({ "jack_lsp" }).output.contains ("KVARN"));
}

// Two notes sent to the MIDI input at different frames of their cycles start in the outputs as
// far apart as the frames are: each JACK event is played at its own frame, not at its cycle's
// start. The sound is a square wave at full level at once, released at once, without echo, so
// that each note's onset is the sample it starts at.
TEST (StandaloneJack, PlaysEachMidiEventAtItsFrame)
{
    Desk desk (Jack::shared);
    juce::String why;
    const auto server = desk.readyWithJack (why);
    if (server == nullptr)
        GTEST_SKIP() << why;
    const NamedServer named; // for the test's own JACK clients

    auto values = gj::defaults();
    std::fill (values.begin() + gj::kMatrix, values.end(), 0.0f);
    // clang-format off
    for (const auto& [knob, value] : { std::pair { gj::kShapeA, 1.0f }, { gj::kBalance, 0.0f }, { gj::kSub, 0.0f }, { gj::kNoise, 0.0f },
                                       { gj::kGlide, 0.0f }, { gj::kFm, 0.0f }, { gj::kRing, 0.0f }, { gj::kFold, 0.0f },
                                       { gj::kDrive, 0.0f }, { gj::kCutoff, 1.0f }, { gj::kRes, 0.0f }, { gj::kLpBp, 0.0f },
                                       { gj::kFeedback, 0.0f }, { gj::kAttack, 0.0f }, { gj::kSustain, 1.0f }, { gj::kRelease, 0.0f },
                                       { gj::kPulse, 0.5f }, { gj::kDrift, 0.0f }, { gj::kEchoFb, 0.0f }, { gj::kEchoMix, 0.0f } })
        values[static_cast<size_t> (knob)] = value;
    // clang-format on
    const auto block = testing_support::stateBlock (StateBlock::kVersion, 0, values);
    juce::StringPairArray settings;
    settings.set ("filterState", StateBlock::toText (block.data(), block.size()));
    writeSettings (desk, settings);

    const Finally leave { [&] { desk.waitForKvarnToLeave(); } };
    const auto kvarn = desk.standalone();
    ASSERT_TRUE (desk.windowNamed ("^KVARN - keys", 300).isNotEmpty()) << desk.log ("kvarn");
    ASSERT_TRUE (eventually ([&] { return kvarnPorts (desk) == kOwnPorts; })) << kvarnPorts (desk).joinIntoString ("\n");

    // Each note held for 12 cycles (a quarter of a second) and silent again 12 cycles later.
    const int firstFrame = 100, secondFrame = 900;
    const std::vector<FramedNotes::Event> events { { 0, firstFrame, { 0x90, 48, 100 } },
                                                   { 12, firstFrame, { 0x80, 48, 0 } },
                                                   { 24, secondFrame, { 0x90, 48, 100 } },
                                                   { 36, secondFrame, { 0x80, 48, 0 } } };
    FramedNotes notes (events, 48);
    ASSERT_TRUE (notes.ready()) << "the test's own JACK clients did not open";
    ASSERT_TRUE (notes.play()) << "no whole recording of out_1";

    const int period = notes.periodFrames();
    ASSERT_GT (period, secondFrame);
    const auto& heard = notes.heard();
    const int first = onsetFrom (heard, 0, 12 * period), second = onsetFrom (heard, 24 * period, 12 * period);
    ASSERT_GE (first, 0) << "the first note was not heard";
    ASSERT_GE (second, 0) << "the second note was not heard";
    const int expected = 24 * period + secondFrame - firstFrame;
    EXPECT_NEAR (second - first, expected, 2) << "onsets at " << first << " and " << second << " (period " << period << ")";
}
