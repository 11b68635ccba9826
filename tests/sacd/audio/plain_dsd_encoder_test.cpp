// Plain-DSD to DST encoding: single frames in every mode checked by our decoder, the refusals
// and their debug forms, the self-check, chunks on several workers, and a track's frames
// coming out the same whatever the worker count and chunk size.
#include "sacd/audio/plain_dsd_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dst/dst_frame.h"
#include "i18n/i18n.h"
#include "platform/file.h"
#include "sacd/audio/frame_reader.h"
#include "sacd/disc.h"
#include "tests/support/process.h"
#include "tests/support/sdm_test_signal.h"
#include "tools/image_builder/image_builder.h"

using namespace sacd::audio;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Bytes per channel in one frame; the refusal texts below show it as 4704, so a stereo frame
// carries 9408 sample bytes.
constexpr std::size_t kFrame = kFrameBytesPerChannel;

// `count` stereo frames of one kind of content.
std::vector<DsdFrame> frames_of(testsupport::SdmContent content, std::size_t count) {
    // One planar signal of count * kFrame bytes per channel is cut into consecutive frames, so
    // neighbouring frames continue the same signal instead of each restarting it.
    const auto planar = testsupport::sdm_signal(content, 2, count * kFrame);
    std::vector<DsdFrame> frames(count);
    for (std::size_t f = 0; f < count; ++f) {
        frames[f].channel_count = 2;
        // Each channel vector gets bytes [f * kFrame, (f + 1) * kFrame) of its planar channel; for
        // f = 1 that is bytes 4704 to 9407.
        for (const Bytes& channel : planar)
            frames[f].channels.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(f * kFrame),
                                            channel.begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrame));
    }
    return frames;
}

// Our decoder's view of an encoded frame equals the frame.
::testing::AssertionResult decodes_to(const Bytes& encoded, const DsdFrame& frame) {
    dst::PlanarChannels planar;
    // Decoding takes the channel count and per-channel length from the original frame; a decode
    // error is returned with its display text.
    auto decoded = dst::decode_frame(encoded, frame.channel_count, kFrame, planar);
    if (!decoded) return ::testing::AssertionFailure() << decoded.error().display();
    // Whole channel vectors are compared, so a length difference fails as well as a changed byte.
    if (planar != frame.channels) return ::testing::AssertionFailure() << "decoded samples differ";
    return ::testing::AssertionSuccess();
}

constexpr Compression kModes[] = {Compression::Max, Compression::High, Compression::Fast, Compression::Turbo};

}  // namespace

TEST(EncodeFrame, EveryModeDecodesBackAndTheContentDecidesTheCoding) {
    using testsupport::SdmContent;
    struct Case {
        SdmContent content;
        bool dst_coded;
    };
    // Music and silence compress; full-scale noise does not and stays a plain frame.
    for (const Case c : {Case{SdmContent::Music, true}, Case{SdmContent::Silence, true}, Case{SdmContent::Noise, false}}) {
        const DsdFrame frame = frames_of(c.content, 1)[0];
        for (Compression mode : kModes) {
            SCOPED_TRACE(std::string(testsupport::sdm_content_name(c.content)) + " mode " +
                         std::to_string(static_cast<int>(mode)));
            auto encoded = encode_frame_in_mode(frame, mode, 0);
            ASSERT_TRUE(encoded.ok()) << encoded.error().debug();
            // The top bit of the first encoded byte tells the two codings apart: 1 for a DST-coded
            // frame, 0 for a plain one.
            EXPECT_EQ((*encoded)[0] >> 7, c.dst_coded ? 1 : 0);
            // A coded frame must be smaller than the raw 2 * 4704 bytes; a plain one is exactly
            // those bytes plus one leading byte, 9409 in all.
            if (c.dst_coded) EXPECT_LT(encoded->size(), 2 * kFrame);
            else EXPECT_EQ(encoded->size(), 2 * kFrame + 1);
            EXPECT_TRUE(decodes_to(*encoded, frame));
        }
    }
    // Turbo is the single turbo design.
    const DsdFrame music = frames_of(SdmContent::Music, 1)[0];
    // Turbo mode and a direct encode with the first entry of CAND_TURBO_STEREO must give
    // byte-identical output.
    auto turbo = encode_frame_in_mode(music, Compression::Turbo, 0);
    auto direct = encode_frame_checked(music, CAND_TURBO_STEREO[0], 0);
    ASSERT_TRUE(turbo.ok() && direct.ok());
    EXPECT_EQ(*turbo, *direct);
}

TEST(EncodeFrame, MalformedFramesAreRefusedWithTheirDebugForm) {
    const DsdFrame good = frames_of(testsupport::SdmContent::Sine, 1)[0];
    struct Case {
        const char* name;
        void (*damage)(DsdFrame&);
        const char* debug;
    };
    // Each damage changes one field of an otherwise valid Sine frame, so the refusal text names
    // exactly that field.
    const Case cases[] = {
        {"three channels", [](DsdFrame& f) { f.channel_count = 3; }, "BadChannels(3)"},
        {"one vector for two channels", [](DsdFrame& f) { f.channels.pop_back(); },
         "ChannelCountMismatch { need: 2, have: 1 }"},
        {"frame length 4703", [](DsdFrame& f) { f.frame_len = 4703; }, "BadFrameLength { value: 4703 }"},
        {"short second channel", [](DsdFrame& f) { f.channels[1].resize(4700); },
         "ChannelLengthMismatch { channel: 1, need: 4704, have: 4700 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one damage from carrying into the next.
        DsdFrame frame = good;
        c.damage(frame);
        // The fixed-design entry point and the mode search must refuse the same frame with the
        // same debug text.
        auto checked = encode_frame_checked(frame, CAND_TURBO_STEREO[0], 4);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().debug(), c.debug);
        auto searched = encode_frame_in_mode(frame, Compression::Fast, 4);
        ASSERT_FALSE(searched.ok());
        EXPECT_EQ(searched.error().debug(), c.debug);
        // i18n::LANG picks the language of encode_failure_text: false gives English, true Russian;
        // the debug form is the same in both, and it is set back to false so later tests compare
        // English text.
        i18n::LANG = false;
        EXPECT_EQ(encode_failure_text(checked.error(), 4), std::string("encode frame 4: ") + c.debug);
        i18n::LANG = true;
        EXPECT_EQ(encode_failure_text(checked.error(), 4), std::string("кодирование кадра 4: ") + c.debug);
        i18n::LANG = false;
    }
    // An out-of-range design is the encoder's refusal, named as such.
    EncParams bad = CAND_TURBO_STEREO[0];
    // Order 0 passes the frame checks but lies outside what the encoder accepts, so the error is
    // an InternalEncodeError rather than a frame refusal.
    bad.order = 0;
    auto refused = encode_frame_checked(good, bad, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().debug(),
              "InternalEncodeError { reason: \"C encoder refused caller-supplied EncParams (lever out of range)\" }");
}

TEST(VerifyRoundtrip, AnyDifferenceFailsTheSelfCheck) {
    const DsdFrame music = frames_of(testsupport::SdmContent::Music, 1)[0];
    const DsdFrame noise = frames_of(testsupport::SdmContent::Noise, 1)[0];
    // Music gives a DST-coded frame and noise a plain one, so the self-check is run on both
    // codings.
    auto coded = encode_frame_in_mode(music, Compression::Turbo, 0);
    auto plain = encode_frame_in_mode(noise, Compression::Turbo, 0);
    ASSERT_TRUE(coded.ok() && plain.ok());
    // 7 is the frame index a failure must name.
    EXPECT_TRUE(verify_roundtrip(music, *coded, 7).ok());
    EXPECT_TRUE(verify_roundtrip(noise, *plain, 7).ok());

    Bytes flipped = *plain;
    // The plain frame is 9409 bytes with one leading byte, so index 202 lies among the sample
    // bytes; one bit flip there changes a single sample while the frame still decodes.
    flipped[1 + 2 * 100 + 1] ^= 0x10;  // one sample of channel 1
    // Three bytes of a coded frame are too short to decode, so the self-check fails on the decode
    // itself rather than on a comparison.
    const Bytes cut(coded->begin(), coded->begin() + 3);
    struct Case {
        const char* name;
        // References: the frames and byte vectors they name are locals of this test that outlive
        // the loop.
        const DsdFrame& original;
        const Bytes& encoded;
    };
    const Case cases[] = {
        {"one sample differs", noise, flipped},
        {"frame that does not decode", music, cut},
        {"another frame's coding", music, *plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = verify_roundtrip(c.original, c.encoded, 7);
        ASSERT_FALSE(r.ok());
        // All three faults give the same error, carrying only the frame index.
        EXPECT_EQ(r.error().debug(), "SelfCheckFailed { frame_index: 7 }");
        i18n::LANG = false;
        EXPECT_EQ(encode_failure_text(r.error(), 7), "lossless self-check failed at frame 7");
        i18n::LANG = true;
        EXPECT_EQ(encode_failure_text(r.error(), 7), "проверка сжатия без потерь не прошла на кадре 7");
        i18n::LANG = false;
    }
}

TEST(EncodeChunk, FramesComeBackInOrderAndTheFirstFailedFrameEndsTheRun) {
    // Messages below are compared in English.
    i18n::LANG = false;
    const std::vector<DsdFrame> frames = frames_of(testsupport::SdmContent::Music, 7);
    std::vector<Bytes> alone;
    // The serial reference: each frame encoded on its own in Turbo mode.
    for (const DsdFrame& f : frames) alone.push_back(encode_frame_in_mode(f, Compression::Turbo, 0).value());
    // 16 workers are more than the 7 frames, so some get nothing to do; the output must still come
    // back in frame order.
    for (std::size_t workers : {1u, 3u, 16u}) {
        SCOPED_TRACE(workers);
        auto encoded = encode_chunk(frames, 0, EncodeSettings{workers, Compression::Turbo}, {});
        ASSERT_TRUE(encoded.ok()) << encoded.error().message();
        EXPECT_EQ(*encoded, alone);

        // Frames 3 and 5 are damaged: the run names frame 3, by its index in the track.
        std::vector<DsdFrame> damaged = frames;
        // Frame 3 loses the last byte of channel 0 (4703 of 4704) and frame 5 claims four
        // channels; whichever worker finishes first, the error named is the lowest failing frame.
        damaged[3].channels[0].pop_back();
        damaged[5].channel_count = 4;
        // First index 100 makes the reported frame 100 + 3 = 103, its index in the track rather
        // than its position in the chunk.
        auto failed = encode_chunk(damaged, 100, EncodeSettings{workers, Compression::Turbo}, {});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().message(), "encode frame 103: ChannelLengthMismatch { "
                                            "channel: 0, need: 4704, have: 4703 }");
    }
}

TEST(EncodeChunk, CancellingWhileItEncodesStopsTheWorkers) {
    i18n::LANG = false;
    // Some seconds of work for one worker in max mode; the first poll, 50 ms in, cancels.
    const std::vector<DsdFrame> frames = frames_of(testsupport::SdmContent::Music, 40);
    int asked = 0;
    std::vector<std::uint64_t> progress;
    EncodeHooks hooks;
    // The hook counts its calls and answers true from the first, so the run must stop at its first
    // poll.
    hooks.cancelled = [&] { return ++asked > 0; };
    hooks.progress = [&](std::uint64_t done, std::uint64_t total) {
        progress.push_back(done);
        // The trailing 50 and 90 passed below set the progress base and total: every report has
        // total 90 and done starting at 50.
        EXPECT_EQ(total, 90u);
    };
    // One worker in Max mode makes 40 frames slow enough that the first poll comes before all are
    // encoded.
    auto r = encode_chunk(frames, 50, EncodeSettings{1, Compression::Max}, hooks, 50, 90);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "extract cancelled");
    // Exactly one poll: after a cancel no worker asks again.
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.front(), 50u);
    EXPECT_LT(progress.back(), 90u) << "every frame was encoded in spite of the cancellation";
}

namespace {

// The frames of a plain-DSD stereo area of a synthetic image, as the extraction finds them.
struct PlainArea {
    // dir is declared before source, so the temporary folder exists when open builds the image
    // into it from source's initializer.
    testsupport::TempDir dir;
    sacd::ByteSource source;
    FrameList list;

    // The image is built and opened in the initializer, then imported again by path to find the
    // area's audio byte range, which demultiplex splits into the frame list.
    explicit PlainArea(std::size_t tracks, std::uint32_t frames) : source(open(dir, tracks, frames)) {
        const auto disc = sacd::import_iso(dir.file("disc.iso"));
        EXPECT_TRUE(disc.ok());
        const sacd::DiscArea& area = disc->areas[0];
        DemuxRequest request;
        request.first_byte = area.audio.source.offset;
        request.byte_length = area.audio.source.length;
        request.frame_format = 2;
        auto found = demultiplex(source, request);
        EXPECT_TRUE(found.ok());
        // On failure list stays empty, which the caller's frame-count assertion catches.
        if (found.ok()) list = std::move(found).value();
    }

    // Static because it runs in the member initializer, before the object exists; it uses EXPECT
    // rather than ASSERT because gtest's ASSERT only works in functions returning void.
    static sacd::ByteSource open(const testsupport::TempDir& dir, std::size_t tracks, std::uint32_t frames) {
        EXPECT_TRUE(image_builder::build_image(image_builder::sample_spec(tracks, frames), dir.file("disc.iso")).ok());
        auto file = platform::File::open_read(dir.file("disc.iso"));
        EXPECT_TRUE(file.ok());
        const auto size = file->size().value();
        return sacd::ByteSource::file(std::move(file).value(), size);
    }

    // Reads frame k back as plain DSD through a fresh PieceReader, giving the samples the encoded
    // frame must decode to.
    DsdFrame plain(std::size_t k) {
        PieceReader reader(source);
        DsdFrame frame;
        EXPECT_TRUE(read_plain_dsd_frame(list.pieces_of(list.frames[k]), reader, frame, k).ok());
        return frame;
    }
};

}  // namespace

TEST(EncodeTrack, ChunksAndWorkersLeaveTheFramesAsTheyAre) {
    i18n::LANG = false;
    PlainArea area(2, 6);  // 6 + 15 + 6 frames
    const std::size_t n = area.list.frames.size();
    ASSERT_EQ(n, 27u);
    struct Run {
        std::size_t workers, chunk;
        std::vector<std::uint64_t> chunk_starts;
    };
    // A chunk is never smaller than the worker count.
    const Run runs[] = {{1, kEncodeChunkFrames, {0}}, {3, 4, {0, 4, 8, 12, 16, 20, 24}}, {2, 1, {0, 2, 24, 26}}};
    std::vector<std::vector<Bytes>> outputs;
    for (const Run& run : runs) {
        SCOPED_TRACE("workers " + std::to_string(run.workers) + ", chunks of " + std::to_string(run.chunk));
        std::vector<std::uint64_t> progress;
        EncodeHooks hooks;
        hooks.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, n);
            progress.push_back(done);
        };
        ByteFrameSource encoded = encode_plain_dsd_track(area.list, area.list.frames, area.source,
                                                         EncodeSettings{run.workers, Compression::Turbo, run.chunk},
                                                         hooks);
        std::vector<Bytes> frames(n);
        // Pulls the 27 frames in order; every pull must succeed.
        for (Bytes& f : frames) ASSERT_TRUE(encoded(f).ok());
        Bytes extra;
        // One pull past the end must fail rather than repeat a frame or return an empty one.
        auto past = encoded(extra);
        ASSERT_FALSE(past.ok());
        EXPECT_EQ(past.error().message(), "frame source ended early: expected 27 frames, got 27");
        // Every chunk start is reported (polls in between add figures, never a smaller one).
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << ::testing::PrintToString(progress);
        for (std::uint64_t start : run.chunk_starts)
            EXPECT_NE(std::find(progress.begin(), progress.end(), start), progress.end()) << start;
        outputs.push_back(std::move(frames));
    }
    // Every combination of workers and chunk size yields byte-identical frames.
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
    // Each output frame must decode to the plain frame read straight from the image.
    for (std::size_t k = 0; k < n; ++k) EXPECT_TRUE(decodes_to(outputs[0][k], area.plain(k))) << "frame " << k;
}

TEST(EncodeTrack, CancellationIsAskedBeforeAFrameIsRead) {
    i18n::LANG = false;
    PlainArea area(1, 3);
    int asked = 0;
    EncodeHooks hooks;
    // True from the first poll, so the very first pull must fail.
    hooks.cancelled = [&] { return ++asked > 0; };
    ByteFrameSource encoded = encode_plain_dsd_track(area.list, area.list.frames, area.source,
                                                     EncodeSettings{2, Compression::Turbo}, hooks);
    Bytes frame;
    // The first pull polls once and fails before any frame is read or encoded.
    auto r = encoded(frame);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "extract cancelled");
    EXPECT_EQ(asked, 1);
}
