// A small headless LV2 host that times instruments against the first one named: each plays the
// same monophonic legato phrase at the same rate and block size, one fresh instance a run, runs
// interleaved round by round across the instruments, and the CPU time of the thread around run()
// (and the worker's responses) is what counts. Printed per instrument: its median CPU seconds a
// run, its realtime factor, and its cost over the first instrument's, round by round, as min /
// median / max. The phrase: 8 notes a second, a 16-step line transposed every 16 notes, velocities
// 40..127, each note-off 5 ms after the next note-on, then a release tail of min (1 s, a quarter).
// Each block's time is the thread's CPU clock around the worker's responses and run(), less what
// reading the clock costs; the phrase's MIDI is written into the port outside it.
//
//   kvarn-peers [-r RATE] [-b FRAMES] [-d SECONDS] [-n RUNS] [-c SYMBOL=VALUE ...] [--silent] PLUGIN ...
//
// --silent plays the phrase's length without a note: what an idle instance costs. PLUGIN is an
// instrument's URI or a bundle folder (every instrument in it). -c sets a control
// port on every instrument that has one of that symbol. Exits 1 on a usage or loading error, 2
// when an instrument made no sound or put out a value that is not finite.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Settings
{
    double rate = 48000.0;
    int block = 256;
    double seconds = 10.0;
    int runs = 5;
    bool silent = false;
    std::vector<std::pair<std::string, float>> controls;
};

struct Event
{
    long frame;
    std::uint8_t message[3];
};

std::vector<Event> phrase (double rate, double seconds)
{
    static const int line[16] = { 48, 55, 60, 63, 67, 70, 72, 75, 74, 70, 67, 63, 62, 58, 55, 51 };
    static const int transposed[4] = { 0, 5, -2, 3 };
    const long total = std::lround (seconds * rate), step = std::lround (rate / 8.0), overlap = std::lround (0.005 * rate);
    const long tail = std::min (std::lround (rate), total / 4);
    std::vector<Event> events;
    int previous = -1;
    long t = 0;
    for (long i = 0; t + step <= total - tail; ++i, t += step)
    {
        const auto note = static_cast<std::uint8_t> (line[i % 16] + transposed[(i / 16) % 4]);
        events.push_back ({ t, { 0x90, note, static_cast<std::uint8_t> (40 + (i * 37) % 88) } });
        if (previous >= 0)
            events.push_back ({ t + overlap, { 0x80, static_cast<std::uint8_t> (previous), 64 } });
        previous = note;
    }
    if (previous >= 0)
        events.push_back ({ t, { 0x80, static_cast<std::uint8_t> (previous), 64 } });
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.frame < b.frame; });
    return events;
}

// Names to numbers, for urid:map and urid:unmap.
struct Names
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names { "" };

    LV2_URID map (const char* name)
    {
        auto [at, added] = ids.emplace (name, static_cast<LV2_URID> (names.size()));
        if (added)
            names.emplace_back (name);
        return at->second;
    }
};

LV2_URID mapName (LV2_URID_Map_Handle handle, const char* name) { return static_cast<Names*> (handle)->map (name); }

const char* unmapName (LV2_URID_Unmap_Handle handle, LV2_URID id)
{
    auto* names = static_cast<Names*> (handle);
    return id < names->names.size() ? names->names[id].c_str() : nullptr;
}

int quietLog (LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }
int quietLogV (LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

// What one reading of the clock adds to a timed interval, the least of a few measures: taken off
// every block's time, so that a cheap instrument is not made dearer by the clock.
double clockCost()
{
    double least = 1.0;
    for (int batch = 0; batch < 5; ++batch)
    {
        const double start = threadSeconds();
        for (int i = 0; i < 1000; ++i)
            threadSeconds();
        least = std::min (least, (threadSeconds() - start) / 1001.0);
    }
    return least;
}

// The worker's requests, run right after run() as a worker thread would, untimed; their responses
// are handed back before the next run(), timed.
struct Worker
{
    const LV2_Worker_Interface* interface = nullptr;
    LV2_Handle handle = nullptr;
    std::vector<std::vector<std::uint8_t>> requests, responses;

    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data)
    {
        auto* w = static_cast<Worker*> (h);
        w->requests.emplace_back (static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + size);
        return LV2_WORKER_SUCCESS;
    }

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data)
    {
        auto* w = static_cast<Worker*> (h);
        w->responses.emplace_back (static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + size);
        return LV2_WORKER_SUCCESS;
    }

    void work()
    {
        if (interface == nullptr || interface->work == nullptr)
            return;
        auto pending = std::move (requests);
        requests.clear();
        for (auto& r : pending)
            interface->work (handle, respond, this, static_cast<std::uint32_t> (r.size()), r.data());
    }

    void answer()
    {
        if (interface == nullptr)
            return;
        if (interface->work_response != nullptr)
            for (auto& r : responses)
                interface->work_response (handle, static_cast<std::uint32_t> (r.size()), r.data());
        responses.clear();
        if (interface->end_run != nullptr)
            interface->end_run (handle);
    }
};

struct Host
{
    LilvWorld* world = lilv_world_new();
    Names names;
    LV2_URID_Map map { &names, mapName };
    LV2_URID_Unmap unmap { &names, unmapName };
    LV2_Log_Log log { nullptr, quietLog, quietLogV };
    LilvNode *audio, *control, *atom, *cv, *input, *output, *midi, *instrument;

    Host()
    {
        lilv_world_load_all (world);
        const auto uri = [this] (const char* u) { return lilv_new_uri (world, u); };
        audio = uri (LV2_CORE__AudioPort);
        control = uri (LV2_CORE__ControlPort);
        atom = uri (LV2_ATOM__AtomPort);
        cv = uri (LV2_CORE__CVPort);
        input = uri (LV2_CORE__InputPort);
        output = uri (LV2_CORE__OutputPort);
        midi = uri (LV2_MIDI__MidiEvent);
        instrument = uri (LV2_CORE__InstrumentPlugin);
    }
};

struct Result
{
    std::string name;
    std::vector<double> seconds; // CPU a run
    double peak = 0.0;
    bool finite = true;
    bool failed = false;
};

constexpr std::uint32_t kSequenceBytes = 1 << 16;

// One fresh instance of `plugin` through the whole phrase: the CPU seconds of its run() calls.
bool playOnce (Host& host, const LilvPlugin* plugin, const Settings& s, const std::vector<Event>& events, double clock, Result& result)
{
    Worker worker;
    const auto block = static_cast<std::uint32_t> (s.block);
    const auto sequenceSize = static_cast<std::int32_t> (kSequenceBytes);
    const auto rateFloat = static_cast<float> (s.rate);
    const auto blockInt = static_cast<std::int32_t> (block);
    const LV2_URID intType = host.names.map (LV2_ATOM__Int), floatType = host.names.map (LV2_ATOM__Float);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, host.names.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &rateFloat },
        { LV2_OPTIONS_INSTANCE, 0, host.names.map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), intType, &blockInt },
        { LV2_OPTIONS_INSTANCE, 0, host.names.map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), intType, &blockInt },
        { LV2_OPTIONS_INSTANCE, 0, host.names.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), intType, &blockInt },
        { LV2_OPTIONS_INSTANCE, 0, host.names.map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Worker_Schedule schedule { &worker, Worker::schedule };
    const LV2_Feature mapFeature { LV2_URID__map, &host.map }, unmapFeature { LV2_URID__unmap, &host.unmap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature logFeature { LV2_LOG__log, &host.log }, scheduleFeature { LV2_WORKER__schedule, &schedule };
    const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr }, fixed { LV2_BUF_SIZE__fixedBlockLength, nullptr };
    const LV2_Feature powerOfTwo { LV2_BUF_SIZE__powerOf2BlockLength, nullptr };
    const bool isPowerOfTwo = (block & (block - 1)) == 0;
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &logFeature, &scheduleFeature, &bounded, &fixed,
                                      isPowerOfTwo ? &powerOfTwo : nullptr, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, s.rate, features);
    if (instance == nullptr)
        return false;
    worker.handle = lilv_instance_get_handle (instance);
    worker.interface = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    // Every port connected: controls at their defaults (or as -c sets them), audio and CV to
    // buffers of a block, one MIDI sequence in, atom outputs with room.
    const std::uint32_t ports = lilv_plugin_get_num_ports (plugin);
    std::vector<float> minimum (ports), maximum (ports), defaults (ports);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
    std::vector<float> controls (ports, 0.0f);
    std::vector<std::vector<float>> buffers;
    std::vector<std::vector<float>*> outputs;
    std::vector<std::unique_ptr<std::uint8_t[]>> sequences;
    LV2_Atom_Sequence* midiIn = nullptr;
    std::vector<LV2_Atom_Sequence*> atomOutputs;
    buffers.reserve (ports);
    const LV2_URID sequenceType = host.names.map (LV2_ATOM__Sequence), chunkType = host.names.map (LV2_ATOM__Chunk);
    const LV2_URID midiType = host.names.map (LV2_MIDI__MidiEvent);
    for (std::uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, host.input);
        if (lilv_port_is_a (plugin, port, host.control))
        {
            controls[i] = std::isnan (defaults[i]) ? (std::isnan (minimum[i]) ? 0.0f : minimum[i]) : defaults[i];
            const char* symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            for (const auto& [name, value] : s.controls)
                if (isInput && name == symbol)
                    controls[i] = value;
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
        else if (lilv_port_is_a (plugin, port, host.audio) || lilv_port_is_a (plugin, port, host.cv))
        {
            buffers.emplace_back (block, 0.0f);
            lilv_instance_connect_port (instance, i, buffers.back().data());
            if (! isInput && lilv_port_is_a (plugin, port, host.audio))
                outputs.push_back (&buffers.back());
        }
        else if (lilv_port_is_a (plugin, port, host.atom))
        {
            sequences.emplace_back (new std::uint8_t[sizeof (LV2_Atom) + kSequenceBytes]());
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (sequences.back().get());
            if (isInput && midiIn == nullptr && lilv_port_supports_event (plugin, port, host.midi))
                midiIn = sequence;
            else if (! isInput)
                atomOutputs.push_back (sequence);
            sequence->atom = { static_cast<std::uint32_t> (sizeof (LV2_Atom_Sequence_Body)), sequenceType };
            lilv_instance_connect_port (instance, i, sequence);
        }
        else
        {
            lilv_instance_connect_port (instance, i, nullptr);
        }
    }

    _mm_setcsr (_mm_getcsr() | 0x8040); // flush to zero and denormals as zero, as hosts do
    lilv_instance_activate (instance);

    // The events of the block from `start` into the MIDI port, and room in the atom outputs.
    const auto fillBlock = [&] (std::size_t& next, long start) {
        if (midiIn != nullptr)
        {
            lv2_atom_sequence_clear (midiIn);
            midiIn->atom.type = sequenceType;
            for (; next < events.size() && events[next].frame < start + s.block; ++next)
            {
                struct
                {
                    LV2_Atom_Event head;
                    std::uint8_t message[4];
                } e {};
                e.head.time.frames = events[next].frame - start;
                e.head.body = { 3, midiType };
                std::memcpy (e.message, events[next].message, 3);
                lv2_atom_sequence_append_event (midiIn, kSequenceBytes, &e.head);
            }
        }
        for (auto* out : atomOutputs)
            out->atom = { kSequenceBytes, chunkType };
    };

    // One silent block first, untimed, then the phrase in whole blocks.
    std::size_t next = events.size();
    fillBlock (next, 0);
    lilv_instance_run (instance, block);
    worker.work();
    worker.answer();
    next = 0;
    const long blocks = (std::lround (s.seconds * s.rate) + s.block - 1) / s.block;
    double spent = 0.0, peak = 0.0;
    bool finite = true;
    for (long b = 0; b < blocks; ++b)
    {
        fillBlock (next, b * s.block);
        const double before = threadSeconds();
        worker.answer();
        lilv_instance_run (instance, block);
        spent += threadSeconds() - before - clock;
        worker.work();
        for (const auto* out : outputs)
            for (float x : *out)
            {
                finite = finite && std::isfinite (x);
                peak = std::max (peak, static_cast<double> (std::fabs (x)));
            }
    }
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    result.seconds.push_back (spent);
    result.peak = std::max (result.peak, peak);
    result.finite = result.finite && finite;
    return true;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int usage()
{
    std::fprintf (stderr, "usage: kvarn-peers [-r RATE] [-b FRAMES] [-d SECONDS] [-n RUNS] [-c SYMBOL=VALUE ...] [--silent] PLUGIN ...\n");
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    Settings s;
    std::vector<std::string> named;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((a == "-r" || a == "-b" || a == "-d" || a == "-n" || a == "-c") && ! hasValue)
            return usage();
        if (a == "-r")
            s.rate = std::atof (argv[++i]);
        else if (a == "-b")
            s.block = std::atoi (argv[++i]);
        else if (a == "-d")
            s.seconds = std::atof (argv[++i]);
        else if (a == "--silent")
            s.silent = true;
        else if (a == "-n")
            s.runs = std::atoi (argv[++i]);
        else if (a == "-c")
        {
            const std::string setting = argv[++i];
            const auto equals = setting.find ('=');
            if (equals == std::string::npos)
                return usage();
            s.controls.emplace_back (setting.substr (0, equals), static_cast<float> (std::atof (setting.c_str() + equals + 1)));
        }
        else if (! a.empty() && a[0] == '-')
            return usage();
        else
            named.push_back (a);
    }
    if (named.empty() || ! (s.rate > 0.0) || s.block < 1 || s.block > 8192 || ! (s.seconds > 0.0) || s.runs < 1)
        return usage();

    // Instruments built on Qt run without a display.
    setenv ("QT_QPA_PLATFORM", "offscreen", 0);
    Host host;
    std::vector<const LilvPlugin*> plugins;
    const LilvPlugins* all = lilv_world_get_all_plugins (host.world);
    for (const auto& name : named)
    {
        if (name.find ("://") == std::string::npos && name.rfind ("urn:", 0) != 0)
        {
            // A bundle folder: loaded, then every instrument in it.
            char* real = realpath (name.c_str(), nullptr);
            if (real == nullptr)
            {
                std::fprintf (stderr, "kvarn-peers: no bundle '%s'\n", name.c_str());
                return 1;
            }
            std::string folder = std::string ("file://") + real + "/";
            std::free (real);
            LilvNode* bundle = lilv_new_uri (host.world, folder.c_str());
            lilv_world_load_bundle (host.world, bundle);
            const std::size_t before = plugins.size();
            LILV_FOREACH (plugins, it, all)
            {
                const LilvPlugin* p = lilv_plugins_get (all, it);
                if (lilv_node_equals (lilv_plugin_get_bundle_uri (p), bundle))
                    plugins.push_back (p);
            }
            lilv_node_free (bundle);
            if (plugins.size() == before)
            {
                std::fprintf (stderr, "kvarn-peers: no instrument in '%s'\n", name.c_str());
                return 1;
            }
        }
        else
        {
            LilvNode* uri = lilv_new_uri (host.world, name.c_str());
            const LilvPlugin* p = lilv_plugins_get_by_uri (all, uri);
            lilv_node_free (uri);
            if (p == nullptr)
            {
                std::fprintf (stderr, "kvarn-peers: no plug-in '%s' installed\n", name.c_str());
                return 1;
            }
            plugins.push_back (p);
        }
    }

    const auto events = s.silent ? std::vector<Event> {} : phrase (s.rate, s.seconds);
    std::vector<Result> results (plugins.size());
    for (std::size_t p = 0; p < plugins.size(); ++p)
    {
        LilvNode* name = lilv_plugin_get_name (plugins[p]);
        results[p].name = name != nullptr ? lilv_node_as_string (name) : lilv_node_as_uri (lilv_plugin_get_uri (plugins[p]));
        lilv_node_free (name);
    }
    const double clock = clockCost();
    std::printf ("kvarn-peers: %.0f Hz, blocks of %d, %g s %s, %d runs interleaved; %.0f ns a clock reading taken off each block\n",
                 s.rate, s.block, s.seconds, s.silent ? "without a note" : "phrase", s.runs, clock * 1.0e9);
    for (int run = 0; run < s.runs; ++run)
        for (std::size_t p = 0; p < plugins.size(); ++p)
            if (! results[p].failed && ! playOnce (host, plugins[p], s, events, clock, results[p]))
            {
                std::fprintf (stderr, "kvarn-peers: %s would not start\n", results[p].name.c_str());
                results[p].failed = true;
            }

    std::printf ("%-28s %9s %9s   %s\n", "instrument", "cpu_s", "realtime", "cost / first: min median max");
    int status = 0;
    for (std::size_t p = 0; p < results.size(); ++p)
    {
        const auto& r = results[p];
        if (r.failed || results[0].failed)
        {
            std::printf ("%-28s failed\n", r.name.c_str());
            status = 2;
            continue;
        }
        std::vector<double> ratios;
        for (std::size_t run = 0; run < r.seconds.size(); ++run)
            ratios.push_back (r.seconds[run] / results[0].seconds[run]);
        const double cpu = median (r.seconds);
        std::printf ("%-28s %9.4f %8.0fx   %.2f %.2f %.2f%s\n", r.name.substr (0, 28).c_str(), cpu, s.seconds / cpu,
                     *std::min_element (ratios.begin(), ratios.end()), median (ratios), *std::max_element (ratios.begin(), ratios.end()),
                     ! r.finite ? "   (not finite)" : (r.peak < 1.0e-6 && ! s.silent ? "   (silent)" : ""));
        if (! r.finite || (r.peak < 1.0e-6 && ! s.silent))
            status = 2;
    }
    return status;
}
