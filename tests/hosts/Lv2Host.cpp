/*
 * Hosts LV2 plug-ins in process through lilv: it builds the events they are sent, runs them block
 * by block, gathers their sound and checks what they write to their atom outputs. World loads a
 * folder of bundles, and a Plugin takes one from it, makes a buffer for its ports and instantiates
 * it with the features offered. Each run connects the ports afresh before processing, so changed
 * controls, connections and room count from the next block, and output reads what the last block
 * left. URIs are numbered by the table in World, so Events meant for a Plugin must use that table,
 * and World must outlive its Plugins.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>

namespace lv2host
{
namespace
{
// Longest block a run may ask for: the audio buffers hold this many samples, and the plug-in is
// told the same number as its maximum block length.
constexpr int kMaxBlock = 8192;
constexpr size_t kAtomWords = 8192;       // 64 KiB for each atom port
constexpr std::uint8_t kUnwritten = 0xa5; // what an atom output holds past its header before a block

void append (std::vector<std::uint8_t>& bytes, const void* data, size_t size)
{
    const auto* from = static_cast<const std::uint8_t*> (data);
    bytes.insert (bytes.end(), from, from + size);
}
} // namespace

int threadCount()
{
    // Linux lists each thread of the process as a folder here, so counting the entries that don't
    // start with a dot gives the threads. If the folder can't be opened the result is 0.
    int count = 0;
    if (auto* folder = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (folder))
            count += entry->d_name[0] != '.';
        closedir (folder);
    }
    return count;
}

Uris::Uris()
{
    // The features hold a pointer to this object, so it has to stay at its address for as long as
    // a plug-in may use them.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Uris*> (handle)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<Uris*> (handle)->unmap (id); };
}

LV2_URID Uris::map (const char* uri)
{
    const auto found = ids.find (uri);
    if (found != ids.end())
        return found->second;
    // The name goes in first, so the new size is the id: the first URI gets 1, the second 2. Zero
    // stays free, as LV2 reserves it for no URID, and unmap looks at id - 1.
    names.emplace_back (uri);
    const auto id = static_cast<LV2_URID> (names.size());
    ids.emplace (uri, id);
    return id;
}

const char* Uris::unmap (LV2_URID id) const
{
    return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr;
}

namespace
{
int logLine (LV2_Log_Handle handle, LV2_URID, const char* format, va_list arguments)
{
    // Longer messages are cut to 1023 characters in the log, while the return value is still the
    // full length, as with printf.
    char text[1024];
    const int n = std::vsnprintf (text, sizeof text, format, arguments);
    static_cast<Log*> (handle)->lines.emplace_back (text);
    return n;
}

int logFormatted (LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list arguments;
    va_start (arguments, format);
    const int n = logLine (handle, type, format, arguments);
    va_end (arguments);
    return n;
}
} // namespace

Log::Log()
{
    feature.handle = this;
    feature.printf = logFormatted;
    feature.vprintf = logLine;
}

Events::Events (Uris& u) : uris (u) {}

void Events::clear()
{
    body.clear();
}

void Events::raw (std::int64_t frame, LV2_URID type, const std::vector<std::uint8_t>& data)
{
    // Appends one event: a 16-byte header, the data, then zeros up to a multiple of 8. Three bytes
    // of MIDI get five of padding and take 24 bytes, while the size in the header stays 3. Events
    // are kept in the order of the calls, so callers add them by ascending frame.
    LV2_Atom_Event event {};
    event.time.frames = frame;
    event.body.size = static_cast<std::uint32_t> (data.size());
    event.body.type = type;
    append (body, &event, sizeof event);
    append (body, data.data(), data.size());
    body.resize (body.size() + lv2_atom_pad_size (static_cast<std::uint32_t> (data.size())) - data.size(), 0);
}

void Events::midi (std::int64_t frame, std::vector<std::uint8_t> bytes)
{
    raw (frame, uris.map (LV2_MIDI__MidiEvent), bytes);
}

void Events::tempo (std::int64_t frame, float beatsPerMinute)
{
    // An object of type time:Position with one float property.
    std::vector<std::uint8_t> object;
    LV2_Atom_Object_Body head { 0, uris.map (LV2_TIME__Position) };
    append (object, &head, sizeof head);
    LV2_Atom_Property_Body property {};
    property.key = uris.map (LV2_TIME__beatsPerMinute);
    property.value.size = sizeof (float);
    property.value.type = uris.map (LV2_ATOM__Float);
    append (object, &property, sizeof property);
    append (object, &beatsPerMinute, sizeof beatsPerMinute);
    // Pads the float to 8 bytes, as properties in an object are aligned: 8 for the object's head,
    // 16 for the property's, 4 for the float and 4 here make 32, so raw adds nothing further.
    object.resize (object.size() + 4, 0);
    raw (frame, uris.map (LV2_ATOM__Object), object);
}

std::uint32_t Events::bodySize() const
{
    // The size an atom header states leaves out the header itself but counts the sequence's own
    // unit and pad fields, so with no events it is 8.
    return static_cast<std::uint32_t> (sizeof (LV2_Atom_Sequence_Body) + body.size());
}

std::vector<std::uint64_t> Events::sequence (std::optional<std::uint32_t> size) const
{
    // Whole 64-bit words keep the atom aligned to 8 bytes. One three-byte MIDI event gives 16 + 24
    // = 40 bytes, thus five words, with 32 as the stated size. A size passed in replaces only that
    // stated number; the events are copied in full either way.
    std::vector<std::uint64_t> words ((sizeof (LV2_Atom_Sequence) + body.size() + 7) / 8, 0);
    LV2_Atom_Sequence head {};
    head.atom.size = size.value_or (bodySize());
    head.atom.type = uris.map (LV2_ATOM__Sequence);
    std::memcpy (words.data(), &head, sizeof head);
    if (! body.empty())
        std::memcpy (reinterpret_cast<std::uint8_t*> (words.data()) + sizeof head, body.data(), body.size());
    return words;
}

World::World (const std::string& folder) : world (lilv_world_new())
{
    auto* path = lilv_new_string (world, folder.c_str());
    // Set before loading, so that the search covers this folder instead of the system's LV2 path.
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);
}

World::~World()
{
    lilv_world_free (world);
}

const LilvPlugin* World::plugin (const char* uri) const
{
    // The result belongs to the world and must not be freed; it is null when no loaded bundle has
    // the URI.
    auto* node = lilv_new_uri (world, uri);
    const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return found;
}

Plugin::Plugin (World& w, const char* uri, double rate, std::vector<std::string> offer)
    : world (w), plugin (w.plugin (uri))
{
    if (plugin == nullptr)
        return;

    auto* lv2Control = lilv_new_uri (world.world, LV2_CORE__ControlPort);
    auto* lv2Audio = lilv_new_uri (world.world, LV2_CORE__AudioPort);
    auto* atomPort = lilv_new_uri (world.world, LV2_ATOM__AtomPort);
    auto* input = lilv_new_uri (world.world, LV2_CORE__InputPort);
    const auto count = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (count, 0.0f);
    // Ports without a default come back as NaN, which is turned into 0 below for control ports.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        Port p;
        p.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        const bool in = lilv_port_is_a (plugin, port, input);
        if (lilv_port_is_a (plugin, port, lv2Control))
        {
            p.kind = Port::control;
            p.value = std::isnan (defaults[i]) ? 0.0f : defaults[i];
        }
        else if (lilv_port_is_a (plugin, port, lv2Audio) && ! in)
        {
            p.kind = Port::audioOut;
            p.audio.resize (kMaxBlock);
        }
        else if (lilv_port_is_a (plugin, port, atomPort))
        {
            p.kind = in ? Port::eventsIn : Port::eventsOut;
            p.atoms.resize (kAtomWords);
            p.room = static_cast<std::uint32_t> (kAtomWords * 8 - sizeof (LV2_Atom));
        }
        // Every port is added, even one that fits no branch above, because the position in this
        // list is the index used to connect it.
        ports.push_back (std::move (p));
    }
    for (auto* node : { lv2Control, lv2Audio, atomPort, input })
        lilv_node_free (node);

    // The temporary list lasts until the call returns. The features it points to live in members,
    // since the plug-in may keep using them and save and restore pass them again.
    instance = lilv_plugin_instantiate (plugin, rate, features (offer).data());
}

Plugin::~Plugin()
{
    if (instance == nullptr)
        return;
    // LV2 wants deactivate only after an activate, so an instance that was never run is just
    // freed.
    if (active)
        lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

std::vector<const LV2_Feature*> Plugin::features (const std::vector<std::string>& offer)
{
    // The maximum block length as an option, which some plug-ins insist on.
    LV2_Options_Option options[2] {};
    // Static because the option holds a pointer to it, which must stay good after this method
    // returns.
    static const std::int32_t maxBlock = kMaxBlock;
    options[0].context = LV2_OPTIONS_INSTANCE;
    options[0].key = world.uris.map (LV2_BUF_SIZE__maxBlockLength);
    options[0].size = sizeof maxBlock;
    options[0].type = world.uris.map (LV2_ATOM__Int);
    options[0].value = &maxBlock;
    // The options are copied to a member, as the local array is gone once this method returns. The
    // second, zeroed entry ends the array.
    optionStorage.resize (sizeof options);
    std::memcpy (optionStorage.data(), options, sizeof options);

    const std::vector<LV2_Feature> all {
        { LV2_URID__map, &world.uris.mapFeature },
        { LV2_URID__unmap, &world.uris.unmapFeature },
        { LV2_LOG__log, &log.feature },
        { LV2_OPTIONS__options, optionStorage.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    offered.clear();
    // An empty offer means all features; otherwise only those whose URI is named in it.
    for (const auto& feature : all)
        if (offer.empty() || std::find (offer.begin(), offer.end(), feature.URI) != offer.end())
            offered.push_back (feature);
    featureList.clear();
    // Addresses are taken only once offered is complete, as adding to it could move its elements.
    // The null at the end is how LV2 marks the end of the list.
    for (const auto& feature : offered)
        featureList.push_back (&feature);
    featureList.push_back (nullptr);
    return featureList;
}

std::optional<std::uint32_t> Plugin::portIndex (const std::string& symbol) const
{
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].symbol == symbol)
            return static_cast<std::uint32_t> (i);
    return std::nullopt;
}

float& Plugin::control (const std::string& symbol)
{
    // An unknown symbol throws here. The reference is to the very float the port is connected to,
    // so a value set through it is what the plug-in sees in the next run, and a value the plug-in
    // writes can be read from it.
    return ports.at (portIndex (symbol).value()).value;
}

void Plugin::reactivate()
{
    // Unlike a run, which activates only when needed, this takes an active instance through a full
    // deactivate and activate, keeping the same instance and port values.
    if (active)
        lilv_instance_deactivate (instance);
    lilv_instance_activate (instance);
    active = true;
}

void Plugin::disconnect (const std::string& symbol)
{
    // Only marks the port; the next run passes the plug-in a null pointer for it.
    ports.at (portIndex (symbol).value()).connected = false;
}

void Plugin::reconnect (const std::string& symbol)
{
    ports.at (portIndex (symbol).value()).connected = true;
}

void Plugin::offerRoom (const std::string& symbol, std::uint32_t bytes)
{
    auto& port = ports.at (portIndex (symbol).value());
    // The room can't exceed the buffer less its atom header: 65536 - 8 = 65528 bytes at the usual
    // size. The buffer itself keeps its length, so output can check the bytes past a smaller room.
    port.room = std::min (bytes, static_cast<std::uint32_t> (port.atoms.size() * 8 - sizeof (LV2_Atom)));
}

Plugin::Output Plugin::output (const std::string& symbol) const
{
    const auto& port = ports.at (portIndex (symbol).value());
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (port.atoms.data());
    const size_t end = port.atoms.size() * 8;
    const auto& head = *reinterpret_cast<const LV2_Atom_Sequence*> (bytes);
    const auto unwrittenFrom = [&] (size_t from) { return std::all_of (bytes + from, bytes + end, [] (std::uint8_t b) { return b == kUnwritten; }); };

    Output result;
    // Untouched means the header is still the chunk and size that runSequence put there and every
    // byte after it still has the fill value.
    result.untouched = head.atom.size == port.room && head.atom.type == world.uris.map (LV2_ATOM__Chunk) && unwrittenFrom (sizeof (LV2_Atom));
    // A sequence has to fit the room with its header counted in, so a room of 100 allows a body of
    // up to 92 bytes, and the bytes from the room's end on must still have the fill value. The
    // unit must be 0 or frames.
    if (head.atom.type != world.uris.map (LV2_ATOM__Sequence) || head.atom.size < sizeof (LV2_Atom_Sequence_Body)
        || sizeof (LV2_Atom) + head.atom.size > port.room || ! unwrittenFrom (port.room)
        || (head.body.unit != 0 && head.body.unit != world.uris.map (LV2_ATOM__frameTime)))
        return result;

    const std::uint64_t total = head.atom.size;
    // Offsets count from the start of the atom's body, so the first event is at 8, behind the unit
    // and pad.
    for (std::uint64_t at = sizeof (LV2_Atom_Sequence_Body); at < total;)
    {
        if (at + sizeof (LV2_Atom_Event) > total)
            return result;
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (bytes + sizeof (LV2_Atom) + at);
        // The check above makes the subtraction unable to wrap. Frames must lie inside the last
        // block, with frame 0 also allowed after a run of no samples. Returning here keeps the
        // events read so far but leaves sequence unset.
        if (event.body.size > total - at - sizeof (LV2_Atom_Event) || event.time.frames < 0 || event.time.frames >= std::max<std::int64_t> (lastFrames, 1))
            return result;
        std::string type = world.uris.unmap (event.body.type) != nullptr ? world.uris.unmap (event.body.type) : "?";
        if ((type == LV2_ATOM__Object || type == LV2_ATOM__Blank) && event.body.size >= sizeof (LV2_Atom_Object_Body))
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object_Body*> (&event.body + 1);
            const char* otype = world.uris.unmap (object->otype);
            type = std::string ("object ") + (otype != nullptr ? otype : "?");
        }
        result.events.push_back (type);
        // Steps over the padding too. With one three-byte MIDI event and a size of 32, 8 + 16 + 8
        // reaches 32 and the walk ends; a size of 27, without the last padding, ends it as well.
        at += sizeof (LV2_Atom_Event) + lv2_atom_pad_size (event.body.size);
    }
    result.sequence = true;
    return result;
}

void Plugin::run (int frames)
{
    run (frames, Events (world.uris));
}

void Plugin::run (int frames, const Events& events)
{
    runSequence (frames, events.sequence());
}

void Plugin::runSequence (int frames, const std::vector<std::uint64_t>& sequence)
{
    if (! active)
    {
        lilv_instance_activate (instance);
        active = true;
    }
    std::vector<float*> outputs;
    for (size_t i = 0; i < ports.size(); ++i)
    {
        auto& port = ports[i];
        void* data = nullptr;
        switch (port.kind)
        {
            case Port::control:
                data = &port.value;
                break;
            case Port::audioOut:
                // Cleared for each block, so an output the plug-in doesn't write is silent instead
                // of repeating the last block.
                std::fill (port.audio.begin(), port.audio.end(), 0.0f);
                data = port.audio.data();
                // A disconnected output still takes its place in the list, so the second channel
                // doesn't slip into the first.
                outputs.push_back (port.connected ? port.audio.data() : nullptr);
                break;
            case Port::eventsIn:
                // Grown before its address is taken, as resizing may move the buffer. Copying also
                // keeps a plug-in's writes away from the caller's sequence.
                if (port.atoms.size() < sequence.size())
                    port.atoms.resize (sequence.size());
                std::copy (sequence.begin(), sequence.end(), port.atoms.begin());
                data = port.atoms.data();
                break;
            case Port::eventsOut:
            {
                std::memset (port.atoms.data(), kUnwritten, port.atoms.size() * 8);
                auto* head = reinterpret_cast<LV2_Atom*> (port.atoms.data());
                // An atom output tells the plug-in its capacity this way: a chunk whose size is
                // the room. The plug-in is to replace it with its own sequence.
                head->size = port.room;
                head->type = world.uris.map (LV2_ATOM__Chunk);
                data = port.atoms.data();
                break;
            }
            case Port::other:
                break;
        }
        lilv_instance_connect_port (instance, static_cast<std::uint32_t> (i), port.connected ? data : nullptr);
    }
    // Puts the event outputs on the input's buffer, as a host sharing one buffer for both may do.
    // It comes after the loop so that it overrides the connections made there and uses the inputs'
    // final addresses. The outputs' own buffers then keep their fill.
    if (oneEventBuffer)
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].kind == Port::eventsOut)
                for (auto& in : ports)
                    if (in.kind == Port::eventsIn)
                        lilv_instance_connect_port (instance, static_cast<std::uint32_t> (i), in.atoms.data());
    lastFrames = static_cast<std::uint32_t> (frames);
    lilv_instance_run (instance, static_cast<std::uint32_t> (frames));
    // Only the first two audio outputs are kept. A disconnected one adds silence, so left and
    // right stay equally long; with a single output only left grows.
    for (size_t c = 0; c < 2 && c < outputs.size(); ++c)
    {
        auto& into = c == 0 ? left : right;
        if (outputs[c] != nullptr)
            into.insert (into.end(), outputs[c], outputs[c] + frames);
        else
            into.insert (into.end(), static_cast<size_t> (frames), 0.0f);
    }
}

namespace
{
const void* portValue (const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type)
{
    auto& plugin = *static_cast<Plugin*> (user);
    // Checked first because control throws for an unknown symbol, whereas null tells lilv there is
    // no value.
    if (! plugin.portIndex (symbol))
        return nullptr;
    *size = sizeof (float);
    *type = plugin.world.uris.map (LV2_ATOM__Float);
    return &plugin.control (symbol);
}

void setPortValue (const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& plugin = *static_cast<Plugin*> (user);
    // A port the plug-in no longer has is passed over, as hosts do with old sessions.
    if (! plugin.portIndex (symbol) || size != sizeof (float) || type != plugin.world.uris.map (LV2_ATOM__Float))
        return;
    std::memcpy (&plugin.control (symbol), value, sizeof (float));
}
} // namespace

LilvState* Plugin::save()
{
    // The state holds what the plug-in itself stores plus the port values read through portValue.
    // The caller owns it and frees it with lilv_state_free.
    return lilv_state_new_from_instance (plugin, instance, &world.uris.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                         portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
}

void Plugin::restore (const LilvState* state, bool withPorts)
{
    // Without ports only the plug-in's own state is restored. With them the values land in the
    // control ports' floats, where the plug-in finds them at its next run.
    lilv_state_restore (state, instance, withPorts ? setPortValue : nullptr, this, 0, featureList.data());
}

std::optional<Plugin::Stored> Plugin::stored (const std::string& key)
{
    // The store callback is a plain C function pointer and can't capture anything, so what it
    // needs travels through the handle in this struct.
    struct Capture
    {
        Plugin& plugin;
        LV2_URID key;
        std::optional<Stored> found;
    } capture { *this, world.uris.map (key.c_str()), std::nullopt };

    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (state == nullptr)
        return std::nullopt;
    const auto store = [] (LV2_State_Handle handle, std::uint32_t storedKey, const void* value, size_t size, std::uint32_t type, std::uint32_t) {
        auto& into = *static_cast<Capture*> (handle);
        if (storedKey == into.key)
        {
            const auto* bytes = static_cast<const std::uint8_t*> (value);
            // The bytes are copied because the plug-in's pointer need only be good during the
            // call.
            into.found = Stored { into.plugin.world.uris.unmap (type), { bytes, bytes + size } };
        }
        // Other keys are accepted and dropped, so the plug-in carries on saving until it reaches
        // the one wanted.
        return LV2_STATE_SUCCESS;
    };
    state->save (lilv_instance_get_handle (instance), store, &capture, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    return capture.found;
}

LV2_State_Status Plugin::restoreValue (const std::string& key, const Stored& value)
{
    struct Given
    {
        LV2_URID key, type;
        // A block of exactly the value's size, alive until restore has returned, since retrieve
        // hands out a pointer into it.
        std::unique_ptr<std::uint8_t[]> bytes;
        size_t size;
    } given { world.uris.map (key.c_str()), world.uris.map (value.type.c_str()), std::make_unique<std::uint8_t[]> (value.value.size()), value.value.size() };
    std::copy (value.value.begin(), value.value.end(), given.bytes.get());

    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (state == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    const auto retrieve = [] (LV2_State_Handle handle, std::uint32_t wanted, size_t* size, std::uint32_t* type, std::uint32_t* flags) -> const void* {
        const auto& from = *static_cast<const Given*> (handle);
        // Null is LV2's answer for a key that isn't stored, so the plug-in sees a state with this
        // one value in it.
        if (wanted != from.key)
            return nullptr;
        *size = from.size;
        *type = from.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return from.bytes.get();
    };
    return state->restore (lilv_instance_get_handle (instance), retrieve, &given, 0, featureList.data());
}
} // namespace lv2host
