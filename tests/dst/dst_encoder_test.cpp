// The encoder's plain interface: every mode on every kind of content and channel count decodes
// back exactly (judged by the decoder), the candidate search's edge cases, and the status of
// every bad argument.
#include "dst/dst_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "dst/dst_frame.h"
#include "tests/dst/dst_test_frames.h"

using namespace dst_test;
using testsupport::SdmContent;

namespace {

// Decodes an encoded frame with the decoder's full interface (plain frames included).
Planar decoded(const Encoded& e, int channels) {
    // The frame length given to the decoder is 4704 bytes per channel, the length every helper
    // here cuts frames to. A refusal is a non-fatal failure, so `out` is still returned and the
    // caller's comparison fails as well.
    dst::PlanarChannels out;
    const auto r = dst::decode_frame(e.bytes, static_cast<std::uint32_t>(channels), 4704, out);
    if (!r.ok()) ADD_FAILURE() << "the decoder refuses the frame: " << r.error().display();
    return out;
}

// Reads one profiling counter with the reset argument false, so the counts go on accumulating; the
// reset test below passes true and then sees zero.
std::uint64_t counter(int which) {
    std::uint64_t all[DST_PROF_COUNTERS];
    dst_enc_prof_snapshot(all, false);
    return all[which];
}

// Frame 0 of a music signal one frame long, the channels one after another: 4704 bytes each, so
// 9408 bytes for stereo.
Bytes music_frame(int channels) { return channel_major(testsupport::sdm_signal(SdmContent::Music, channels, 4704), 0); }

}  // namespace

// Three channel counts, five contents and the four entries of kModes give 60 encodes, each judged
// by decoding it back.
TEST(DstEncoder, EveryModeReproducesEveryContent) {
    const SdmContent contents[] = {SdmContent::Music, SdmContent::Silence, SdmContent::Noise, SdmContent::Sine,
                                   SdmContent::Dc};
    for (int channels : {2, 5, 6}) {
        for (SdmContent content : contents) {
            // The second frame: the modulator has settled.
            const Planar whole = testsupport::sdm_signal(content, channels, 2 * 4704);
            // Index 1 takes bytes 4704 to 9407 of each channel, skipping the first frame.
            const Bytes frame = channel_major(whole, 1);
            for (int mode : kModes) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + testsupport::sdm_content_name(content) + ", " +
                             mode_name(mode));
                const Encoded e = encode_in_mode(frame, channels, mode);
                // Fatal, because a negative status leaves no frame to decode.
                ASSERT_GT(e.status, 0);
                EXPECT_TRUE(decoded(e, channels) == planar(frame, channels));
                if (content == SdmContent::Noise) {
                    EXPECT_EQ(e.dst_flag, 0) << "full-scale noise is stored plain";
                    // A plain frame is the raw channel bytes plus one byte, for example 4704 * 2 +
                    // 1 = 9409 for stereo.
                    EXPECT_EQ(e.bytes.size(), 4704u * channels + 1);
                } else {
                    EXPECT_EQ(e.dst_flag, 1);
                    // For stereo the limit is 4704 * 2 * 3 / 4 = 7056 bytes.
                    EXPECT_LT(e.bytes.size(), 4704u * channels * 3 / 4) << "compresses";
                }
            }
        }
    }
}

// A search over a one-entry list must produce exactly the bytes that a single encode with that
// design gives, across stereo and multichannel designs.
TEST(DstEncoder, OneEntryListGivesTheSingleDesign) {
    struct Case {
        int channels;
        EncParams params;
    };
    EncParams per_channel_words = PROD_CANDIDATES_STEREO[0];
    // Changed from the first stereo production candidate so that per-channel grouping with window
    // 5 is covered.
    per_channel_words.window = 5;
    per_channel_words.grouping = DST_GROUP_PER_CHANNEL;
    EncParams paired_tukey = PROD_CANDIDATES_MCH[19];  // window 6, paired
    const Case cases[] = {{2, CAND_TURBO_STEREO[0]}, {2, per_channel_words}, {6, paired_tukey}, {5, CAND_HIGH_MCH[11]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, window " + std::to_string(c.params.window));
        const Bytes frame = music_frame(c.channels);
        const Encoded single = encode_one(frame, c.channels, c.params);
        const Encoded searched = encode_best(frame, c.channels, {c.params});
        ASSERT_GT(single.status, 0);
        EXPECT_EQ(searched.dst_flag, single.dst_flag);
        EXPECT_TRUE(searched.bytes == single.bytes);
    }
}

TEST(DstEncoder, DuplicateDesignsAreEvaluatedOnce) {
    const Bytes frame = music_frame(2);
    const EncParams a = CAND_TURBO_STEREO[0];
    EncParams tiny_noise = a;
    tiny_noise.noise = 1e-12f;  // too small to change any integer coefficient
    std::uint64_t before[DST_PROF_COUNTERS], after[DST_PROF_COUNTERS];
    dst_enc_prof_snapshot(before, false);
    // All three entries lead to the same integer coefficients. One design and one frame in the
    // counters show that the search builds that design only once.
    const Encoded searched = encode_best(frame, 2, {a, tiny_noise, a});
    dst_enc_prof_snapshot(after, false);
    EXPECT_EQ(after[DST_PROF_DESIGNS] - before[DST_PROF_DESIGNS], 1u);
    EXPECT_EQ(after[DST_PROF_FRAMES] - before[DST_PROF_FRAMES], 1u);
    // Deduplication must not change the output: it equals the single encode of `a`.
    EXPECT_TRUE(searched.bytes == encode_one(frame, 2, a).bytes);
}

TEST(DstEncoder, ProfilingCountersAccumulateAndReset) {
    const Bytes frame = music_frame(2);
    const EncParams a = CAND_TURBO_STEREO[0];
    std::uint64_t discard[DST_PROF_COUNTERS];
    // Resetting first clears whatever earlier tests in this process accumulated.
    dst_enc_prof_snapshot(discard, true);
    ASSERT_GT(encode_one(frame, 2, a).status, 0);
    ASSERT_GT(encode_best(frame, 2, {a, a}).status, 0);
    std::uint64_t now[DST_PROF_COUNTERS];
    dst_enc_prof_snapshot(now, true);
    // Each call counts one frame. The two identical candidates count as one design, so there are 2
    // designs in all.
    EXPECT_EQ(now[DST_PROF_FRAMES], 2u);
    EXPECT_EQ(now[DST_PROF_DESIGNS], 2u);
    // Each phase's cycle counter must have advanced during these two encodes.
    for (int c : {DST_PROF_AUTOCORR_CYCLES, DST_PROF_DESIGN_CYCLES, DST_PROF_RESIDUAL_CYCLES, DST_PROF_TABLE_CYCLES,
                  DST_PROF_HEADER_CYCLES, DST_PROF_ENCODE_CYCLES})
        EXPECT_GT(now[c], 0u) << "counter " << c;
    // The snapshot just above reset the counters, so a new read shows zero frames.
    EXPECT_EQ(counter(DST_PROF_FRAMES), 0u) << "reset";
}

TEST(DstEncoder, PairedOnStereoIsShared) {
    const Bytes frame = music_frame(2);
    EncParams paired = CAND_TURBO_STEREO[0];
    // On two channels, paired grouping must yield the same bytes as the unchanged candidate.
    paired.grouping = DST_GROUP_PAIRED;
    EXPECT_TRUE(encode_one(frame, 2, paired).bytes == encode_one(frame, 2, CAND_TURBO_STEREO[0]).bytes);
}

TEST(DstEncoder, EveryWindowTypeEncodesExactly) {
    // Window types 0, 2, 3, 4 and 7 are no candidate list's, so only a single design reaches them.
    const Bytes frame = music_frame(2);
    // Windows 0 to 7; window 8 is rejected in the bad-argument test.
    for (int window = 0; window < 8; ++window) {
        SCOPED_TRACE("window " + std::to_string(window));
        EncParams p = CAND_TURBO_STEREO[0];
        p.window = static_cast<std::uint8_t>(window);
        const Encoded e = encode_one(frame, 2, p);
        ASSERT_GT(e.status, 0);
        EXPECT_EQ(e.dst_flag, 1);
        EXPECT_TRUE(decoded(e, 2) == planar(frame, 2));
    }
}

TEST(DstEncoder, ThreadsEncodeIndependently) {
    // Each thread has its own work area: two threads at once give what one gives alone.
    const Planar whole = testsupport::sdm_signal(SdmContent::Music, 6, 2 * 4704);
    const Bytes frames[2] = {channel_major(whole, 0), channel_major(whole, 1)};
    // The reference results are encoded one after another on this thread before the second thread
    // exists.
    const Encoded alone[2] = {encode_in_mode(frames[0], 6, DST_MODE_FAST), encode_in_mode(frames[1], 6, DST_MODE_FAST)};
    Encoded together[2];
    // The second frame is encoded on another thread while this one encodes the first, so the two
    // encodes can overlap.
    std::thread other([&] { together[1] = encode_in_mode(frames[1], 6, DST_MODE_FAST); });
    together[0] = encode_in_mode(frames[0], 6, DST_MODE_FAST);
    other.join();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(together[i].bytes == alone[i].bytes) << "frame " << i;
}

TEST(DstEncoder, BadArgumentsGiveTheirStatus) {
    const Bytes frame = music_frame(6);
    // Room for a plain six-channel frame, 4704 * 6 + 1 = 28225 bytes, more than any stereo call
    // below needs.
    Bytes out(4704 * 6 + 1);
    int flag = 0;
    const EncParams good = CAND_TURBO_STEREO[0];
    // Copies the good design and applies one change, so each case differs from a valid design in a
    // single field.
    const auto with = [&](auto change) {
        EncParams p = good;
        change(p);
        return p;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct ParamCase {
        const char* name;
        EncParams params;
        int status;
    };
    // The boundaries: order 0 and 129 fail while 1 passes; noise 0.002 fails while 0.001 passes.
    // Noise -0.0 must fail although it compares equal to zero.
    const ParamCase param_cases[] = {
        {"order 0", with([](EncParams& p) { p.order = 0; }), DST_ENC_BAD_PARAMS},
        {"order 129", with([](EncParams& p) { p.order = 129; }), DST_ENC_BAD_PARAMS},
        {"threshold 0", with([](EncParams& p) { p.threshold = 0; }), DST_ENC_BAD_PARAMS},
        {"threshold negative", with([](EncParams& p) { p.threshold = -0.5f; }), DST_ENC_BAD_PARAMS},
        {"threshold infinite", with([&](EncParams& p) { p.threshold = inf; }), DST_ENC_BAD_PARAMS},
        {"threshold NaN", with([&](EncParams& p) { p.threshold = nan; }), DST_ENC_BAD_PARAMS},
        {"noise -0", with([](EncParams& p) { p.noise = -0.0f; }), DST_ENC_BAD_PARAMS},
        {"noise negative", with([](EncParams& p) { p.noise = -1e-6f; }), DST_ENC_BAD_PARAMS},
        {"noise 0.002", with([](EncParams& p) { p.noise = 0.002f; }), DST_ENC_BAD_PARAMS},
        {"noise NaN", with([&](EncParams& p) { p.noise = nan; }), DST_ENC_BAD_PARAMS},
        {"noise infinite", with([&](EncParams& p) { p.noise = inf; }), DST_ENC_BAD_PARAMS},
        {"window 8", with([](EncParams& p) { p.window = 8; }), DST_ENC_BAD_PARAMS},
        {"smooth 2", with([](EncParams& p) { p.smooth = 2; }), DST_ENC_BAD_PARAMS},
        {"guard 2", with([](EncParams& p) { p.guard = 2; }), DST_ENC_BAD_PARAMS},
        {"coded_tables 2", with([](EncParams& p) { p.coded_tables = 2; }), DST_ENC_BAD_PARAMS},
        {"trim_tables 2", with([](EncParams& p) { p.trim_tables = 2; }), DST_ENC_BAD_PARAMS},
        {"grouping 3", with([](EncParams& p) { p.grouping = 3; }), DST_ENC_BAD_PARAMS},
        {"noise 0.001 is accepted", with([](EncParams& p) { p.noise = 0.001f; }), 1},
        {"order 1 is accepted", with([](EncParams& p) { p.order = 1; }), 1},
    };
    for (const ParamCase& c : param_cases) {
        SCOPED_TRACE(c.name);
        // Two channels are requested from the six-channel frame, whose first 9408 bytes form a
        // whole stereo frame.
        const int single = dst_encode_frame(frame.data(), 2, &c.params, out.data(), out.size(), &flag);
        const int searched = dst_encode_frame_best(frame.data(), 2, &c.params, 1, out.data(), out.size(), &flag);
        // Accepted cases check only for a positive length, not a particular size.
        if (c.status > 0) {
            EXPECT_GT(single, 0);
            EXPECT_GT(searched, 0);
        } else {
            EXPECT_EQ(single, c.status);
            EXPECT_EQ(searched, c.status);
        }
    }

    // Missing arrays, channel counts and buffer sizes, for both entry points alike; the missing
    // arrays are found before the channel count.
    for (bool search : {false, true}) {
        SCOPED_TRACE(search ? "dst_encode_frame_best" : "dst_encode_frame");
        const auto call = [&](const std::uint8_t* f, int channels, const EncParams* p, std::uint8_t* o,
                              std::size_t n, int* fl) {
            // The search is given a list of one, so both entry points see the same design.
            return search ? dst_encode_frame_best(f, channels, p, 1, o, n, fl) : dst_encode_frame(f, channels, p, o, n, fl);
        };
        const std::uint8_t* f = frame.data();
        std::uint8_t* o = out.data();
        EXPECT_EQ(call(nullptr, 2, &good, o, out.size(), &flag), DST_ENC_BAD_PARAMS);
        EXPECT_EQ(call(f, 2, nullptr, o, out.size(), &flag), DST_ENC_BAD_PARAMS);
        EXPECT_EQ(call(f, 2, &good, nullptr, out.size(), &flag), DST_ENC_BAD_PARAMS);
        EXPECT_EQ(call(f, 2, &good, o, out.size(), nullptr), DST_ENC_BAD_PARAMS);
        EXPECT_EQ(call(f, 3, nullptr, o, out.size(), &flag), DST_ENC_BAD_PARAMS);
        // Only 2, 5 and 6 channels succeed in these tests. Each of these other counts gives the
        // channel status.
        for (int channels : {0, 1, 3, 4, 7})
            EXPECT_EQ(call(f, channels, &good, o, out.size(), &flag), DST_ENC_BAD_CHANNELS) << channels;
        // 9408 bytes is one short of the plain stereo size of 9409.
        EXPECT_EQ(call(f, 2, &good, o, 4704 * 2, &flag), DST_ENC_BUFFER_TOO_SMALL);
        EXPECT_EQ(call(f, 5, &good, o, 4704 * 5, &flag), DST_ENC_BUFFER_TOO_SMALL);
        EXPECT_GT(call(f, 5, &good, o, 4704 * 5 + 1, &flag), 0) << "exactly the plain size";
    }

    // The search's own rules: the count, the windows, one table mode for all, and the order of
    // the checks (channels, then the count, then the buffer, then the candidates).
    const auto search = [&](const std::vector<EncParams>& list, std::size_t out_len, int channels = 2,
                            int count = -1) {
        // A count below zero means the list's own size. An explicit count lets a test pass zero
        // with a non-empty list.
        return dst_encode_frame_best(frame.data(), channels, list.data(),
                                     count < 0 ? static_cast<int>(list.size()) : count, out.data(), out_len, &flag);
    };
    const EncParams window0 = with([](EncParams& p) { p.window = 0; });
    const EncParams window2 = with([](EncParams& p) { p.window = 2; });
    const EncParams untrimmed = with([](EncParams& p) { p.trim_tables = 0; });
    const EncParams uncoded = with([](EncParams& p) { p.coded_tables = 0; });
    // A count of zero is refused.
    EXPECT_EQ(search({good}, out.size(), 2, 0), DST_ENC_BAD_PARAMS);
    // 65 candidates are refused and 64 accepted, so 64 is the largest list.
    EXPECT_EQ(search(std::vector<EncParams>(65, good), out.size()), DST_ENC_BAD_PARAMS);
    EXPECT_GT(search(std::vector<EncParams>(64, good), out.size()), 0);
    // Windows 0 and 2 belong to no candidate list. The search refuses them whether alone or mixed
    // with a valid design.
    EXPECT_EQ(search({good, window0}, out.size()), DST_ENC_BAD_PARAMS);
    EXPECT_EQ(search({window2}, out.size()), DST_ENC_BAD_PARAMS);
    // Candidates must agree on the trim and coded-table switches. A list where both have coded
    // tables off passes.
    EXPECT_EQ(search({good, untrimmed}, out.size()), DST_ENC_BAD_PARAMS);
    EXPECT_EQ(search({good, uncoded}, out.size()), DST_ENC_BAD_PARAMS);
    EXPECT_GT(search({uncoded, uncoded}, out.size()), 0) << "the same switches throughout";
    // Four channels with a count of zero give the channel status, so channels are checked before
    // the count.
    EXPECT_EQ(search({good}, out.size(), 4, 0), DST_ENC_BAD_CHANNELS);
    // A count of zero with a 100-byte buffer gives bad params, so the count is checked before the
    // buffer.
    EXPECT_EQ(search({good}, 100, 2, 0), DST_ENC_BAD_PARAMS);
    // The refused window with a 100-byte buffer gives the buffer status, so the buffer is checked
    // before the candidates.
    EXPECT_EQ(search({window2}, 100), DST_ENC_BUFFER_TOO_SMALL);
    // mode_name indexes four names, so the modes run from 0 to 3, and 4 is one past the last.
    EXPECT_EQ(dst_encode_frame_mode(frame.data(), 2, 4, out.data(), out.size(), &flag), DST_ENC_BAD_PARAMS);
}
