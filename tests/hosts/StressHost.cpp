/*
 * Loads the built VST3 or LV2 bundle through JUCE's hosting classes, and takes apart and rebuilds
 * the states saved from its instances. A host state wraps the plug-in's own bytes, in XML for VST3
 * and in Turtle text for LV2. The path for a damaged load is therefore to unwrap with pluginBytes,
 * alter with damaged, and wrap again with withPluginBytes. These steps work on copies, and the
 * random choices come from the caller's generator, so the same seed gives the same damage.
 */
#include "StressHost.h"

#include "Expected.h"

#include <cstring>

namespace stress
{
const char* formatName (Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Format.
void PrintTo (Format format, std::ostream* out)
{
    *out << formatName (format);
}

Bundle::Bundle (Format f) : format (f)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (format == Format::vst3)
    {
        // The binary lies in KVARN.vst3/Contents/<architecture>/; a host is given the bundle.
        hosting = std::make_unique<juce::VST3PluginFormat>();
        const juce::File binary (KVARN_VST3_BINARY);
        hosting->findAllTypesForFile (found, binary.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName());
    }
    else
    {
        hosting = std::make_unique<juce::LV2PluginFormat>();
        const juce::File bundle (KVARN_LV2_BUNDLE);
        // The LV2 format looks plug-ins up by URI among the bundles it has loaded, so this scan
        // must come before the lookup. A search path names the folder that holds bundles, hence
        // the parent.
        hosting->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        hosting->findAllTypesForFile (found, host_expect::kUri);
    }
    // With no match, or more than one, the description keeps its empty name and found() returns
    // false.
    if (found.size() == 1)
        description = *found[0];
}

// Returns null when the instance cannot be made. The error text is dropped, so callers have only
// the null to test.
std::unique_ptr<juce::AudioPluginInstance> Bundle::create (double rate, int block) const
{
    juce::String error;
    return hosting->createInstanceFromDescription (description, rate, block, error);
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

void loadState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// The pointers belong to the instance and die with it. Sequences address parameters by their index
// in this list, so its order matters.
std::vector<juce::AudioProcessorParameter*> soundParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
        if (p->isAutomatable() && p != instance.getBypassParameter())
            result.push_back (p);
    return result;
}

namespace
{
// The VST3 host keeps each part's stream as text in an XML element.
constexpr const char* kComponent = "IComponent";

// The VST3 wrapper's trailer: eight bytes of its own data's start, its data, the data's length as
// a 64-bit number, then this name.
constexpr const char* kTrailerName = "JUCEPrivateData";

bool endsInTrailer (const juce::MemoryBlock& bytes)
{
    const auto name = std::strlen (kTrailerName);
    // The smallest trailer is 31 bytes: 8 + 8 + 15 for the name without its closing zero. Testing
    // the size first keeps the subtraction from wrapping.
    return bytes.getSize() >= name + 16
        && std::memcmp (static_cast<const char*> (bytes.getData()) + bytes.getSize() - name, kTrailerName, name) == 0;
}

// Where the LV2 host's Turtle holds the state property: the quoted text between these, in the
// framework's own base-64 form ("400.xxxx").
juce::Range<int> lv2PropertyText (const juce::String& turtle)
{
    // The number before the dot is the decoded size, so only a property of exactly 400 bytes is
    // found. One of 392 bytes counts as absent.
    const auto start = turtle.indexOf ("\"400.");
    if (start < 0)
        return {};
    const auto end = turtle.indexOfChar (start + 1, '"');
    // The range leaves out both quotes: with the opening one at 10 and the closing one at 17, it
    // is [11, 17).
    return end < 0 ? juce::Range<int>() : juce::Range<int> (start + 1, end);
}
} // namespace

juce::MemoryBlock pluginBytes (Format format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    if (format == Format::vst3)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
            if (auto* component = xml->getChildByName (kComponent))
                bytes.fromBase64Encoding (component->getAllSubText());
        return bytes;
    }
    const auto turtle = hostState.toString();
    if (const auto text = lv2PropertyText (turtle); ! text.isEmpty())
        bytes.fromBase64Encoding (turtle.substring (text.getStart(), text.getEnd()));
    return bytes;
}

juce::MemoryBlock withPluginBytes (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock result;
    if (format == Format::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
        // A state that cannot be parsed, or has no component, comes back unchanged.
        if (xml == nullptr || xml->getChildByName (kComponent) == nullptr)
            return hostState;
        auto* component = xml->getChildByName (kComponent);
        // The old text must go first, or reading the element back would join the old and new
        // encodings.
        component->deleteAllTextElements();
        component->addTextElement (bytes.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
    const auto turtle = hostState.toString();
    const auto text = lv2PropertyText (turtle);
    if (text.isEmpty())
        return hostState;
    const auto edited = turtle.replaceSection (text.getStart(), text.getLength(), bytes.toBase64Encoding());
    result.append (edited.toRawUTF8(), edited.getNumBytesAsUTF8());
    return result;
}

juce::MemoryBlock withTrailerLength (const juce::MemoryBlock& bytes, std::uint64_t length)
{
    if (! endsInTrailer (bytes))
        return bytes;
    auto result = bytes;
    // For 431 bytes this is 431 - 15 - 8 = 408, so the length fills bytes 408 to 415 and the name
    // starts at 416.
    const auto at = result.getSize() - std::strlen (kTrailerName) - sizeof length;
    const auto little = juce::ByteOrder::swapIfBigEndian (length);
    result.copyFrom (&little, static_cast<int> (at), sizeof little);
    return result;
}

juce::MemoryBlock damaged (const juce::MemoryBlock& bytes, Damage kind, std::mt19937_64& random)
{
    const auto size = static_cast<int> (bytes.getSize());
    const auto cut = [&] {
        // Keeps 0 to size - 1 bytes, so input that isn't empty always gets shorter. The floor of 1
        // avoids a remainder by zero in below().
        return juce::MemoryBlock (bytes.getData(), static_cast<size_t> (below (random, std::max (1, size))));
    };
    const auto flipped = [&] (int from) {
        auto result = bytes;
        // Flips one to eight bits at or after `from`, which must be less than size. The same bit
        // can be drawn twice and so return to its old value.
        auto* data = static_cast<std::uint8_t*> (result.getData());
        for (int n = 1 + below (random, 8); --n >= 0;)
            data[static_cast<size_t> (from + below (random, size - from))] ^= static_cast<std::uint8_t> (1u << below (random, 8));
        return result;
    };

    // The state block is what lies before the trailer; without one the kinds that spare the block
    // have nothing else to damage.
    const auto block = size - static_cast<int> (std::strlen (kTrailerName)) - 16;
    // For bytes shorter than a trailer `block` is negative, so it may be used only once this is
    // known to be true.
    const bool trailer = endsInTrailer (bytes);
    switch (kind)
    {
        case Damage::trailerLength:
        {
            if (! trailer)
                return cut();
            // Lengths that reach past either end, wrap round, or fall just beside the true one.
            const std::uint64_t lengths[] = { 1,
                                              static_cast<std::uint64_t> (size),
                                              static_cast<std::uint64_t> (size) - 30,
                                              static_cast<std::uint64_t> (size) + 1,
                                              std::uint64_t { 1 } << 31,
                                              std::uint64_t { 1 } << 32,
                                              (std::uint64_t { 1 } << 32) + static_cast<std::uint64_t> (size),
                                              std::uint64_t { 1 } << 63,
                                              ~std::uint64_t { 0 },
                                              static_cast<std::uint64_t> (random()) };
            // A trailer means at least 31 bytes, so size - 30 above cannot wrap. The random entry
            // is drawn whichever length is picked, so each call here takes two numbers from the
            // generator.
            return withTrailerLength (bytes, lengths[below (random, static_cast<int> (std::size (lengths)))]);
        }
        case Damage::trailerFlips:
            // The flips fall within the last 31 bytes: from byte 400 on when there are 431.
            return trailer ? flipped (block) : cut();
        case Damage::cut:
            return cut();
        case Damage::flips:
            // Empty bytes have no bit to flip, and below() must not be given 0.
            return size > 0 ? flipped (0) : bytes;
    }
    return bytes;
}
} // namespace stress
