#include "WavLayout.h"

#include <cstring>

namespace
{
// Knows no end: its user must provide room for everything written.
struct Writer
{
    std::uint8_t* at;

    void bytes (const char* text) { std::memcpy (at, text, 4), at += 4; }
    // Shifting sends the low byte first whatever the host's byte order: 40 in 4 bytes becomes 28
    // 00 00 00 in hex.
    void little (std::uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i, value >>= 8)
            *at++ = static_cast<std::uint8_t> (value & 0xff);
    }
};
} // namespace

std::array<std::uint8_t, kWavHeaderBytes> wavHeader (int sampleRate, std::uint64_t frames)
{
    constexpr std::uint64_t kFrameBytes = 8; // two channels of 32-bit floats
    const auto data = frames * kFrameBytes;
    const bool wide = data >= 0x100000000ull;
    const auto riff = data + kWavHeaderBytes - 8;

    std::array<std::uint8_t, kWavHeaderBytes> header {};
    Writer w { header.data() };
    w.bytes (wide ? "RF64" : "RIFF");
    w.little (wide ? 0xffffffffull : riff, 4);
    w.bytes ("WAVE");
    // The ds64 chunk, or a JUNK chunk of its size keeping its place should the file grow.
    w.bytes (wide ? "ds64" : "JUNK");
    w.little (28, 4);
    w.little (wide ? riff : 0, 8);
    w.little (wide ? data : 0, 8);
    w.little (wide ? frames : 0, 8);
    w.little (0, 4); // no table of other chunks' sizes
    w.bytes ("fmt ");
    w.little (18, 4);
    w.little (3, 2); // WAVE_FORMAT_IEEE_FLOAT
    w.little (2, 2);
    w.little (static_cast<std::uint32_t> (sampleRate), 4);
    w.little (static_cast<std::uint32_t> (kFrameBytes * static_cast<std::uint32_t> (sampleRate)), 4);
    w.little (kFrameBytes, 2);
    w.little (32, 2);
    w.little (0, 2);  // no extension
    w.bytes ("fact"); // the frame count, which every format but integer PCM carries
    w.little (4, 4);
    w.little (wide ? 0xffffffffull : frames, 4);
    w.bytes ("data");
    w.little (wide ? 0xffffffffull : data, 4);
    return header;
}

void appendFrames (const juce::AudioBuffer<float>& buffer, int length, std::vector<std::uint8_t>& bytes)
{
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    const auto start = bytes.size();
    bytes.resize (start + static_cast<size_t> (length) * 8);
    // Taken after the resize, which may move the storage.
    Writer w { bytes.data() + start };
    for (int i = 0; i < length; ++i)
        for (const float sample : { left[i], right[i] })
        {
            std::uint32_t bits;
            std::memcpy (&bits, &sample, 4);
            w.little (bits, 4);
        }
}
