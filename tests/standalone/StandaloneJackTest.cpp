#include "StandaloneSupport.h"

#include "standalone/Instrument.h"
#include "standalone/JackDevice.h"

#include <algorithm>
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
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    auto server = desk.jackServer();
    if (server == nullptr)
        GTEST_SKIP() << "jackd with the dummy driver could not be started here: " << desk.log ("jackd");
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
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    auto server = desk.jackServer();
    if (server == nullptr)
        GTEST_SKIP() << "jackd with the dummy driver could not be started here: " << desk.log ("jackd");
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
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const auto server = desk.jackServer();
    if (server == nullptr)
        GTEST_SKIP() << "jackd with the dummy driver could not be started here: " << desk.log ("jackd");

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

    ::setenv ("JACK_DEFAULT_SERVER", Desk::serverName().toRawUTF8(), 1);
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
