#pragma once

#include "ProcessSupport.h"
#include "ReactorInternals.h"
#include "processor/Reactor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support
{
// A host's transport reporting a tempo, or a position without one.
struct FixedPlayHead final : juce::AudioPlayHead
{
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

// Sets a parameter through its object, as a host's automation would.
inline void setParameter (Reactor& reactor, int index, float value)
{
    auto* parameter = reactor.params[static_cast<size_t> (index)];
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The 96 values the parameter objects hold, in index order.
inline gj::ParamValues parameterValues (const Reactor& reactor)
{
    gj::ParamValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = reactor.params[i]->get();
    return values;
}

// A state block as the host keeps it.
using Bytes = std::vector<std::uint8_t>;

// The block the processor saves.
inline Bytes saveState (Reactor& reactor)
{
    juce::MemoryBlock block;
    reactor.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

// Hands the bytes to the processor as a host restoring a state does.
inline void loadState (Reactor& reactor, const Bytes& bytes)
{
    reactor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
}

// Appends the four bytes of an int or a float, least significant first.
template <typename Field>
inline void putWord (Bytes& bytes, Field field)
{
    static_assert (sizeof (Field) == 4);
    std::uint32_t word;
    std::memcpy (&word, &field, sizeof word);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<std::uint8_t> (word >> shift));
}

// A 400-byte block in the version 2 layout, built byte by byte; the version field is whatever the
// caller asks for, and a caller that wants version 1's layout cuts it to 392 bytes.
inline Bytes stateBlock (int version, int sound, const gj::ParamValues& values, int english = 0, int width = 1060)
{
    Bytes bytes;
    putWord (bytes, version);
    putWord (bytes, sound);
    for (const auto value : values)
        putWord (bytes, value);
    putWord (bytes, english);
    putWord (bytes, width);
    return bytes;
}

// Renders one block of the given length with the given MIDI, returning the left and right samples.
struct Block
{
    std::vector<float> left, right;
};

inline Block renderBlock (Reactor& reactor, int length, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    reactor.processBlock (buffer, midi);
    Block out;
    out.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    out.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
    return out;
}

#ifdef KVARN_RENDER_PATH
// kvarn-render run with the given options.
inline process_support::Finished runRender (const juce::StringArray& options)
{
    juce::StringArray command { KVARN_RENDER_PATH };
    command.addArray (options);
    return process_support::run (command);
}
#endif

// A scratch folder that disappears with the test.
struct ScratchFolder
{
    juce::TemporaryFile folder;
    juce::File dir;

    ScratchFolder() : dir (folder.getFile()) { dir.createDirectory(); }
    ~ScratchFolder() { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
};

// What a folder holds, one "name:type" an entry (f file, l link, d folder, p FIFO, c character
// device, s socket), sorted and joined by spaces; hidden entries included.
inline juce::String listing (const juce::File& folder)
{
    juce::StringArray entries;
    const auto path = folder.getFullPathName().toStdString();
    if (auto* dir = opendir (path.c_str()))
    {
        while (const auto* entry = readdir (dir))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st = {};
            lstat ((path + "/" + name).c_str(), &st);
            // clang-format off
            const char type = S_ISLNK (st.st_mode) ? 'l' : S_ISDIR (st.st_mode) ? 'd' : S_ISFIFO (st.st_mode) ? 'p'
                            : S_ISCHR (st.st_mode) ? 'c' : S_ISSOCK (st.st_mode) ? 's' : 'f';
            // clang-format on
            entries.add (juce::String::fromUTF8 (name.c_str()) + ":" + juce::String::charToString (type));
        }
        closedir (dir);
    }
    entries.sort (false);
    return entries.joinIntoString (" ");
}

inline bool allFinite (const std::vector<float>& samples)
{
    for (auto s : samples)
        if (! std::isfinite (s))
            return false;
    return true;
}
} // namespace testing_support
