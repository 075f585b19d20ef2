#pragma once

#include "engine/Params.h"

#include <lv2/atom/atom.h>

#include <cstdint>
#include <string>

// What the LV2 plug-in shows a host: its URIs and its ports, in the order of their indices. The
// binding and the description written at build time both take them from here.
namespace lv2ports
{
// The plug-in's URI, by which hosts' sessions name it: it stays what it is.
constexpr const char* kPluginUri = JucePlugin_LV2URI;

inline std::string uiUri() { return std::string (kPluginUri) + ":UI"; }

// The one key of the plug-in's saved state: the state block in the framework's text encoding,
// under a name that stays what it is, so that sessions saved by any build read alike.
inline std::string stateKey() { return std::string (kPluginUri) + ":StateString"; }

// The binary's file name inside the bundle.
constexpr const char* kBinary = "libKVARN.so";

// Ports 0..95 are the parameters' controls, "r0".."r95"; then the MIDI and time input, the two
// outputs of the stereo group, and the output that tells the host the saved state has changed.
constexpr std::uint32_t kFirstControl = 0;
constexpr std::uint32_t kEvents = gj::kNumParams;
constexpr std::uint32_t kLeft = kEvents + 1;
constexpr std::uint32_t kRight = kEvents + 2;
constexpr std::uint32_t kNotify = kRight + 1;
constexpr std::uint32_t kNumPorts = kNotify + 1;

// What the notify port holds after a block: a sequence header alone, or with the one event a
// block can bring, an object of type state:StateChanged without properties.
constexpr std::uint32_t kEmptySequenceBytes = sizeof (LV2_Atom_Sequence);
constexpr std::uint32_t kNotifyBytes = kEmptySequenceBytes + sizeof (LV2_Atom_Event) + sizeof (LV2_Atom_Object_Body);

// The buffer the notify port asks for: room for that event, also for a host that gives as the room
// what follows the atom header it leaves there.
constexpr std::uint32_t kNotifyMinimumSize = kNotifyBytes + sizeof (LV2_Atom);

inline std::string controlSymbol (int index) { return "r" + std::to_string (index); }
} // namespace lv2ports
