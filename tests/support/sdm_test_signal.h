// Deterministic one-bit DSD test signals, mostly through the project's sigma-delta modulator,
// so that test frames have the noise-shaped character of real DSD (and compress like it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/image_builder/sdm.h"

namespace testsupport {

// The signal of channel `channel` of the Music content, for building images that play it.
image_builder::ChannelSignal music_signal(int channel);

// `channels` planar channels of `bytes_per_channel` bytes each at 64 x 44.1 kHz, the earliest
// sample in the most significant bit. Each channel plays a different chord.
std::vector<std::vector<std::uint8_t>> sdm_chord(int channels, std::size_t bytes_per_channel);

enum class SdmContent {
    Music,    // a bass line, a chord, upper partials and a little noise, different per channel
    Silence,  // the modulator's idle output for no input
    Noise,    // full-scale random bits (no modulator): incompressible
    Sine,     // a single 1 kHz tone
    Dc,       // a large constant offset, different per channel: long idle-like runs
};

std::vector<std::vector<std::uint8_t>> sdm_signal(SdmContent content, int channels, std::size_t bytes_per_channel);

// The name of a content kind, for test traces and benchmark labels.
const char* sdm_content_name(SdmContent content);

}  // namespace testsupport
