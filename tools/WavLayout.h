#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

// The header of a 32-bit float stereo WAV of `frames` sample frames: RIFF with a JUNK chunk, the
// 18-byte `fmt ` chunk of IEEE float data (no extension) and a `fact` chunk with the frame count;
// or, once the samples pass 4 GiB, RF64 with its ds64 chunk in the JUNK chunk's place and the same
// two chunks after it. Both are one size, so the header can be written again over itself once the
// length is known, and a stream, which cannot go back, gets it right first.
constexpr size_t kWavHeaderBytes = 94;
std::array<std::uint8_t, kWavHeaderBytes> wavHeader (int sampleRate, std::uint64_t frames);

// Appends the first `length` frames of the two channels, interleaved, as little-endian floats.
void appendFrames (const juce::AudioBuffer<float>& buffer, int length, std::vector<std::uint8_t>& bytes);
