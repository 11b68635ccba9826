// Random frames and random encoder settings: valid settings must give a frame that decodes back
// to the input exactly (a DST frame no longer than the plain one, or the plain frame itself);
// settings with one field out of range must give that field's status, never a crash.
//
// Input: byte 0 chooses the channel count and what is done (one design, a search of up to three
// candidates, the fast or turbo mode, or a broken argument); byte 1 the frame's content; the next 24 bytes the settings; the rest fills
// the frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "dst/dst_encoder.h"
#include "dst/dst_frame.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/image_builder/sdm.h"

namespace {

constexpr int kFrameBytes = 4704;
constexpr std::size_t kSettingsBytes = 24;

// Reads the input from the front; past its end every read is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    float unit() { return static_cast<float>(u32() >> 8) / 16777216.0f; }  // [0, 1)
    std::span<const std::uint8_t> rest() const {
        return at_ < size_ ? std::span(data_ + at_, size_ - at_) : std::span<const std::uint8_t>();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Valid settings; `search` keeps to the search's windows and the table switches of `first`.
EncParams valid_params(Input& in, bool search, const EncParams* first) {
    EncParams p{};
    const std::uint8_t kind = in.byte();
    // Mostly the thresholds that matter, sometimes extremes (one so large that no tap is taken).
    p.threshold = kind % 8 == 0 ? 1e30f : kind % 8 == 1 ? 1e-38f : 1e-5f + in.unit() * 0.05f;
    p.order = static_cast<std::uint8_t>(1 + in.byte() % 128);
    static constexpr std::uint8_t kSearchWindows[3] = {1, 5, 6};
    p.window = search ? kSearchWindows[in.byte() % 3] : static_cast<std::uint8_t>(in.byte() % 8);
    const std::uint8_t switches = in.byte();
    p.smooth = switches & 1;
    p.guard = (switches >> 1) & 1;
    p.coded_tables = first ? first->coded_tables : (switches >> 2) & 1;
    p.trim_tables = first ? first->trim_tables : (switches >> 3) & 1;
    p.grouping = static_cast<std::uint8_t>(in.byte() % 3);
    const std::uint8_t noise = in.byte();
    p.noise = noise < 128 ? 0.0f : noise == 255 ? 0.001f : in.unit() * 0.001f;
    return p;
}

// Breaks one field of valid settings; returns false when the choice broke nothing.
bool break_one(EncParams& p, std::uint8_t choice, std::uint8_t value) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    switch (choice % 12) {
        case 0: p.order = value % 2 ? 0 : static_cast<std::uint8_t>(129 + value % 127); return true;
        case 1: p.threshold = value % 4 == 0 ? 0.0f : value % 4 == 1 ? -1.0f : value % 4 == 2 ? nan : inf; return true;
        case 2: p.noise = value % 4 == 0 ? -0.0f : value % 4 == 1 ? -1e-6f : value % 4 == 2 ? nan : 0.0011f; return true;
        case 3: p.noise = value % 2 ? inf : 0.002f; return true;
        case 4: p.window = static_cast<std::uint8_t>(8 + value % 248); return true;
        case 5: p.smooth = static_cast<std::uint8_t>(2 + value % 254); return true;
        case 6: p.guard = static_cast<std::uint8_t>(2 + value % 254); return true;
        case 7: p.coded_tables = static_cast<std::uint8_t>(2 + value % 254); return true;
        case 8: p.trim_tables = static_cast<std::uint8_t>(2 + value % 254); return true;
        case 9: p.grouping = static_cast<std::uint8_t>(3 + value % 253); return true;
        default: return false;
    }
}

// The frame, channel-major: the input's bytes repeated (short inputs give repeating patterns
// that compress), a modulated tone, or the tiled bytes with sparse bit errors.
std::vector<std::uint8_t> make_frame(int channels, std::uint8_t content, std::span<const std::uint8_t> rest) {
    const std::size_t size = static_cast<std::size_t>(channels) * kFrameBytes;
    std::vector<std::uint8_t> frame(size, 0x69);
    if (content % 3 == 1) {
        frame.clear();
        for (int c = 0; c < channels; ++c) {
            image_builder::ChannelSignal signal;
            const std::uint8_t a = rest.size() > 0 ? rest[0] : 0, b = rest.size() > 1 ? rest[1] : 0;
            signal.tones = {{20.0 + 90.0 * a * (c + 1), 0.45 * b / 255.0, 0.0}};
            signal.noise_amplitude = (content >> 4) / 64.0;
            image_builder::SigmaDeltaChannel modulator(signal);
            modulator.render(kFrameBytes, frame);
        }
        return frame;
    }
    if (!rest.empty())
        for (std::size_t i = 0; i < size; ++i) frame[i] = rest[i % rest.size()];
    if (content % 3 == 2)
        for (std::size_t i = content; i < size; i += 97u + content) frame[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    return frame;
}

void check_round_trip(int status, int flag, const std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& frame,
                      int channels) {
    const std::size_t plain = frame.size() + 1;
    fuzz::check(status > 0 && static_cast<std::size_t>(status) <= plain);
    fuzz::check(flag == 1 || (flag == 0 && static_cast<std::size_t>(status) == plain));
    fuzz::check(((out[0] & 0x80) != 0) == (flag == 1));
    dst::PlanarChannels decoded;
    const auto r = dst::decode_frame(std::span(out.data(), static_cast<std::size_t>(status)),
                                     static_cast<std::uint32_t>(channels), kFrameBytes, decoded);
    fuzz::check(r.ok());
    for (int c = 0; c < channels; ++c)
        fuzz::check(std::memcmp(decoded[c].data(), frame.data() + static_cast<std::size_t>(c) * kFrameBytes,
                                kFrameBytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Input in(data, size);
    const std::uint8_t what = in.byte();
    const std::uint8_t content = in.byte();
    static constexpr int kChannels[3] = {2, 5, 6};
    const int channels = kChannels[what % 3];
    const int action = (what / 3) % 8;  // 0-2 one design, 3-4 a search, 5 a mode, 6-7 broken
    std::uint8_t settings[kSettingsBytes] = {};
    for (std::uint8_t& s : settings) s = in.byte();
    const std::vector<std::uint8_t> frame = make_frame(channels, content, in.rest());
    Input set(settings, sizeof settings);

    std::vector<std::uint8_t> out(frame.size() + 1);
    int flag = -1;
    if (action <= 2) {
        const EncParams p = valid_params(set, false, nullptr);
        const int rc = dst_encode_frame(frame.data(), channels, &p, out.data(), out.size(), &flag);
        check_round_trip(rc, flag, out, frame, channels);
    } else if (action <= 4) {
        EncParams list[3];
        const int count = 1 + settings[kSettingsBytes - 1] % 3;
        for (int i = 0; i < count; ++i) list[i] = valid_params(set, true, i > 0 ? &list[0] : nullptr);
        const int rc = dst_encode_frame_best(frame.data(), channels, list, count, out.data(), out.size(), &flag);
        check_round_trip(rc, flag, out, frame, channels);
    } else if (action == 5) {
        // The long lists are the tests' (under the sanitizers one such frame takes a second).
        const int mode = settings[0] % 2 ? DST_MODE_FAST : DST_MODE_TURBO;
        const int rc = dst_encode_frame_mode(frame.data(), channels, mode, out.data(), out.size(), &flag);
        check_round_trip(rc, flag, out, frame, channels);
    } else {
        // One argument broken at a time, each with its own status.
        const bool search = action == 7;
        EncParams p = valid_params(set, search, nullptr);
        const std::uint8_t choice = set.byte(), value = set.byte();
        const auto run = [&](int ch, const EncParams* params, int count, std::size_t out_len) {
            return search ? dst_encode_frame_best(frame.data(), ch, params, count, out.data(), out_len, &flag)
                          : dst_encode_frame(frame.data(), ch, params, out.data(), out_len, &flag);
        };
        if (break_one(p, choice, value)) {
            fuzz::check(run(channels, &p, 1, out.size()) == DST_ENC_BAD_PARAMS);
        } else if (choice % 12 == 10) {
            static constexpr int kBadChannels[5] = {0, 1, 3, 4, 7};
            fuzz::check(run(kBadChannels[value % 5], &p, 1, out.size()) == DST_ENC_BAD_CHANNELS);
        } else {
            fuzz::check(run(channels, &p, 1, value % out.size()) == DST_ENC_BUFFER_TOO_SMALL);
        }
        if (search) {
            EncParams pair[2] = {valid_params(set, true, nullptr), {}};
            pair[1] = pair[0];
            static constexpr std::uint8_t kNotSearched[5] = {0, 2, 3, 4, 7};
            pair[1].window = kNotSearched[value % 5];
            fuzz::check(run(channels, pair, 2, out.size()) == DST_ENC_BAD_PARAMS);
            pair[1] = pair[0];
            pair[1].trim_tables ^= 1;
            fuzz::check(run(channels, pair, 2, out.size()) == DST_ENC_BAD_PARAMS);
            fuzz::check(run(channels, pair, value % 2 ? 0 : 65, out.size()) == DST_ENC_BAD_PARAMS);
        }
    }
    return 0;
}
