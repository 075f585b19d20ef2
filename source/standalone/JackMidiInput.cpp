/*
 * Feeds MIDI from a JACK server into the collector given at construction, through a client with
 * one input port. open() builds everything in a local Client and stores it in `client` only once
 * activation has succeeded, so a failed attempt leaves the object closed and open() can be called
 * again. From then on process() queues messages on the server's thread until close() or the
 * destructor ends the client. libraryMessages() stands apart: it sets where libjack's messages go
 * and needs no open client.
 */
#include "standalone/JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdio>

// Only the declarations of <jack/jack.h> are used, for the types of the functions looked up in the
// library; nothing links against libjack.
struct JackMidiInput::Client
{
    // Has to outlive every call through the pointers below, since destroying it releases the
    // library; close() therefore ends the client before it destroys this struct.
    juce::DynamicLibrary library;
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_set_process_callback) setProcess = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_port_get_buffer) portBuffer = nullptr;
    decltype (&::jack_midi_get_event_count) eventCount = nullptr;
    decltype (&::jack_midi_event_get) eventGet = nullptr;

    jack_client_t* handle = nullptr;
    jack_port_t* port = nullptr;
    juce::MidiMessageCollector* collector = nullptr;

    template <typename Function>
    bool find (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (library.getFunction (name));
        return function != nullptr;
    }

    bool load()
    {
        // clang-format off
        return (library.open ("libjack.so.0") || library.open ("libjack.so"))
               && find (clientOpen, "jack_client_open") && find (clientClose, "jack_client_close")
               && find (portRegister, "jack_port_register") && find (setProcess, "jack_set_process_callback")
               && find (activate, "jack_activate") && find (portBuffer, "jack_port_get_buffer")
               && find (eventCount, "jack_midi_get_event_count") && find (eventGet, "jack_midi_event_get");
        // clang-format on
    }

    // On the server's thread: short messages only, so that nothing is allocated there.
    static int process (jack_nframes_t frames, void* argument)
    {
        auto& self = *static_cast<Client*> (argument);
        auto* buffer = self.portBuffer (self.port, frames);
        // Taken once, so all messages of a cycle carry the same time, whatever their frame in it.
        const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        const auto count = self.eventCount (buffer);
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            // A three-byte note-on passes; a system exclusive message is dropped by its first
            // byte, 0xf0, even when it would fit in three bytes.
            if (self.eventGet (&event, buffer, i) == 0 && event.size > 0 && event.size <= 3 && event.buffer[0] != 0xf0)
                self.collector->addMessageToQueue (juce::MidiMessage (event.buffer, static_cast<int> (event.size), now));
        }
        return 0;
    }
};

void JackMidiInput::libraryMessages (bool shown)
{
    static juce::DynamicLibrary library; // kept loaded, so that the setting stays
    using Set = void (*) (void (*) (const char*));
    // Opened by the first call that finds it; later calls reuse the handle, and a failed look is
    // repeated next time.
    if (library.getNativeHandle() == nullptr && ! library.open ("libjack.so.0") && ! library.open ("libjack.so"))
        return;
    const auto setError = reinterpret_cast<Set> (library.getFunction ("jack_set_error_function"));
    const auto setInfo = reinterpret_cast<Set> (library.getFunction ("jack_set_info_function"));
    if (setError == nullptr || setInfo == nullptr)
        return;
    // The library's own way of showing them: one line each on stderr.
    const auto print = [] (const char* message) { std::fprintf (stderr, "%s\n", message); };
    const auto silent = [] (const char*) {};
    // The two lambdas have different types, so one is cast to a function pointer to give the
    // conditional a common type.
    setError (shown ? static_cast<void (*) (const char*)> (print) : silent);
    setInfo (shown ? static_cast<void (*) (const char*)> (print) : silent);
}

JackMidiInput::JackMidiInput (juce::MidiMessageCollector& midi) : collector (midi) {}

JackMidiInput::~JackMidiInput()
{
    close();
}

bool JackMidiInput::open()
{
    if (client != nullptr)
        return true;

    // On the heap, so the address handed to the process callback stays valid when ownership moves
    // to `client`.
    auto c = std::make_unique<Client>();
    c->collector = &collector;
    if (! c->load())
        return false;

    jack_status_t status {};
    c->handle = c->clientOpen (kClientName, JackNoStartServer, &status);
    if (c->handle == nullptr)
        return false;

    c->port = c->portRegister (c->handle, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Activation comes last because cycles may start at once, and process() needs the port, the
    // collector and the looked-up functions in place.
    if (c->port == nullptr || c->setProcess (c->handle, Client::process, c.get()) != 0 || c->activate (c->handle) != 0)
    {
        c->clientClose (c->handle);
        return false;
    }
    client = std::move (c);
    return true;
}

void JackMidiInput::close()
{
    if (client != nullptr)
        client->clientClose (client->handle); // deactivates first: no callback runs after this
    client.reset();
}

bool JackMidiInput::isOpen() const
{
    return client != nullptr;
}
