// kvarn-lv2-turtle FOLDER: writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl)
// into FOLDER, the control ports read from the processor's own parameters. Run by the build.
#include "lv2/Ports.h"
#include "processor/Reactor.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// The shortest text that reads back as the same float.
std::string number (float value)
{
    // A finite float's shortest form needs at most about sixteen characters, as in
    // "-1.1754944e-38", so 32 leave room and the error code to_chars returns goes unread.
    char text[32];
    // to_chars ignores the locale, so the decimal mark is a point on every build machine, as
    // Turtle needs: 0.5f gives "0.5" and 1.0f gives "1".
    const auto end = std::to_chars (text, text + sizeof text, value).ptr;
    // No closing zero is written, so the string has to be built from both ends of the text.
    return { text, end };
}

// Makes a Turtle string literal, quotes included: a name such as A"B comes out as "A\"B". Line
// breaks pass through unchanged, and this short form of literal can't hold them, so the text must
// be a single line.
std::string quoted (const juce::String& text)
{
    std::string result = "\"";
    // Going byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none can be taken for a quote or a backslash.
    for (const char c : text.toStdString())
    {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

// Prefixes hold only within one Turtle document, so each of the three files starts with this whole
// block, whether or not it uses every entry. A term with a new prefix needs its line here first.
const char* const kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                              "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                              "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                              "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

std::string plugin() { return std::string ("<") + lv2ports::kPluginUri + ">"; }
std::string ui() { return "<" + lv2ports::uiUri() + ">"; }
// dsp() describes the group under this URI and then points to it from the main output and both
// audio ports, so all of them must use the same string.
std::string group() { return std::string ("<") + lv2ports::kPluginUri + ":output_group_1>"; }

// The plug-in and its UI, for a host that scans many bundles; the rest is read on demand.
std::string manifest()
{
    std::ostringstream out;
    // The names in angle brackets are relative to the manifest's own place: dsp.ttl and ui.ttl
    // must match the names main() writes, and the binary must lie beside them.
    out << kPrefixes
        << plugin() << "\n"
        << "\ta lv2:Plugin , lv2:InstrumentPlugin ;\n"
        << "\tlv2:binary <" << lv2ports::kBinary << "> ;\n"
        << "\trdfs:seeAlso <dsp.ttl> .\n\n"
        << ui() << "\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:binary <" << lv2ports::kBinary << "> ;\n"
        << "\trdfs:seeAlso <ui.ttl> .\n";
    return out.str();
}

// A control port for each parameter, in index order, with the parameter's name as the host shows
// it, its range and its default.
void writeControls (std::ostream& out, Reactor& reactor)
{
    // Defaults come from the table that Instance also hands to its Controls, while name and range
    // come from the parameter itself.
    const auto& defaults = gj::defaults();
    for (int i = 0; i < gj::kNumParams; ++i)
    {
        const auto& parameter = *reactor.params[static_cast<size_t> (i)];
        // Each port is one bracketed item in the object list that dsp() opens with lv2:port. Only
        // the first goes without a comma, so this must run before the other ports are written.
        out << (i == 0 ? "\t[\n" : " , [\n")
            << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << lv2ports::kFirstControl + static_cast<std::uint32_t> (i) << " ;\n"
            << "\t\tlv2:symbol \"" << lv2ports::controlSymbol (i) << "\" ;\n"
            << "\t\tlv2:name " << quoted (parameter.getName (1024)) << " ;\n"
            << "\t\tlv2:default " << number (defaults[static_cast<size_t> (i)]) << " ;\n"
            << "\t\tlv2:minimum " << number (parameter.range.start) << " ;\n"
            << "\t\tlv2:maximum " << number (parameter.range.end) << " ;\n"
            << "\t]";
    }
}

std::string dsp (Reactor& reactor)
{
    // The code packs one byte per version part: 0x010203 gives minor 2 and micro 3. The major part
    // appears only in the revision text.
    const auto version = JucePlugin_VersionCode;
    std::ostringstream out;
    out << kPrefixes
        << group() << "\n"
        << "\ta pg:OutputGroup , pg:StereoGroup ;\n"
        << "\tlv2:name \"Stereo\" ;\n"
        << "\tlv2:symbol \"output_group_1\" .\n\n"
        << plugin() << "\n"
        << "\ta lv2:Plugin , lv2:InstrumentPlugin ;\n"
        << "\tdoap:name " << quoted (reactor.getName()) << " ;\n"
        << "\tdoap:description \"" JucePlugin_Desc "\" ;\n"
        << "\tdoap:maintainer [\n"
        << "\t\ta foaf:Person ;\n"
        << "\t\tfoaf:name \"" JucePlugin_Manufacturer "\" ;\n"
        << "\t\tfoaf:homepage <" JucePlugin_ManufacturerWebsite "> ;\n"
        << "\t] ;\n"
        << "\tdoap:release [\n"
        << "\t\ta doap:Version ;\n"
        << "\t\tdoap:revision \"" JucePlugin_VersionString "\" ;\n"
        << "\t] ;\n"
        << "\tlv2:minorVersion " << ((version >> 8) & 0xff) << " ;\n"
        << "\tlv2:microVersion " << (version & 0xff) << " ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , log:log ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui " << ui() << " ;\n"
        << "\tpg:mainOutput " << group() << " ;\n"
        << "\tlv2:port\n";
    writeControls (out, reactor);
    out << " , [\n"
        << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports midi:MidiEvent , time:Position ;\n"
        << "\t\tlv2:designation lv2:control ;\n"
        << "\t\tlv2:index " << lv2ports::kEvents << " ;\n"
        << "\t\tlv2:symbol \"in\" ;\n"
        << "\t\tlv2:name \"In\" ;\n"
        << "\t]";
    // The stereo pair, left then right.
    for (std::uint32_t side = 0; side < 2; ++side)
        out << " , [\n"
            << "\t\ta lv2:OutputPort , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << lv2ports::kLeft + side << " ;\n"
            << "\t\tlv2:symbol \"audio_out_" << side + 1 << "\" ;\n"
            << "\t\tlv2:name \"Audio Out " << side + 1 << "\" ;\n"
            << "\t\tpg:group " << group() << " ;\n"
            << "\t\tlv2:designation " << (side == 0 ? "pg:left" : "pg:right") << " ;\n"
            << "\t]";
    // Where the host hears that the saved state changed in a way no port shows.
    out << " , [\n"
        << "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports state:StateChanged ;\n"
        << "\t\tlv2:designation lv2:control ;\n"
        << "\t\tlv2:index " << lv2ports::kNotify << " ;\n"
        << "\t\tlv2:symbol \"notify\" ;\n"
        << "\t\tlv2:name \"Notify\" ;\n"
        << "\t\trsz:minimumSize " << lv2ports::kNotifyMinimumSize << " ;\n"
        << "\t]";
    // Closes the single statement about the plug-in that has run on since its URI, so a further
    // port or property has to go in before this.
    out << " .\n";
    return out.str();
}

// The faceplate: in the host's window, on the host's idle calls, with the plug-in instance itself.
std::string uiDescription()
{
    std::ostringstream out;
    // Instance access is written as a full URI because kPrefixes has no prefix for it. As a
    // required feature, it keeps the UI from hosts that can't hand over the instance.
    out << kPrefixes
        << ui() << "\n"
        << "\tlv2:requiredFeature ui:parent , ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , log:log , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:resize ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n";
    return out.str();
}

bool write (const std::string& folder, const char* name, const std::string& text)
{
    const auto path = folder + "/" + name;
    // Binary mode keeps the line ends as written, and an older file is replaced. The folder must
    // already exist, since a stream creates none.
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a full disk shows up in the test below. A failed
    // open shows there too, as the stream stays in its failed state.
    out.close();
    if (! out)
        std::cerr << "kvarn-lv2-turtle: cannot write " << path << "\n";
    return static_cast<bool> (out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kvarn-lv2-turtle FOLDER\n";
        return 2;
    }
    Reactor reactor;
    const std::string folder = argv[1];
    // The first failure stops the chain, leaving the files already written in place.
    const bool written = write (folder, "manifest.ttl", manifest())
                      && write (folder, "dsp.ttl", dsp (reactor))
                      && write (folder, "ui.ttl", uiDescription());
    // Exit codes for the build: 0 when all three files are written, 1 when one fails, 2 for wrong
    // arguments.
    return written ? 0 : 1;
}
