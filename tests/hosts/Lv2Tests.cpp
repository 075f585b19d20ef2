// The built LV2 bundle through lilv, the library most LV2 hosts read plug-ins with: what its
// description says, what its control ports do to the sound, its state, and how it takes a host's
// mistakes.
#include "../ProcessSupport.h"
#include "Expected.h"
#include "Lv2Host.h"
#include "NoteOffCases.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <limits>

namespace
{
using namespace host_expect;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const std::string kStateKey = std::string (kUri) + ":StateString";

std::string bundleFolder()
{
    return juce::File (KVARN_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString();
}

struct Note
{
    int sample;
    std::vector<std::uint8_t> bytes;
};

// Legato steps, a bend and the mod wheel; every time a whole number of samples at the MIDI file's
// 120 BPM and 960 ticks a quarter (25 samples a tick), so the file and the host agree exactly.
std::vector<Note> phrase()
{
    std::vector<Note> notes;
    const std::uint8_t keys[] = { 45, 52, 57, 60, 64, 57 };
    for (int i = 0; i < 6; ++i)
    {
        const int at = 2400 + 9600 * i;
        notes.push_back ({ at, { 0x90, keys[i], static_cast<std::uint8_t> (60 + 10 * i) } });
        if (i > 0)
            notes.push_back ({ at + 250, { 0x80, keys[i - 1], 0 } });
    }
    notes.push_back ({ 30000, { 0xe0, 0x00, 0x50 } });
    notes.push_back ({ 40000, { 0xb0, 0x01, 0x60 } });
    notes.push_back ({ 62400, { 0x80, 57, 0 } });
    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.sample < b.sample; });
    return notes;
}

constexpr int kLength = 96000; // two seconds, the echo's tail included

// The phrase's audio as kvarn-render makes it with these options, at the same rate and blocks.
juce::AudioBuffer<float> kvarnRender (const juce::StringArray& options, juce::String& messages)
{
    const juce::TemporaryFile midiFile (".mid"), wavFile (".wav");
    juce::MidiMessageSequence track;
    for (const auto& note : phrase())
        track.addEvent (juce::MidiMessage (note.bytes.data(), static_cast<int> (note.bytes.size())), note.sample / 25.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    {
        juce::FileOutputStream out (midiFile.getFile());
        if (! out.openedOk() || ! file.writeTo (out))
            return {};
    }

    juce::StringArray command { KVARN_RENDER_PATH, "--rate", "48000", "--block", juce::String (kBlock), "--seconds", "2" };
    command.addArray (options);
    command.add (midiFile.getFile().getFullPathName());
    command.add (wavFile.getFile().getFullPathName());
    const auto render = process_support::run (command);
    messages = render.output();
    if (render.exitCode != 0)
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile.getFile()), true));
    if (reader == nullptr || reader->lengthInSamples != kLength)
        return {};
    juce::AudioBuffer<float> audio (2, kLength);
    reader->read (&audio, 0, kLength, 0, true, true);
    return audio;
}

// The phrase through the plug-in in blocks of kBlock, each note in the block that holds it;
// a tempo, when given, goes with the first block only.
void play (lv2host::Plugin& plugin, std::optional<float> tempo = std::nullopt)
{
    const auto notes = phrase();
    size_t next = 0;
    for (int start = 0; start < kLength; start += kBlock)
    {
        const int length = std::min (kBlock, kLength - start);
        lv2host::Events events (plugin.world.uris);
        if (tempo && start == 0)
            events.tempo (0, *tempo);
        for (; next < notes.size() && notes[next].sample < start + length; ++next)
            events.midi (notes[next].sample - start, notes[next].bytes);
        plugin.run (length, events);
    }
}

// The largest difference between the plug-in's output and a render, over both channels.
float largestDifference (const lv2host::Plugin& plugin, const juce::AudioBuffer<float>& expected)
{
    float worst = std::numeric_limits<float>::infinity();
    if (expected.getNumSamples() != kLength || plugin.left.size() != static_cast<size_t> (kLength))
        return worst;
    worst = 0.0f;
    for (int j = 0; j < kLength; ++j)
    {
        worst = std::max (worst, std::abs (plugin.left[static_cast<size_t> (j)] - expected.getSample (0, j)));
        worst = std::max (worst, std::abs (plugin.right[static_cast<size_t> (j)] - expected.getSample (1, j)));
    }
    return worst;
}

float peak (const std::vector<float>& samples)
{
    float result = 0.0f;
    for (const auto x : samples)
        result = std::max (result, std::abs (x));
    return result;
}

// The plug-in's 400-byte state block, from what it stores through its state interface: the block
// in the framework's text encoding.
std::vector<std::uint8_t> stateBlock (lv2host::Plugin& plugin)
{
    const auto stored = plugin.stored (kStateKey);
    if (! stored || stored->type != LV2_ATOM__String)
        return {};
    juce::MemoryBlock block;
    block.fromBase64Encoding (juce::String::fromUTF8 (reinterpret_cast<const char*> (stored->value.data()),
                                                      static_cast<int> (stored->value.size()) - 1));
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

float blockValue (const std::vector<std::uint8_t>& block, int index)
{
    float value;
    std::memcpy (&value, block.data() + 8 + 4 * index, sizeof value);
    return value;
}

std::int32_t blockInt (const std::vector<std::uint8_t>& block, int offset)
{
    return static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (block.data() + offset));
}

class Lv2 : public ::testing::Test
{
protected:
    lv2host::World world { bundleFolder() };
};

TEST_F (Lv2, DescribesNinetySixControlInputsInIndexOrderThenMidiAStereoPairAndNotify)
{
    const auto* plugin = world.plugin (kUri);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (lilv_plugin_get_num_ports (plugin), 100u);

    auto* w = world.world;
    const auto uri = [w] (const char* text) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (w, text), lilv_node_free); };
    const auto control = uri (LV2_CORE__ControlPort), input = uri (LV2_CORE__InputPort), output = uri (LV2_CORE__OutputPort);
    const auto audio = uri (LV2_CORE__AudioPort), atomPort = uri (LV2_ATOM__AtomPort);
    std::vector<float> minimum (100), maximum (100), fallback (100);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), fallback.data());
    for (std::uint32_t i = 0; i < 96; ++i)
    {
        SCOPED_TRACE ("port " + std::to_string (i));
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, control.get()) && lilv_port_is_a (plugin, port, input.get()));
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), ("r" + std::to_string (i)).c_str());
        auto* name = lilv_port_get_name (plugin, port);
        EXPECT_EQ (juce::String::fromUTF8 (lilv_node_as_string (name)), expectedName (static_cast<int> (i)));
        lilv_node_free (name);
        EXPECT_EQ (minimum[i], rangeStart (static_cast<int> (i)));
        EXPECT_EQ (maximum[i], 1.0f);
        EXPECT_EQ (fallback[i], expectedDefault (static_cast<int> (i)));
    }

    const auto* events = lilv_plugin_get_port_by_index (plugin, 96);
    EXPECT_TRUE (lilv_port_is_a (plugin, events, atomPort.get()) && lilv_port_is_a (plugin, events, input.get()));
    EXPECT_TRUE (lilv_port_supports_event (plugin, events, uri (LV2_MIDI__MidiEvent).get()));
    EXPECT_TRUE (lilv_port_supports_event (plugin, events, uri (LV2_TIME__Position).get()));

    // The outputs: left and right of one stereo group, the plug-in's main output.
    const auto group = uri (LV2_PORT_GROUPS__group), designation = uri (LV2_CORE__designation);
    auto* mainOutput = lilv_world_get (w, lilv_plugin_get_uri (plugin), uri (LV2_PORT_GROUPS__mainOutput).get(), nullptr);
    ASSERT_NE (mainOutput, nullptr);
    EXPECT_TRUE (lilv_world_ask (w, mainOutput, uri (LILV_NS_RDF "type").get(), uri (LV2_PORT_GROUPS__StereoGroup).get()));
    const char* sides[] = { LV2_PORT_GROUPS__left, LV2_PORT_GROUPS__right };
    for (std::uint32_t i = 97; i < 99; ++i)
    {
        SCOPED_TRACE ("port " + std::to_string (i));
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, audio.get()) && lilv_port_is_a (plugin, port, output.get()));
        auto* inGroup = lilv_port_get (plugin, port, group.get());
        EXPECT_TRUE (inGroup != nullptr && lilv_node_equals (inGroup, mainOutput));
        auto* side = lilv_port_get (plugin, port, designation.get());
        EXPECT_TRUE (side != nullptr && lilv_node_equals (side, uri (sides[i - 97]).get()));
        lilv_node_free (inGroup);
        lilv_node_free (side);
    }
    lilv_node_free (mainOutput);

    // Last, where the host hears of changes to the saved state that no port shows, with room
    // asked for that news.
    const auto* notify = lilv_plugin_get_port_by_index (plugin, 99);
    EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, notify)), "notify");
    EXPECT_TRUE (lilv_port_is_a (plugin, notify, atomPort.get()) && lilv_port_is_a (plugin, notify, output.get()));
    EXPECT_TRUE (lilv_port_supports_event (plugin, notify, uri (LV2_STATE__StateChanged).get()));
    auto* bufferType = lilv_port_get (plugin, notify, uri (LV2_ATOM__bufferType).get());
    EXPECT_TRUE (bufferType != nullptr && lilv_node_equals (bufferType, uri (LV2_ATOM__Sequence).get()));
    lilv_node_free (bufferType);
    auto* minimumSize = lilv_port_get (plugin, notify, uri (LV2_RESIZE_PORT__minimumSize).get());
    ASSERT_TRUE (minimumSize != nullptr && lilv_node_is_int (minimumSize));
    // A sequence with one event of an object without properties, and the atom header a host may
    // count apart from the room it offers.
    EXPECT_GE (lilv_node_as_int (minimumSize), 48);
    lilv_node_free (minimumSize);

    // No presets: the built-in sounds are the faceplate's, and a preset without a name is none.
    auto* presets = lilv_plugin_get_related (plugin, uri (LV2_PRESETS__Preset).get());
    EXPECT_EQ (lilv_nodes_size (presets), 0u);
    lilv_nodes_free (presets);

    // The one feature the plug-in cannot do without.
    auto* required = lilv_plugin_get_required_features (plugin);
    EXPECT_EQ (lilv_nodes_size (required), 1u);
    EXPECT_TRUE (lilv_nodes_contains (required, uri (LV2_URID__map).get()));
    lilv_nodes_free (required);

    // The faceplate: an X11 UI that sits in the host's window and reaches the instance itself.
    auto* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    lilv_world_load_resource (w, lilv_ui_get_uri (ui));
    EXPECT_TRUE (lilv_ui_is_a (ui, uri (LV2_UI__X11UI).get()));
    auto* uiRequired = lilv_world_find_nodes (w, lilv_ui_get_uri (ui), uri (LV2_CORE__requiredFeature).get(), nullptr);
    for (const char* feature : { LV2_UI__parent, LV2_UI__idleInterface, "http://lv2plug.in/ns/ext/instance-access" })
        EXPECT_TRUE (lilv_nodes_contains (uiRequired, uri (feature).get())) << feature;
    lilv_nodes_free (uiRequired);
    lilv_uis_free (uis);
}

// A host's control port set to a value gives the very samples that kvarn-render gives with --set:
// values in range, at either end, outside the range (held to its nearer end) and not numbers (the
// parameter keeps its own), and the host's tempo, which kvarn-render's --tempo reports.
TEST_F (Lv2, ControlPortsChangeTheSoundExactlyAsKvarnRenderSetDoes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> ports;
        juce::StringArray options;
        std::optional<float> tempo;
    };
    // clang-format off
    const Case cases[] = {
        { "the cutoff", { { "r12", 0.8f } }, { "--set", "r12=0.8" }, std::nullopt },
        { "knobs and matrix depths", { { "r29", 0.3f }, { "r60", -0.4f }, { "r33", 0.0f }, { "r2", 1.0f } },
          { "--set", "r29=0.3", "--set", "r60=-0.4", "--set", "r33=0", "--set", "r2=1" }, std::nullopt },
        { "outside the range", { { "r13", 1.7f }, { "r40", -3.0f }, { "r0", -0.5f } },
          { "--set", "r13=1", "--set", "r40=-1", "--set", "r0=0" }, std::nullopt },
        { "not numbers", { { "r5", nan }, { "r6", infinity }, { "r94", -infinity } }, {}, std::nullopt },
        { "the host's tempo", {}, { "--tempo", "90" }, 90.0f },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String messages;
        const auto expected = kvarnRender (c.options, messages);
        ASSERT_EQ (expected.getNumSamples(), kLength) << messages;

        lv2host::Plugin plugin (world, kUri, kRate);
        ASSERT_TRUE (plugin.made());
        for (const auto& [symbol, value] : c.ports)
            plugin.control (symbol) = value;
        // The plug-in hears its controls with a block, and glides to new values as to any change
        // of a host's; started afresh after that block, it starts settled on them, as kvarn-render
        // starts on its --set values.
        plugin.run (0);
        plugin.reactivate();
        play (plugin, c.tempo);
        EXPECT_GT (peak (plugin.left), 0.01f);
        EXPECT_EQ (largestDifference (plugin, expected), 0.0f);
    }
}

// The state a host saves through lilv (the state block and the ports' values) restores into a
// fresh instance whose own save gives back the same 400 bytes, whichever order the host sets the
// ports and the block in: with the saved values after the block (as lilv does), with values of
// its own before the block (the block, coming later, wins), or with none at all.
TEST_F (Lv2, StateSavedThroughLilvRestoresTheSame400BytesWhateverTheHostsOrder)
{
    lv2host::Plugin first (world, kUri, kRate);
    ASSERT_TRUE (first.made());
    const std::pair<const char*, float> edits[] = { { "r12", 0.77f }, { "r18", 0.1f }, { "r60", -0.4f }, { "r95", 1.0f } };
    for (const auto& [symbol, value] : edits)
        first.control (symbol) = value;
    first.run (kBlock);
    auto* saved = first.save();
    ASSERT_NE (saved, nullptr);
    const auto block = stateBlock (first);
    ASSERT_EQ (block.size(), 400u);
    EXPECT_EQ (blockInt (block, 0), 2);
    EXPECT_EQ (blockValue (block, 12), 0.77f);
    EXPECT_NEAR (blockValue (block, 60), -0.4f, 1e-6f);
    EXPECT_EQ (blockValue (block, 0), expectedDefault (0));

    enum class Order
    {
        blockThenPorts,
        portsThenBlock,
        blockOnly
    };
    for (const auto order : { Order::blockThenPorts, Order::portsThenBlock, Order::blockOnly })
    {
        SCOPED_TRACE (static_cast<int> (order));
        lv2host::Plugin second (world, kUri, kRate);
        ASSERT_TRUE (second.made());
        second.run (kBlock);
        if (order == Order::portsThenBlock)
            for (const auto& [symbol, value] : edits)
                second.control (symbol) = value / 2.0f;
        if (order == Order::blockThenPorts)
            second.restore (saved); // lilv sets the ports after the block
        else
            second.restore (saved, false);
        second.run (kBlock);
        second.run (kBlock);
        // The plug-in reads its ports in blocks only, so ports set before the restore are the
        // host's news in the block after it as much as those set after it: plug-in and host agree.
        auto now = stateBlock (second);
        ASSERT_EQ (now.size(), block.size());
        if (order == Order::portsThenBlock)
            for (const auto& [symbol, value] : edits)
            {
                const int index = std::stoi (symbol + 1);
                EXPECT_NEAR (blockValue (now, index), value / 2.0f, 1e-6f) << symbol;
                std::memcpy (now.data() + 8 + 4 * index, block.data() + 8 + 4 * index, 4);
            }
        EXPECT_EQ (now, block);
        if (order == Order::blockThenPorts)
        {
            EXPECT_EQ (second.control ("r12"), 0.77f);
        }
    }
    lilv_state_free (saved);
}

// Hosts restore a state and then set the ports before the next block: lilv the state's own values,
// a host then perhaps others (a session's automation, its own controls). A port set after the
// restore is the host's news, every one of the 96: the saved state and the sound follow the ports.
// (Ports left alone since the restore keep what it set: the test of the hosts' orders above.)
TEST_F (Lv2, PortsSetBetweenARestoreAndTheNextBlockAreHeard)
{
    lv2host::Plugin source (world, kUri, kRate);
    ASSERT_TRUE (source.made());
    source.control ("r12") = 0.77f;
    source.control ("r60") = -0.4f;
    source.run (kBlock);
    auto* saved = source.save();
    ASSERT_NE (saved, nullptr);
    const auto restoredBlock = stateBlock (source);
    ASSERT_EQ (restoredBlock.size(), 400u);

    lv2host::Plugin plugin (world, kUri, kRate);
    ASSERT_TRUE (plugin.made());
    plugin.run (kBlock);
    plugin.restore (saved);
    lilv_state_free (saved);

    // Values in 128ths of each range, which the conversions to 0..1 and back keep exactly, none
    // the one the restore set.
    juce::StringArray options;
    std::vector<float> values;
    for (int i = 0; i < kNumParams; ++i)
    {
        float value = toReal (i, static_cast<float> (1 + (i * 37) % 126) / 128.0f);
        if (value == blockValue (restoredBlock, i))
            value += 1.0f / 128.0f;
        values.push_back (value);
        plugin.control ("r" + std::to_string (i)) = value;
        options.addArray ({ "--set", "r" + juce::String (i) + "=" + juce::String (static_cast<double> (value), 8) });
    }
    plugin.run (kBlock);
    const auto block = stateBlock (plugin);
    ASSERT_EQ (block.size(), 400u);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ (blockValue (block, i), values[static_cast<size_t> (i)]) << "parameter " << i;

    juce::String messages;
    const auto expected = kvarnRender (options, messages);
    ASSERT_EQ (expected.getNumSamples(), kLength) << messages;
    plugin.reactivate();
    plugin.left.clear();
    plugin.right.clear();
    play (plugin);
    EXPECT_GT (peak (plugin.left), 0.01f);
    EXPECT_EQ (largestDifference (plugin, expected), 0.0f);
}

// A state text that is not whole is refused, whatever length it claims, and the instance plays as
// before; the host's buffer is exactly the bytes it hands over, so a read past them is caught
// under the address sanitizer. The whole text of another state, with or without its closing zero
// and in the first version of the block too, restores it.
TEST_F (Lv2, RestoresAStateTextOnlyWhenItIsWhole)
{
    lv2host::Plugin plugin (world, kUri, kRate);
    ASSERT_TRUE (plugin.made());
    plugin.control ("r12") = 0.77f;
    plugin.run (kBlock);
    const auto own = plugin.stored (kStateKey);
    ASSERT_TRUE (own);
    const auto ownBlock = stateBlock (plugin);

    // Another state's block, its text and the text of its first version.
    auto other = ownBlock;
    const float cutoff = 0.25f;
    std::memcpy (other.data() + 8 + 4 * 12, &cutoff, sizeof cutoff);
    const auto textOf = [] (const std::vector<std::uint8_t>& block) {
        return juce::MemoryBlock (block.data(), block.size()).toBase64Encoding().toStdString();
    };
    const auto whole = textOf (other);
    auto first = std::vector<std::uint8_t> (other.begin(), other.begin() + 392);
    first[0] = 1;
    auto mislabelled = other;
    mislabelled[0] = 1;
    const auto body = whole.substr (4);
    ASSERT_EQ (whole.substr (0, 4), "400.");

    const auto withCharacter = [&whole] (size_t at, char c) {
        auto text = whole;
        text[at] = c;
        return text;
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool closingZero = true;
        const char* type = LV2_ATOM__String;
        bool restores = false;
    };
    // clang-format off
    const Case cases[] = {
        { "the whole text", whole, true, LV2_ATOM__String, true },
        { "without its closing zero", whole, false, LV2_ATOM__String, true },
        { "the first version", textOf (first), true, LV2_ATOM__String, true },
        { "nothing", "" },
        { "no byte at all", "", false },
        { "a huge length", "4000000000.AAAA" },
        { "a negative length", "-5." + body },
        { "a length and no block", "400." },
        { "a block cut short", "400." + body.substr (0, 100) },
        { "a character short", whole.substr (0, whole.size() - 1) },
        { "a character short without its zero", whole.substr (0, whole.size() - 1), false },
        { "a character over", whole + "A" },
        { "a length one over", "401." + body },
        { "the first version's length", "392." + body },
        { "a length in other digits", "0400." + body },
        { "a sign before the length", "+400." + body },
        { "a space before the length", " 400." + body },
        { "a letter in the length", "4O0." + body },
        { "no dot", "400" + body },
        { "a character outside the alphabet", withCharacter (100, '/') },
        { "a byte past ASCII", withCharacter (200, '\xc3') },
        { "a zero inside", withCharacter (200, '\0') },
        { "a huge text", "400." + std::string (16 << 20, 'A') },
        { "a version that does not fit its size", textOf (mislabelled) },
        { "a chunk, not a string", whole, true, LV2_ATOM__Chunk },
    };
    // clang-format on

    const auto sound = [&plugin] {
        plugin.reactivate();
        plugin.left.clear();
        plugin.right.clear();
        play (plugin);
        return std::make_pair (plugin.left, plugin.right);
    };
    const auto before = sound();
    ASSERT_GT (peak (before.first), 0.01f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lv2host::Plugin::Stored value { c.type, { c.text.begin(), c.text.end() } };
        if (c.closingZero)
            value.value.push_back (0);
        const auto status = plugin.restoreValue (kStateKey, value);
        plugin.run (kBlock);
        const auto block = stateBlock (plugin);
        ASSERT_EQ (block.size(), 400u);
        if (c.restores)
        {
            EXPECT_EQ (status, LV2_STATE_SUCCESS);
            EXPECT_EQ (blockValue (block, 12), cutoff);
            EXPECT_EQ (plugin.restoreValue (kStateKey, *own), LV2_STATE_SUCCESS);
            continue;
        }
        EXPECT_NE (status, LV2_STATE_SUCCESS);
        EXPECT_EQ (block, ownBlock);
        EXPECT_TRUE (sound() == before);
    }
}

// A session saved by the first LV2 build, which stored the block under the framework wrapper's
// key, opens with its sound: sound 5 with four edits, an English faceplate 1200 wide. The state was
// saved through lilv by that build's own state interface; its ports of that build are gone.
TEST_F (Lv2, AStateOfTheFirstLv2BuildOpensWithItsSound)
{
    auto* subject = lilv_new_uri (world.world, "urn:kvarn:first-lv2-build");
    auto* old = lilv_state_new_from_file (world.world, &world.uris.mapFeature, subject, KVARN_LV2_OLD_STATE);
    lilv_node_free (subject);
    ASSERT_NE (old, nullptr) << KVARN_LV2_OLD_STATE;
    // As a host opens a session: the state restored before the plug-in is started.
    lv2host::Plugin plugin (world, kUri, kRate);
    ASSERT_TRUE (plugin.made());
    plugin.restore (old);
    lilv_state_free (old);

    const auto block = stateBlock (plugin);
    ASSERT_EQ (block.size(), 400u);
    EXPECT_EQ (blockInt (block, 4), 5);
    EXPECT_EQ (blockInt (block, 392), 1);
    EXPECT_EQ (blockInt (block, 396), 1200);

    play (plugin);
    juce::String messages;
    const auto expected = kvarnRender ({ "--sound", "06", "--set", "r12=0.7", "--set", "r23=0.25", "--set", "r60=-0.5", "--set", "r90=0.8" }, messages);
    ASSERT_EQ (expected.getNumSamples(), kLength) << messages;
    EXPECT_GT (peak (plugin.left), 0.01f);
    EXPECT_EQ (largestDifference (plugin, expected), 0.0f);
}

// Without urid:map the plug-in cannot read MIDI: it says so in one line of the host's log and is
// not made. A host without a log is told on standard error.
TEST_F (Lv2, RefusesToStartWithoutUridMapInOneLogLine)
{
    lv2host::Plugin logged (world, kUri, kRate, { LV2_LOG__log });
    EXPECT_FALSE (logged.made());
    ASSERT_EQ (logged.log.lines.size(), 1u);
    EXPECT_NE (logged.log.lines[0].find ("urid:map"), std::string::npos) << logged.log.lines[0];

    lv2host::Plugin silent (world, kUri, kRate, { LV2_BUF_SIZE__boundedBlockLength });
    EXPECT_FALSE (silent.made());

    lv2host::Plugin needsNothingElse (world, kUri, kRate, { LV2_URID__map });
    EXPECT_TRUE (needsNothingElse.made());
}

// A rate the engine cannot run is refused in one line of the host's log; the ends of its range
// are taken.
TEST_F (Lv2, RefusesARateTheInstrumentCannotRunInOneLogLine)
{
    struct Case
    {
        double rate;
        bool made;
    };
    for (const auto& c : { Case { 1.0, true }, Case { 384000.0, true }, Case { 1.0e6, true }, Case { 1.0e6 + 1.0, false },
                           Case { 1.0e7, false }, Case { 0.5, false }, Case { 0.0, false }, Case { -48000.0, false },
                           Case { std::numeric_limits<double>::quiet_NaN(), false } })
    {
        SCOPED_TRACE (c.rate);
        lv2host::Plugin plugin (world, kUri, c.rate);
        EXPECT_EQ (plugin.made(), c.made);
        ASSERT_EQ (plugin.log.lines.size(), c.made ? 0u : 1u);
        if (! c.made)
        {
            EXPECT_NE (plugin.log.lines[0].find ("sample rate"), std::string::npos) << plugin.log.lines[0];
        }
    }
}

// Ports the host leaves unconnected are harmless: no control port connected plays the default
// sound, and a missing left output (or notify port) leaves the right one as it would be.
TEST_F (Lv2, UnconnectedPortsAreHarmless)
{
    juce::String messages;
    const auto expected = kvarnRender ({}, messages);
    ASSERT_EQ (expected.getNumSamples(), kLength) << messages;

    lv2host::Plugin plugin (world, kUri, kRate);
    ASSERT_TRUE (plugin.made());
    for (int i = 0; i < kNumParams; ++i)
    {
        plugin.control ("r" + std::to_string (i)) = 0.0f; // what it would hear, were they connected
        plugin.disconnect ("r" + std::to_string (i));
    }
    plugin.disconnect ("audio_out_1");
    plugin.disconnect ("notify");
    play (plugin);
    float worst = 0.0f;
    for (int j = 0; j < kLength; ++j)
        worst = std::max (worst, std::abs (plugin.right[static_cast<size_t> (j)] - expected.getSample (1, j)));
    EXPECT_GT (peak (plugin.right), 0.01f);
    EXPECT_EQ (worst, 0.0f);
}

// Every note-off is heard however the host times it: in a run of no frames (applied before the
// next run's first sample, in order), stamped at or past the block's end (applied before its last
// sample), after thousands of controller messages in one block, a hundred thousand too.
TEST_F (Lv2, EveryNoteOffIsHeardHoweverTheHostTimesIt)
{
    const auto play = [this] (const std::vector<MidiBlock>& blocks) {
        auto plugin = std::make_unique<lv2host::Plugin> (world, kUri, kRate);
        plugin->control ("r19") = 0.0f; // no release
        plugin->control ("r27") = 0.0f; // no echo
        for (const auto& block : blocks)
        {
            lv2host::Events events (world.uris);
            for (const auto& e : block.events)
                events.midi (e.frame, e.bytes);
            plugin->run (block.frames, events);
        }
        for (int k = 0; k < 40; ++k)
            plugin->run (kBlock);
        return plugin;
    };
    for (const auto& c : noteOffCases (kBlock, { 4000, 100000 }, 0xb0))
    {
        SCOPED_TRACE (c.what + std::string (" ") + std::to_string (c.played.back().events.size()));
        const auto played = play (c.played);
        const auto expected = play (c.expected);
        ASSERT_EQ (played->left.size(), expected->left.size());
        EXPECT_EQ (played->left, expected->left);
        EXPECT_EQ (played->right, expected->right);
        EXPECT_EQ (peak (played->left) > 0.01f, c.sounds);
        const std::vector<float> late (played->left.end() - 8000, played->left.end());
        EXPECT_LT (peak (late), 1e-4f) << "the note still sounds";
    }
}

// A host may give the events and the notify port one buffer: the events are read before the
// notify port is written over them, so the block's notes are heard.
TEST_F (Lv2, HearsTheEventsInABufferItSharesWithTheNotifyPort)
{
    std::vector<float> alone, shared;
    for (const bool share : { false, true })
    {
        lv2host::Plugin plugin (world, kUri, kRate);
        ASSERT_TRUE (plugin.made());
        plugin.shareEventBuffer (share);
        lv2host::Events events (world.uris);
        events.midi (10, { 0x90, 57, 100 });
        events.midi (200, { 0x90, 64, 100 });
        plugin.run (kBlock, events);
        lv2host::Events release (world.uris);
        release.midi (100, { 0x80, 64, 0 });
        plugin.run (kBlock, release);
        plugin.run (kBlock);
        (share ? shared : alone) = plugin.left;
    }
    EXPECT_GT (peak (alone), 0.01f);
    EXPECT_EQ (shared, alone);
}

// An event is read only as far as the sequence's size reaches: an event cut short by it, or one
// claiming a body larger than the rest, ends the block's reading; what came before still plays.
// The note at sample 0 is let go at sample 10 by the block's last event, when that is read.
TEST_F (Lv2, ReadsNoEventPastTheEndOfItsSequence)
{
    struct Case
    {
        const char* what;
        bool noteOff;  // a second event lets the note go
        int cut;       // bytes of the sequence's end left out of its size
        bool hugeBody; // the last event claims a body larger than the sequence
        bool heldLate; // the note still sounds after the first block
        bool soundsAtAll;
    };
    // clang-format off
    const Case cases[] = {
        { "whole",                              true,  0,  false, false, true },
        { "the last event's body cut",          true,  6,  false, true,  true },
        { "the last event's header cut",        true,  16, false, true,  true },
        { "a body larger than the sequence",    true,  0,  true,  true,  true },
        { "the only note cut",                  false, 6,  false, false, false },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lv2host::Plugin plugin (world, kUri, kRate);
        ASSERT_TRUE (plugin.made());
        plugin.control ("r19") = 0.0f; // no release
        plugin.control ("r27") = 0.0f; // no echo
        lv2host::Events events (world.uris);
        events.midi (0, { 0x90, 57, 100 });
        const auto before = events.bodySize();
        if (c.noteOff)
            events.midi (10, { 0x80, 57, 0 });
        auto sequence = events.sequence();
        auto* head = reinterpret_cast<LV2_Atom_Sequence*> (sequence.data());
        head->atom.size = events.bodySize() - static_cast<std::uint32_t> (c.cut);
        if (c.hugeBody)
            reinterpret_cast<LV2_Atom_Event*> (reinterpret_cast<std::uint8_t*> (&head->body) + before)->body.size = 0xfffffff0u;
        plugin.runSequence (kBlock, sequence);
        for (int k = 0; k < 20; ++k)
            plugin.run (kBlock);
        const std::vector<float> late (plugin.left.begin() + 8000, plugin.left.end());
        EXPECT_EQ (peak (late) > 1e-3f, c.heldLate);
        EXPECT_EQ (peak (plugin.left) > 1e-3f, c.soundsAtAll);
    }
}

// The notify port tells nothing of what the host did itself: after the first block, new port
// values, a restore of another sound and language with and without ports, it holds an empty
// sequence inside the room the host offered; offered less room than a sequence's header, the
// plug-in leaves it as the host left it.
TEST_F (Lv2, TheNotifyPortTellsNothingOfTheHostsOwnChangesAndKeepsToItsRoom)
{
    lv2host::Plugin plugin (world, kUri, kRate);
    ASSERT_TRUE (plugin.made());
    auto* subject = lilv_new_uri (world.world, "urn:kvarn:first-lv2-build");
    auto* old = lilv_state_new_from_file (world.world, &world.uris.mapFeature, subject, KVARN_LV2_OLD_STATE);
    lilv_node_free (subject);
    ASSERT_NE (old, nullptr);
    auto* fresh = plugin.save();

    const auto saysNothing = [&plugin] (const char* after) {
        SCOPED_TRACE (after);
        const auto out = plugin.output ("notify");
        EXPECT_TRUE (out.sequence);
        EXPECT_EQ (out.events, std::vector<std::string> {});
    };
    plugin.run (kBlock);
    saysNothing ("the first block");
    plugin.control ("r12") = 0.8f;
    plugin.control ("r60") = -0.3f;
    plugin.run (kBlock);
    saysNothing ("new port values");
    plugin.restore (old);
    plugin.run (kBlock);
    saysNothing ("a restore of another sound and language");
    ASSERT_EQ (blockInt (stateBlock (plugin), 4), 5);
    plugin.restore (fresh, false);
    plugin.run (kBlock);
    saysNothing ("a restore without ports");
    lilv_state_free (old);
    lilv_state_free (fresh);

    struct Case
    {
        std::uint32_t room;
        bool untouched;
    };
    for (const auto& c : { Case { 0, true }, Case { 8, true }, Case { 15, true }, Case { 16, false }, Case { 39, false } })
    {
        SCOPED_TRACE ("room " + std::to_string (c.room));
        plugin.offerRoom ("notify", c.room);
        plugin.run (kBlock);
        const auto out = plugin.output ("notify");
        EXPECT_EQ (out.untouched, c.untouched);
        EXPECT_EQ (out.sequence, ! c.untouched);
        EXPECT_EQ (out.events, std::vector<std::string> {});
    }
}

// The plug-in, made, played, saved and restored, starts no thread of its own in the host.
TEST_F (Lv2, StartsNoThreadOfItsOwn)
{
    const int before = lv2host::threadCount();
    {
        lv2host::Plugin plugin (world, kUri, kRate);
        ASSERT_TRUE (plugin.made());
        play (plugin, 120.0f);
        auto* state = plugin.save();
        plugin.restore (state);
        lilv_state_free (state);
        plugin.run (kBlock);
        EXPECT_EQ (lv2host::threadCount(), before);
    }
    EXPECT_EQ (lv2host::threadCount(), before);
}
} // namespace
