#include "StressSequence.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>

namespace stress
{
namespace
{
constexpr double kRates[] = { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int kBlocks[] = { 1, 2, 3, 16, 32, 64, 100, 128, 256, 441, 480, 512, 1000, 1024, 2048, 4096 };
constexpr int kParameters = 96;

// The LV2 host hands a block's events over in a buffer of the size the plug-in asks for, which
// also carries the parameter changes and the transport; what does not fit is lost. A stretch's
// events all fit in one block's buffer, with room to spare, each event taking 16 bytes and its
// message padded to 8.
constexpr int kLv2EventBytes = 6000;

template <typename T, size_t n>
T pick (std::mt19937_64& random, const T (&table)[n])
{
    return table[below (random, static_cast<int> (n))];
}

bool chance (std::mt19937_64& random, int percent)
{
    return below (random, 100) < percent;
}

// A value a host may write: mostly within 0..1, now and then past either end or not a number.
float hostValue (std::mt19937_64& random)
{
    const int kind = below (random, 100);
    if (kind < 2)
        return std::numeric_limits<float>::quiet_NaN();
    if (kind < 3)
        return (random() & 1) != 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (kind < 8)
        return -1.0f + 3.0f * static_cast<float> (below (random, 1001)) / 1000.0f;
    return static_cast<float> (below (random, 100001)) / 100000.0f;
}

class Maker
{
public:
    Maker (std::uint64_t seed, Format f) : random (seed), format (f) {}

    Sequence make (std::uint64_t seed)
    {
        Sequence sequence;
        sequence.seed = seed;
        sequence.racing = chance (random, 12);
        auto& steps = sequence.steps;
        steps.push_back (prepare());

        // A racing sequence is one long run of the audio thread: it is started once.
        const int count = 3 + below (random, sequence.racing ? 30 : 18);
        for (int n = 0; n < count; ++n)
        {
            const int kind = below (random, 100);
            if (! prepared && kind < 70)
                steps.push_back (prepare());
            else if (! prepared)
                steps.push_back (kind < 85 ? Step (Save {}) : Step (load (false)));
            else if (kind < 45)
                steps.push_back (play (! sequence.racing));
            else if (kind < 60)
                steps.push_back (load (sequence.racing));
            else if (kind < 68)
                steps.push_back (Save {});
            else if (kind < 76)
                steps.push_back (edit());
            else if (kind < 82)
                steps.push_back (tempo());
            else if (kind < 85)
                steps.push_back (Offline { chance (random, 50) });
            else if (sequence.racing)
                steps.push_back (play (false));
            else if (kind < 93)
                steps.push_back (prepare());
            else
            {
                steps.push_back (Release {});
                prepared = false;
            }
        }
        if (! prepared)
            steps.push_back (prepare());
        steps.push_back (play (! sequence.racing)); // what the last calls left is heard
        return sequence;
    }

private:
    Prepare prepare()
    {
        prepared = true;
        portsUnrounded = false;
        rate = pick (random, kRates);
        block = pick (random, kBlocks);
        return { rate, block };
    }

    Tempo tempo()
    {
        const double tempi[] = { 120.0, 60.5, 174.0, 5.0, 900.0, 0.0, -40.0 };
        const int kind = below (random, 10);
        if (kind == 0)
            return { std::nullopt };
        if (kind == 1)
            return { std::numeric_limits<double>::quiet_NaN() };
        if (kind == 2)
            return { std::numeric_limits<double>::infinity() };
        return { pick (random, tempi) };
    }

    Load load (bool racing)
    {
        Load result;
        const int from = below (random, 100);
        result.from = Load::From::made;
        for (const auto& [bound, source] : { std::pair { 15, Load::From::start }, { 50, Load::From::saved }, { 80, Load::From::now } })
            if (from < bound)
            {
                result.from = source;
                break;
            }
        result.saved = below (random, 1000);
        if (chance (random, 60))
        {
            const Damage kinds[] = { Damage::trailerLength, Damage::trailerFlips, Damage::cut, Damage::flips };
            result.damage = pick (random, kinds);
        }
        result.idle = result.from == Load::From::now && result.damage && *result.damage != Damage::flips && ! editWaiting
                   && (format == Format::vst3 || ! portsUnrounded);
        portsUnrounded = false;
        result.seed = random();
        // A racing sequence loads from the message thread while audio runs; the others hand a load
        // to a third thread now and then, between blocks.
        result.otherThread = ! racing && chance (random, 15);
        return result;
    }

    Edit edit()
    {
        editWaiting = true;
        portsUnrounded = true;
        return { below (random, kParameters), hostValue (random) };
    }

    Play play (bool mayBypass)
    {
        Play result;
        const int kind = below (random, 100);
        const bool everySample = kind < 8;
        if (everySample)
            result.length = 1 + below (random, 300);
        else if (kind < 35)
            result.length = below (random, 65);
        else if (kind < 90)
            result.length = std::min (block + below (random, 2 * block), 6000);
        else
            result.length = below (random, static_cast<int> (rate * 0.1) + 1); // up to a tenth of a second
        result.bypassed = mayBypass && chance (random, 8);
        // A host that bypasses the plug-in may leave it unrun, and an edit with it.
        editWaiting = editWaiting && (result.length == 0 || result.bypassed);

        addMidi (result);
        addAutomation (result, everySample);
        portsUnrounded = portsUnrounded || ! result.automation.empty();

        result.edges.push_back (0);
        for (const auto& point : result.automation)
            result.edges.push_back (point.at);
        std::sort (result.edges.begin(), result.edges.end());
        result.edges.erase (std::unique (result.edges.begin(), result.edges.end()), result.edges.end());
        return result;
    }

    // The VST3 host turns controllers, pitch bend and channel pressure into parameter changes of
    // the block they fall in, applied at its start, one value a controller: such a message is set
    // on an edge of its own, and one of a kind to an edge. The LV2 host carries every message at
    // its sample.
    void addMidi (Play& play)
    {
        if (play.length == 0)
            return;
        const int kind = below (random, 100);
        if (kind < 15)
            return;
        const int count = kind < 75 ? 1 + below (random, 12) : 50 + below (random, 800); // the rest a flood
        const int span = kind < 75 ? play.length : 1 + below (random, std::min (play.length, 64));
        const int start = below (random, play.length - span + 1);
        std::vector<std::pair<int, int>> controllerAt; // (sample, kind) already taken in VST3
        int room = kLv2EventBytes;
        for (int n = 0; n < count; ++n)
        {
            Midi midi { start + below (random, span), message() };
            if (format == Format::lv2 && (room -= 16 + ((static_cast<int> (midi.bytes.size()) + 7) & ~7)) < 0)
                break;
            const bool controller = isBlockWide (midi.bytes);
            if (controller && format == Format::vst3)
            {
                const std::pair key { midi.at, midi.bytes[0] * 256 + (midi.bytes.size() > 1 ? midi.bytes[1] : 0) };
                if (std::find (controllerAt.begin(), controllerAt.end(), key) != controllerAt.end())
                    continue;
                controllerAt.push_back (key);
                play.edges.push_back (midi.at);
            }
            play.midi.push_back (std::move (midi));
        }
        std::stable_sort (play.midi.begin(), play.midi.end(), [] (const Midi& a, const Midi& b) { return a.at < b.at; });
    }

    static bool isBlockWide (const std::vector<std::uint8_t>& bytes)
    {
        const int status = bytes[0] & 0xf0;
        return status == 0xb0 || status == 0xc0 || status == 0xd0 || status == 0xe0;
    }

    std::vector<std::uint8_t> message()
    {
        const auto channel = static_cast<std::uint8_t> (below (random, 16));
        const auto data = [this] { return static_cast<std::uint8_t> (below (random, 128)); };
        const int kind = below (random, 100);
        if (kind < 40)
            return { static_cast<std::uint8_t> (0x90 | channel), data(), data() }; // on, or off at velocity 0
        if (kind < 65)
            return { static_cast<std::uint8_t> (0x80 | channel), data(), data() };
        if (kind < 70)
            return { static_cast<std::uint8_t> (0xb0 | channel), static_cast<std::uint8_t> (chance (random, 50) ? 123 : 120), 0 };
        if (kind < 76)
            return { static_cast<std::uint8_t> (0xb0 | channel), static_cast<std::uint8_t> (chance (random, 70) ? 1 : below (random, 128)), data() };
        if (kind < 82)
            return { static_cast<std::uint8_t> (0xe0 | channel), data(), data() };
        if (kind < 84)
            return { static_cast<std::uint8_t> (0xd0 | channel), data() };
        if (kind < 86)
            return { static_cast<std::uint8_t> (0xa0 | channel), data(), data() };
        if (kind < 88)
            return { static_cast<std::uint8_t> (0xc0 | channel), data() };
        if (kind < 92)
        {
            // System exclusive, now and then without its end. The VST3 host counts a lone 0xf0
            // as a message of minus one data bytes, which the plug-in's wrapper would copy.
            std::vector<std::uint8_t> bytes { 0xf0 };
            for (int n = below (random, 300) + (format == Format::vst3 ? 1 : 0); --n >= 0;)
                bytes.push_back (data());
            if (chance (random, 80))
                bytes.push_back (0xf7);
            return bytes;
        }
        if (kind < 96)
        {
            const std::uint8_t system[] = { 0xf1, 0xf4, 0xf5, 0xf6, 0xf8, 0xfa, 0xfc, 0xfd, 0xfe, 0xff };
            return { pick (random, system) };
        }
        // Messages cut short, or lacking a status byte. The VST3 host would read past a cut one into
        // memory it never set, so only the LV2 host, which hands the bytes over as they are, gets them.
        if (format == Format::vst3)
            return { static_cast<std::uint8_t> (0x90 | channel), data(), 0 };
        if (chance (random, 50))
            return { static_cast<std::uint8_t> (0x90 | channel), data() };
        return { data(), data() };
    }

    void addAutomation (Play& play, bool everySample)
    {
        if (play.length == 0)
            return;
        const int kind = below (random, 100);
        if (! everySample && kind < 40)
            return;
        if (! everySample && kind < 70)
        {
            for (int n = 1 + below (random, 6); --n >= 0;)
                play.automation.push_back ({ below (random, play.length), below (random, kParameters), hostValue (random) });
        }
        else
        {
            // A few parameters swept on a grid of samples: one at every sample, or every few.
            const int grid = everySample ? 1 : 4 + below (random, 61);
            const int lanes = 1 + below (random, 4);
            int parameter[4];
            double phase[4], speed[4];
            for (int lane = 0; lane < lanes; ++lane)
            {
                parameter[lane] = below (random, kParameters);
                phase[lane] = below (random, 628) / 100.0;
                speed[lane] = (1 + below (random, 200)) / 1000.0;
            }
            for (int at = 0; at < play.length; at += grid)
                for (int lane = 0; lane < lanes; ++lane)
                    play.automation.push_back ({ at, parameter[lane], static_cast<float> (0.5 + 0.5 * std::sin (phase[lane] + speed[lane] * at)) });
        }
        std::stable_sort (play.automation.begin(), play.automation.end(), [] (const Automation& a, const Automation& b) { return a.at < b.at; });
    }

    std::mt19937_64 random;
    const Format format;
    bool prepared = false;
    bool editWaiting = false; // an edit no block has carried to the plug-in yet
    // The LV2 host writes a control port as its parameter's value, any number, and when it restores
    // a state (each load, and each prepare, which saves and restores) as the text it saved, with
    // eight decimals: some port may hold a value the next load moves by a hair.
    bool portsUnrounded = false;
    double rate = 48000.0;
    int block = 512;
};

const char* fromName (Load::From from)
{
    switch (from)
    {
        case Load::From::start: return "start";
        case Load::From::saved: return "saved";
        case Load::From::now: return "now";
        case Load::From::made: return "made";
    }
    return "?";
}

const char* damageName (Damage damage)
{
    switch (damage)
    {
        case Damage::trailerLength: return "trailer length";
        case Damage::trailerFlips: return "trailer flips";
        case Damage::cut: return "cut";
        case Damage::flips: return "flips";
    }
    return "?";
}

struct Describe
{
    std::ostringstream& out;

    void operator() (const Prepare& s) { out << "prepare " << s.rate << " Hz, blocks up to " << s.block; }
    void operator() (const Release&) { out << "release"; }
    void operator() (const Offline& s) { out << "offline " << (s.on ? "on" : "off"); }
    void operator() (const Tempo& s)
    {
        out << "tempo ";
        if (s.bpm)
            out << *s.bpm;
        else
            out << "none";
    }
    void operator() (const Save&) { out << "save"; }
    void operator() (const Load& s)
    {
        out << "load " << fromName (s.from);
        if (s.from == Load::From::saved)
            out << " #" << s.saved;
        if (s.damage)
            out << ", " << damageName (*s.damage);
        if (s.otherThread)
            out << ", from another thread";
        if (s.changesNothing())
            out << ", which must change nothing";
    }
    void operator() (const Edit& s) { out << "edit parameter " << s.parameter << " to " << s.value; }
    void operator() (const Play& s)
    {
        out << "play " << s.length << (s.bypassed ? " bypassed" : "") << ", " << s.midi.size() << " MIDI, "
            << s.automation.size() << " automation, " << s.edges.size() << " edges";
    }
};
} // namespace

Sequence makeSequence (std::uint64_t seed, Format format)
{
    return Maker (seed, format).make (seed);
}

std::string describe (const Step& step)
{
    std::ostringstream out;
    std::visit (Describe { out }, step);
    return out.str();
}

std::string describe (const Sequence& sequence)
{
    std::ostringstream out;
    out << (sequence.racing ? "racing" : "in turn") << " sequence " << sequence.seed << ":\n";
    for (size_t i = 0; i < sequence.steps.size(); ++i)
        out << "  " << i << ": " << describe (sequence.steps[i]) << "\n";
    return out.str();
}
} // namespace stress
