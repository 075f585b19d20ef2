#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

// The 104-byte header of a 32-bit float stereo WAV of `frames` sample frames, laid out as the
// framework's own writer lays it out: RIFF with a JUNK chunk, or RF64 with a ds64 chunk once the
// samples pass 4 GiB. Both are one size, so the header can be written again over itself once the
// length is known, and a stream, which cannot go back, gets it right first.
std::array<std::uint8_t, 104> wavHeader (double sampleRate, std::uint64_t frames);

// Appends the first `length` frames of the two channels, interleaved, as little-endian floats.
void appendFrames (const juce::AudioBuffer<float>& buffer, int length, std::vector<std::uint8_t>& bytes);
