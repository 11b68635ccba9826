/*
 * Produces deterministic one-bit test channels. Each content kind picks a ChannelSignal per
 * channel, and the file-local render helper feeds it to a SigmaDeltaChannel to get the requested
 * number of bytes. Noise is the exception: it comes from a xorshift generator and never goes
 * through the modulator. The channel index shapes every signal, so outputs differ per channel but
 * repeat exactly across runs.
 */
#include "tests/support/sdm_test_signal.h"

#include <cmath>
#include <numbers>

#include "tools/image_builder/sdm.h"

namespace testsupport {

namespace {

std::vector<std::uint8_t> render(const image_builder::ChannelSignal& signal, std::size_t bytes) {
    image_builder::SigmaDeltaChannel modulator(signal);
    std::vector<std::uint8_t> channel;
    modulator.render(bytes, channel);
    return channel;
}

}  // namespace

image_builder::ChannelSignal music_signal(int channel) {
    // Every channel is detuned by 7% per index. Channel 2 gives shift 1.14, so the 55 Hz bass
    // becomes 62.7 Hz.
    const double shift = 1.0 + 0.07 * channel;
    image_builder::ChannelSignal s;
    s.tones = {{55.0 * shift, 0.12, 0.1 * channel}, {220.0 * shift, 0.08, 0.3}, {277.2 * shift, 0.06, 0.7},
               {329.6 * shift, 0.06, 1.1},         {1760.0 * shift, 0.03, 0.2}, {4186.0 * shift, 0.015, 0.9}};
    s.noise_amplitude = 0.02;
    // Seeds start at 7 and rise by one per channel, so each channel's noise is distinct.
    s.noise_seed = static_cast<std::uint64_t>(channel) + 7;
    return s;
}

namespace {

std::vector<std::uint8_t> random_bits(int channel, std::size_t bytes) {
    // Seeding with channel + 1 keeps channel 0 from starting at zero, a state xorshift never
    // leaves.
    std::uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(channel + 1);
    std::vector<std::uint8_t> out(bytes);
    for (std::uint8_t& b : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Each byte is bits 24 to 31 of the state after one xorshift step.
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> sdm_chord(int channels, std::size_t bytes_per_channel) {
    std::vector<std::vector<std::uint8_t>> result;
    for (int c = 0; c < channels; ++c) {
        // A major triad, a little higher for every channel.
        const double root = 220.0 * std::pow(2.0, c / 12.0);
        image_builder::ChannelSignal signal;
        for (double ratio : {1.0, 1.259921, 1.498307}) signal.tones.push_back(image_builder::Tone{root * ratio, 0.15, 0.0});
        result.push_back(render(signal, bytes_per_channel));
    }
    return result;
}

std::vector<std::vector<std::uint8_t>> sdm_signal(SdmContent content, int channels, std::size_t bytes_per_channel) {
    std::vector<std::vector<std::uint8_t>> result;
    for (int c = 0; c < channels; ++c) {
        image_builder::ChannelSignal signal;
        switch (content) {
            case SdmContent::Music: signal = music_signal(c); break;
            // Silence leaves the default, toneless signal, so the output is whatever the modulator
            // emits for zero input.
            case SdmContent::Silence: break;
            // Noise bypasses the modulator, and continue also skips the render call below.
            case SdmContent::Noise: result.push_back(random_bits(c, bytes_per_channel)); continue;
            case SdmContent::Sine: signal.tones = {{1000.0, 0.4, 0.3 * c}}; break;
            // Levels alternate in sign and creep by 0.01: channel 0 gives 0.4, channel 1 gives
            // -0.34, channel 2 gives 0.42.
            case SdmContent::Dc:
                // A tone of 0 Hz at phase pi/2 is a constant.
                signal.tones = {{0.0, (c % 2 ? -0.35 : 0.4) + 0.01 * c, std::numbers::pi / 2}};
                break;
        }
        result.push_back(render(signal, bytes_per_channel));
    }
    return result;
}

const char* sdm_content_name(SdmContent content) {
    switch (content) {
        case SdmContent::Music: return "music";
        case SdmContent::Silence: return "silence";
        case SdmContent::Noise: return "noise";
        case SdmContent::Sine: return "sine";
        case SdmContent::Dc: return "dc";
    }
    // Reached only for a value outside the five enumerators.
    return "?";
}

}  // namespace testsupport
