#pragma once

// A small LV2 host on lilv, as the LV2 tests need one: finds a bundle, makes instances with the
// features a host offers, connects every port to a buffer of its own, plays MIDI and tempo events,
// and saves and restores state. It knows nothing of the instrument but what its description says.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv2host
{
// How many threads this process runs now.
int threadCount();

// URIs to numbers and back, as a host maps them for every plug-in and UI it loads.
class Uris
{
public:
    Uris();
    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID id) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
};

// What the plug-in writes to the host's log, a line each.
class Log
{
public:
    Log();
    std::vector<std::string> lines;
    LV2_Log_Log feature;
};

// The events of one block, in an atom sequence laid out as a host lays it out.
class Events
{
public:
    explicit Events (Uris& uris);
    void clear();
    void midi (std::int64_t frame, std::vector<std::uint8_t> bytes);
    void tempo (std::int64_t frame, float beatsPerMinute);
    // An event of any type and body, for what a careless host might send.
    void raw (std::int64_t frame, LV2_URID type, const std::vector<std::uint8_t>& body);

    // The sequence, with its size as written, or cut to `size` bytes of body.
    std::vector<std::uint64_t> sequence (std::optional<std::uint32_t> size = std::nullopt) const;
    std::uint32_t bodySize() const;

private:
    Uris& uris;
    std::vector<std::uint8_t> body; // the events after the sequence's own header
};

// The world, loaded from one folder of bundles only.
class World
{
public:
    explicit World (const std::string& folder);
    ~World();
    const LilvPlugin* plugin (const char* uri) const;

    LilvWorld* world;
    Uris uris;
};

// One instance and a buffer for each of its ports.
class Plugin
{
public:
    // `offer` names the features handed to the plug-in; all of them when empty.
    Plugin (World& world, const char* uri, double rate, std::vector<std::string> offer = {});
    ~Plugin();

    bool made() const { return instance != nullptr; }

    std::optional<std::uint32_t> portIndex (const std::string& symbol) const;
    float& control (const std::string& symbol);

    // Deactivates and activates again, as a host does to start the plug-in afresh.
    void reactivate();

    // Which ports are connected: every port at first.
    void disconnect (const std::string& symbol);
    void reconnect (const std::string& symbol);

    // Whether the atom output is given the atom input's buffer, which the plug-in reads first and
    // then writes (a host may do so unless the plug-in says it cannot take it).
    void shareEventBuffer (bool shared) { oneEventBuffer = shared; }

    // The room an atom output is offered before each block, as the size of the atom the host
    // leaves in it: all of its buffer but that atom's header at first.
    void offerRoom (const std::string& symbol, std::uint32_t bytes);

    // What the plug-in left in an atom output in the last block. Some hosts count the atom's
    // header in the room they offer, so a byte written at or past the room is out of bounds.
    struct Output
    {
        bool untouched = false;          // as the host left it, every byte
        bool sequence = false;           // a whole sequence inside the room, nothing written past it
        std::vector<std::string> events; // each event's type; an object's as "object TYPE"
    };
    Output output (const std::string& symbol) const;

    // Runs one block with the events given (none by default); its audio is appended to `left`
    // and `right`.
    void run (int frames);
    void run (int frames, const Events& events);
    void runSequence (int frames, const std::vector<std::uint64_t>& sequence);

    LilvState* save();
    // Restores the plug-in's state, then (as lilv does) the ports' values, unless told not to.
    void restore (const LilvState* state, bool withPorts = true);

    // The value the plug-in stores under `key` through its state interface, and its type.
    struct Stored
    {
        std::string type;
        std::vector<std::uint8_t> value;
    };
    std::optional<Stored> stored (const std::string& key);

    // Restores through the state interface a state whose one value is `value` under `key`, handed
    // over in a buffer of exactly its size; what the plug-in answers.
    LV2_State_Status restoreValue (const std::string& key, const Stored& value);

    World& world;
    const LilvPlugin* plugin;
    Log log;
    LilvInstance* instance = nullptr;
    std::vector<float> left, right;

private:
    std::vector<const LV2_Feature*> features (const std::vector<std::string>& offer);

    struct Port
    {
        std::string symbol;
        enum Kind
        {
            control,
            audioOut,
            eventsIn,
            eventsOut,
            other
        } kind = other;
        float value = 0.0f;
        std::vector<float> audio;
        std::vector<std::uint64_t> atoms;
        std::uint32_t room = 0;
        bool connected = true;
    };
    std::vector<Port> ports;
    std::vector<LV2_Feature> offered;
    std::vector<const LV2_Feature*> featureList;
    std::vector<std::uint8_t> optionStorage;
    std::vector<std::uint64_t> emptySequence;
    std::uint32_t lastFrames = 0;
    bool active = false;
    bool oneEventBuffer = false;
};
} // namespace lv2host
