#include "standalone/JackDevice.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdio>

// The functions of libjack the device uses, looked up once in the library loaded at run time. Only
// the declarations of <jack/jack.h> are used, for the functions' types; nothing links against it.
struct JackLibrary
{
    juce::DynamicLibrary library;
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_port_get_buffer) portBuffer = nullptr;
    decltype (&::jack_port_get_connections) portConnections = nullptr;
    decltype (&::jack_port_get_latency_range) latencyRange = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_free) release = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_get_sample_rate) sampleRate = nullptr;
    decltype (&::jack_get_buffer_size) bufferSize = nullptr;
    decltype (&::jack_set_process_callback) setProcess = nullptr;
    decltype (&::jack_on_shutdown) onShutdown = nullptr;
    decltype (&::jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&::jack_port_by_name) portByName = nullptr;
    decltype (&::jack_set_port_connect_callback) onConnect = nullptr;
    decltype (&::jack_midi_get_event_count) eventCount = nullptr;
    decltype (&::jack_midi_event_get) eventGet = nullptr;
    decltype (&::jack_set_error_function) setError = nullptr;
    decltype (&::jack_set_info_function) setInfo = nullptr;

    // The library's own messages go to stderr, one line each, except while the device looks for
    // a server: where none runs, every look would print several lines.
    static inline std::atomic<bool> quiet { false };

    // The loaded library, or nullptr where there is none.
    static JackLibrary* get()
    {
        static const auto loaded = open();
        return loaded.get();
    }

private:
    static std::unique_ptr<JackLibrary> open()
    {
        auto jack = std::make_unique<JackLibrary>();
        return jack->load() ? std::move (jack) : nullptr;
    }

    static void print (const char* message)
    {
        if (! quiet)
            std::fprintf (stderr, "%s\n", message);
    }

    template <typename Function>
    bool find (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (library.getFunction (name));
        return function != nullptr;
    }

    bool load()
    {
        // clang-format off
        const bool found = (library.open ("libjack.so.0") || library.open ("libjack.so"))
            && find (clientOpen, "jack_client_open") && find (clientClose, "jack_client_close")
            && find (activate, "jack_activate") && find (portRegister, "jack_port_register")
            && find (portName, "jack_port_name") && find (portBuffer, "jack_port_get_buffer")
            && find (portConnections, "jack_port_get_connections") && find (latencyRange, "jack_port_get_latency_range")
            && find (getPorts, "jack_get_ports") && find (release, "jack_free") && find (connect, "jack_connect")
            && find (sampleRate, "jack_get_sample_rate") && find (bufferSize, "jack_get_buffer_size")
            && find (setProcess, "jack_set_process_callback") && find (onShutdown, "jack_on_shutdown")
            && find (onInfoShutdown, "jack_on_info_shutdown") && find (portByName, "jack_port_by_name")
            && find (onConnect, "jack_set_port_connect_callback") && find (eventCount, "jack_midi_get_event_count")
            && find (eventGet, "jack_midi_event_get") && find (setError, "jack_set_error_function")
            && find (setInfo, "jack_set_info_function");
        // clang-format on
        if (found)
        {
            setError (print);
            setInfo (print);
        }
        return found;
    }
};

namespace
{
// Port names as libjack hands them out, in a list it allocated, taken over and freed.
juce::StringArray takeNames (JackLibrary& jack, const char** names)
{
    juce::StringArray list;
    for (auto** name = names; name != nullptr && *name != nullptr; ++name)
        list.add (*name);
    if (names != nullptr)
        jack.release (names);
    return list;
}
} // namespace

//==============================================================================
JackDeviceType::JackDeviceType() : AudioIODeviceType (kTypeName), jack (JackLibrary::get()) {}

JackDeviceType::~JackDeviceType() = default;

juce::StringArray JackDeviceType::getDeviceNames (bool) const
{
    // One device, whatever runs: whether a server answers is known only when it opens.
    return jack != nullptr ? juce::StringArray { kDeviceName } : juce::StringArray();
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return dynamic_cast<JackDevice*> (device) != nullptr ? 0 : -1;
}

juce::String JackDeviceType::connectionsText() const
{
    juce::StringArray lines;
    for (size_t i = 0; i < chosenConnections.size(); ++i)
        for (const auto& port : chosenConnections[i])
            lines.add (juce::String (i + 1) + "\t" + port);
    return lines.joinIntoString ("\n");
}

void JackDeviceType::restoreConnections (const juce::String& text)
{
    chosenConnections.clear();
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto output = line.upToFirstOccurrenceOf ("\t", false, false).getIntValue();
        const auto port = line.fromFirstOccurrenceOf ("\t", false, false);
        if (output < 1 || output > 2 || port.isEmpty())
            continue;
        chosenConnections.resize (2);
        chosenConnections[static_cast<size_t> (output - 1)].addIfNotAlreadyThere (port);
    }
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (jack == nullptr || (outputDeviceName.isEmpty() && inputDeviceName.isEmpty()))
        return nullptr;
    return new JackDevice (*this);
}

//==============================================================================
namespace
{
// The MIDI input of the JACK cycle this thread is running; none outside one.
struct Cycle
{
    JackLibrary* jack = nullptr;
    void* midi = nullptr;
};
thread_local Cycle cycle;
} // namespace

void addJackMidiOfThisCycle (juce::MidiBuffer& midi, int numSamples, int room)
{
    if (cycle.midi == nullptr)
        return;
    auto& jack = *cycle.jack;
    const auto count = jack.eventCount (cycle.midi);
    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        if (jack.eventGet (&event, cycle.midi, i) != 0 || event.size == 0 || event.size > 3 || event.buffer[0] == 0xf0)
            continue;
        // A stored event takes its bytes, its frame and its length; what has no room is dropped.
        const auto needed = static_cast<int> (event.size + sizeof (juce::int32) + sizeof (juce::uint16));
        if (midi.data.size() + needed > room)
            break;
        midi.addEvent (event.buffer, static_cast<int> (event.size), juce::jlimit (0, numSamples - 1, static_cast<int> (event.time)));
    }
}

//==============================================================================
// One client of the server, from its opening to its closing. Its callbacks run on the server's
// threads: the cycle reads the device's state under the device's lock, the others only raise flags
// for the device's timer to read on the message thread.
struct JackDevice::Client
{
    Client (JackDevice& owner, JackLibrary& library) : device (owner), jack (library) {}

    JackDevice& device;
    JackLibrary& jack;
    jack_client_t* handle = nullptr;
    jack_port_t* outputs[2] {};
    jack_port_t* midiIn = nullptr;
    bool outputOn[2] {};

    std::atomic<bool> gone { false };        // the server shut the client down
    std::atomic<bool> rerouted { false };    // some connection in the graph changed
    std::atomic<bool> sizeChanged { false }; // a cycle came with a block size it was not prepared for

    static int process (jack_nframes_t frames, void* argument)
    {
        auto& self = *static_cast<Client*> (argument);
        auto& device = self.device;
        float* out[2];
        for (int i = 0; i < 2; ++i)
            out[i] = static_cast<float*> (self.jack.portBuffer (self.outputs[i], frames));

        const juce::ScopedTryLock lock (device.callbackLock);
        if (lock.isLocked() && device.running != nullptr && static_cast<int> (frames) == device.preparedSize)
        {
            // The player reads this cycle's MIDI while the callback runs, at the events' frames.
            cycle = { &self.jack, self.jack.portBuffer (self.midiIn, frames) };
            float* active[2];
            int count = 0;
            for (int i = 0; i < 2; ++i)
                if (self.outputOn[i])
                    active[count++] = out[i];
                else
                    juce::FloatVectorOperations::clear (out[i], static_cast<int> (frames));
            device.running->audioDeviceIOCallbackWithContext (nullptr, 0, active, count, static_cast<int> (frames), {});
            cycle = {};
            return 0;
        }

        if (lock.isLocked() && device.running != nullptr)
            self.sizeChanged = true;
        for (auto* channel : out)
            juce::FloatVectorOperations::clear (channel, static_cast<int> (frames));
        return 0;
    }

    // jackd calls the one with a reason, PipeWire's JACK only the plain one.
    static void shutdown (jack_status_t, const char*, void* argument) { lost (argument); }
    static void lost (void* argument)
    {
        JackLibrary::quiet = true; // what the library says of the lost server, our own line says
        static_cast<Client*> (argument)->gone = true;
    }

    static void connected (jack_port_id_t, jack_port_id_t, int, void* argument)
    {
        static_cast<Client*> (argument)->rerouted = true;
    }

    juce::StringArray connectionsOf (int output) const
    {
        return takeNames (jack, jack.portConnections (outputs[output]));
    }

    // All the system's playback ports.
    juce::StringArray physicalPlayback() const
    {
        return takeNames (jack, jack.getPorts (handle, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput));
    }

    // The system's playback ports for out_1 and out_2: the first two, or the one there is twice.
    static juce::StringArray playbackOf (juce::StringArray ports)
    {
        if (ports.size() == 1)
            ports.add (ports[0]);
        ports.removeRange (2, ports.size());
        return ports;
    }
};

//==============================================================================
JackDevice::JackDevice (JackDeviceType& owner)
    : AudioIODevice (JackDeviceType::kDeviceName, JackDeviceType::kTypeName), type (owner), jack (*owner.jack)
{
}

JackDevice::~JackDevice()
{
    close();
}

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    return { sampleRate }; // the server's; a client cannot choose
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    return { bufferSize };
}

int JackDevice::getOutputLatencyInSamples()
{
    if (client == nullptr)
        return 0;
    jack_latency_range_t range {};
    jack.latencyRange (client->outputs[0], JackPlaybackLatency, &range);
    return static_cast<int> (range.max);
}

juce::String JackDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int)
{
    close();
    activeOutputs = outputChannels;
    activeOutputs.setRange (2, juce::jmax (0, activeOutputs.getHighestBit() - 1), false);
    lastError.clear();
    if (! connect() && ! type.waitForServer)
        return lastError;
    lastError.clear();
    opened = true;
    startTimer (100);
    return {};
}

void JackDevice::close()
{
    stop();
    stopTimer();
    disconnect();
    opened = false;
}

void JackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr || ! opened)
        return;
    stop();
    callback = newCallback;
    if (client != nullptr)
        prepare(); // without a server, when one answers
}

void JackDevice::stop()
{
    halt();
    callback = nullptr;
}

void JackDevice::prepare()
{
    if (callback == nullptr)
        return;
    callback->audioDeviceAboutToStart (this);
    const juce::ScopedLock lock (callbackLock);
    preparedSize = bufferSize;
    running = callback;
}

void JackDevice::halt()
{
    juce::AudioIODeviceCallback* stopped = nullptr;
    {
        const juce::ScopedLock lock (callbackLock);
        std::swap (stopped, running);
    }
    if (stopped != nullptr)
        stopped->audioDeviceStopped();
}

bool JackDevice::connect()
{
    // Where no server runs, the first try says so at once; a server that runs but did not let the
    // client in (one too busy to answer in time) is asked again.
    JackLibrary::quiet = true;
    jack_client_t* handle = nullptr;
    jack_status_t status {};
    for (int attempt = 0; attempt < 3 && handle == nullptr && (status & JackServerFailed) == 0; ++attempt)
        handle = jack.clientOpen (JackDeviceType::kClientName, JackNoStartServer, &status);
    JackLibrary::quiet = false;
    if (handle == nullptr)
    {
        lastError = (status & JackServerFailed) != 0 ? "no JACK server is running" : "the JACK server did not let KVARN in";
        return false;
    }

    auto c = std::make_unique<Client> (*this, jack);
    c->handle = handle;
    for (int i = 0; i < 2; ++i)
    {
        c->outputs[i] = jack.portRegister (handle, getOutputChannelNames()[i].toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        c->outputOn[i] = activeOutputs[i];
    }
    c->midiIn = jack.portRegister (handle, JackDeviceType::kMidiPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    sampleRate = jack.sampleRate (handle);
    bufferSize = static_cast<int> (jack.bufferSize (handle));

    if (c->outputs[0] == nullptr || c->outputs[1] == nullptr || c->midiIn == nullptr
        || jack.setProcess (handle, Client::process, c.get()) != 0 || jack.onConnect (handle, Client::connected, c.get()) != 0)
    {
        jack.clientClose (handle);
        lastError = "the JACK server refused KVARN's ports";
        return false;
    }
    jack.onShutdown (handle, Client::lost, c.get());
    jack.onInfoShutdown (handle, Client::shutdown, c.get());
    if (jack.activate (handle) != 0)
    {
        jack.clientClose (handle);
        lastError = "the JACK server did not start KVARN's client";
        return false;
    }

    client = std::move (c);
    routed = false;
    playbackPorts = client->physicalPlayback().size();
    routeOutputs();
    return true;
}

void JackDevice::disconnect()
{
    if (client == nullptr)
        return;
    jack.clientClose (client->handle); // deactivates first: no callback runs after this
    client.reset();
}

void JackDevice::routeOutputs()
{
    const auto& chosen = type.chosenConnections;
    for (size_t i = 0; i < chosen.size() && i < 2; ++i)
        for (const auto& port : chosen[i])
            routed = jack.connect (client->handle, jack.portName (client->outputs[i]), port.toRawUTF8()) == 0 || routed;
    if (routed)
        return;

    // A server may show its playback ports a moment after it lets clients in (PipeWire's appear
    // once its session manager has set the sound card up): until some connection is made, the
    // timer tries again.
    const auto physical = client->physicalPlayback();
    playbackPorts = physical.size();
    const auto playback = Client::playbackOf (physical);
    for (int i = 0; i < playback.size(); ++i)
        routed = jack.connect (client->handle, jack.portName (client->outputs[i]), playback[i].toRawUTF8()) == 0 || routed;
}

void JackDevice::rememberRouting()
{
    // While the server takes its ports away (it is stopping), what is left is no choice of the
    // player's: nothing is learnt until every playback port the client found is there again.
    const auto physical = client->physicalPlayback();
    if (physical.isEmpty() || physical.size() < playbackPorts)
        return;
    playbackPorts = physical.size();
    const auto playback = Client::playbackOf (physical);

    // A connection that went because its other port went (that client left) was not undone by the
    // player: it is kept in the choice, and made again the next time the outputs are routed (a new
    // connection to the server, or the next start), not while this connection lasts. Only a
    // connection the system's routing would not make is the player's choice.
    const auto before = type.chosenConnections;
    std::vector<juce::StringArray> now;
    bool own = false;
    for (size_t i = 0; i < 2; ++i)
    {
        auto ports = client->connectionsOf (static_cast<int> (i));
        if (i < before.size())
            for (const auto& port : before[i])
                if (! ports.contains (port) && jack.portByName (client->handle, port.toRawUTF8()) == nullptr)
                    ports.add (port);
        for (const auto& port : ports)
            own = own || port != playback[static_cast<int> (i)];
        now.push_back (ports);
    }
    if (! own)
        now.clear();
    if (now == before)
        return;
    type.chosenConnections = now;
    if (type.onConnectionsChanged)
        type.onConnectionsChanged();
}

void JackDevice::timerCallback()
{
    if (client != nullptr && client->gone)
    {
        halt(); // the callback's stop tells the device manager's listeners
        disconnect();
        reconnectTicks = 0;
        return;
    }

    if (client == nullptr)
    {
        // Looked for once a second; the first look that finds a server opens the new client.
        if (++reconnectTicks < 10)
            return;
        reconnectTicks = 0;
        if (connect())
            prepare();
        return;
    }

    if (client->sizeChanged.exchange (false))
    {
        halt();
        bufferSize = static_cast<int> (jack.bufferSize (client->handle));
        prepare();
    }
    if (! routed && ++reconnectTicks >= 5)
    {
        reconnectTicks = 0;
        routeOutputs();
    }
    if (client->rerouted.exchange (false) && routed)
        rememberRouting();
}
