// Frames shared by the DST tests: realistic signals, headers that use every part of the frame
// syntax, and the encoder's input and output forms.
#pragma once

#include <cstdint>
#include <vector>

#include "dst/dst_encoder.h"
#include "tests/support/dst_test_encoder.h"
#include "tests/support/sdm_test_signal.h"

namespace dst_test {

inline Planar signal(int channels, int frame_length) {
    return testsupport::sdm_chord(channels, static_cast<std::size_t>(frame_length));
}

inline std::vector<int> first_coefs(const std::vector<int>& coefs, std::size_t order) {
    return {coefs.begin(), coefs.begin() + static_cast<std::ptrdiff_t>(order)};
}

// Three channels with their own filter segmentations and maps, a separate probability-table
// segmentation of eight segments shared by all channels with its own map, coded and plain
// coefficients and tables, a one-entry table, and Half_Probability on two channels.
inline FrameSpec rich_spec(const Planar& samples) {
    const FrameSpec designed = design_spec(samples, 128, false);
    FrameSpec spec;
    spec.channels = 3;
    spec.frame_length = static_cast<int>(samples[0].size());  // 1000
    spec.same_segmentation = false;
    spec.filter_seg = {false, 50, {{4}, {}, {3, 6}}};  // 200+800 | 1000 | 150+300+550
    spec.table_seg = {true, 4, {{25, 50, 100, 3, 1, 60, 7}}};  // 100 200 400 12 4 240 28 +16
    spec.same_mapping = false;
    spec.filter_map = {false, {{0, 1}, {0}, {2, 1, 2}}};
    spec.table_map = {true, {{0, 1, 0, 2, 1, 3, 3, 0}}};
    spec.half_probability = {true, false, true};
    spec.filters = {
        {first_coefs(designed.filters[0].coefs, 40), true, 2, 3},
        {designed.filters[1].coefs, false, 0, 0},
        {first_coefs(designed.filters[2].coefs, 9), true, 1, 2},
    };
    spec.tables = {
        {designed.tables[0].entries, true, 0, 2},
        {{128}, false, 0, 0},
        {first_coefs(designed.tables[1].entries, 20), false, 0, 0},
        {designed.tables[2].entries, true, 2, 4},
    };
    return spec;
}

// Frame `index` of planar channels of whole frames, the channels one after another (the
// encoder's input).
inline Bytes channel_major(const Planar& whole, int index) {
    Bytes frame;
    for (const Bytes& ch : whole)
        frame.insert(frame.end(), ch.begin() + index * 4704, ch.begin() + (index + 1) * 4704);
    return frame;
}

// The planar channels of a channel-major frame.
inline Planar planar(const Bytes& frame, int channels) {
    Planar out;
    for (int c = 0; c < channels; ++c) out.emplace_back(frame.begin() + c * 4704, frame.begin() + (c + 1) * 4704);
    return out;
}

struct Encoded {
    int status = 0;  // the length, or a negative status
    int dst_flag = -1;
    Bytes bytes;     // the frame, `status` bytes long
};

inline Encoded take(int status, int flag, Bytes buffer) {
    if (status > 0) buffer.resize(static_cast<std::size_t>(status));
    return Encoded{status, flag, std::move(buffer)};
}

inline Encoded encode_in_mode(const Bytes& frame, int channels, int mode) {
    Bytes out(4704 * static_cast<std::size_t>(channels) + 1);
    int flag = -1;
    const int n = dst_encode_frame_mode(frame.data(), channels, mode, out.data(), out.size(), &flag);
    return take(n, flag, std::move(out));
}

inline Encoded encode_one(const Bytes& frame, int channels, const EncParams& params) {
    Bytes out(4704 * static_cast<std::size_t>(channels) + 1);
    int flag = -1;
    const int n = dst_encode_frame(frame.data(), channels, &params, out.data(), out.size(), &flag);
    return take(n, flag, std::move(out));
}

inline Encoded encode_best(const Bytes& frame, int channels, const std::vector<EncParams>& list) {
    Bytes out(4704 * static_cast<std::size_t>(channels) + 1);
    int flag = -1;
    const int n = dst_encode_frame_best(frame.data(), channels, list.data(), static_cast<int>(list.size()), out.data(),
                                        out.size(), &flag);
    return take(n, flag, std::move(out));
}

inline constexpr int kModes[] = {DST_MODE_MAX, DST_MODE_HIGH, DST_MODE_FAST, DST_MODE_TURBO};
inline const char* mode_name(int mode) {
    static const char* const names[] = {"max", "high", "fast", "turbo"};
    return names[mode];
}

}  // namespace dst_test
