/*
 * Checks the DSF writers byte for byte against files assembled in this test. dsf_header lays out
 * the 92-byte DSD, fmt and data chunk headers, and dsf_blocks turns planar frames into the
 * bit-reversed, block-interleaved data chunk, so each test only picks frame counts, channels and
 * tags. Frames reach write_dsf through frames_from over counting_frames, or reach
 * write_dsf_interleaved through a FramePieceSource. written_bytes returns what the writer put out
 * and can also hand back its WriteResult. The failure tests count the frames the writer pulled,
 * which shows where it stopped.
 */
#include "sacd/audio/dsf_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/sacd/audio/writer_fixtures.h"
#include "tests/support/audio_files.h"

using namespace sacd::audio;
using namespace writer_test;
using platform::BufferedWriter;
using testsupport::reversed;

namespace {

// The 92-byte header from the layout table; B blocks per channel, T bytes of tag.
Bytes dsf_header(std::uint32_t channels, std::uint32_t channel_type, std::uint64_t frames, std::uint64_t blocks,
                 std::uint64_t tag) {
    // Data chunk payload: one 4096-byte block per channel per block round. For 2 channels and 2
    // blocks this is 16384, so the data chunk size becomes 16396 and the file size 92 + 16384 +
    // tag.
    const std::uint64_t data = channels * blocks * 4096;
    // The three chunk sizes 28, 52 and 12 add up to the 92-byte header. The metadata pointer is 0
    // without a tag and otherwise the offset just past the data. The sample count is frames x
    // 37632, which is 4704 bytes x 8 one-bit samples per channel.
    return Fixture{}
        .id("DSD ").le(28, 8).le(92 + data + tag, 8).le(tag ? 92 + data : 0, 8)
        .id("fmt ").le(52, 8).le(1, 4).le(0, 4).le(channel_type, 4).le(channels, 4).le(2822400, 4).le(1, 4)
        .le(frames * 37632, 8).le(4096, 4).le(0, 4)
        .id("data").le(12 + data, 8)
        .bytes;
}

// The data chunk's blocks for `frames`: each channel's bytes bit-reversed, zero-padded to whole
// blocks, then laid out block round by block round.
Bytes dsf_blocks(const std::vector<DsdFrame>& frames, std::uint32_t channels, std::uint64_t blocks) {
    // Each channel's bytes are first gathered as one continuous stream, in frame order, before
    // being cut into blocks.
    std::vector<Bytes> streams(channels);
    for (const auto& f : frames)
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint8_t b : f.channels[c]) streams[c].push_back(reversed(b));
    Bytes out;
    // Padding every stream to blocks x 4096 zero-fills the last block. For 3 frames that is 14112
    // bytes, padded to 4 blocks (16384), which adds 2272 zeros.
    for (std::uint32_t c = 0; c < channels; ++c) streams[c].resize(blocks * 4096, 0);
    // Block b of channel 0 comes first, then block b of each later channel, before any block b +
    // 1.
    for (std::uint64_t b = 0; b < blocks; ++b)
        for (std::uint32_t c = 0; c < channels; ++c)
            out.insert(out.end(), streams[c].begin() + b * 4096, streams[c].begin() + (b + 1) * 4096);
    return out;
}

}  // namespace

// One stereo frame spills 608 bytes into a second block. This shows the padding lands at the end
// of each channel's last block, not at the end of the file.
TEST(DsfWriter, OneStereoFrameByteForByte) {
    // 1 frame: 4704 bytes per channel = one full block and 608 bytes + 3488 zero bytes of a second.
    const auto frames = counting_frames(1, 2);
    TrackMeta meta;
    // The meta is left at its defaults, and the expected file is still stereo with channel type 2.
    const Bytes file = written_bytes([&](BufferedWriter& out) { return write_dsf(out, meta, 1, frames_from(frames)); });

    Fixture expected;
    expected.raw(dsf_header(2, 2, 1, 2, 0));
    // First block round: each channel's first 4096 bytes of the counting pattern c * 7 + k,
    // truncated to a byte and bit-reversed, channel 0 before channel 1.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4096; ++k) expected.u8(reversed(static_cast<std::uint8_t>(c * 7 + k)));
    // Second block round: each channel's remaining 608 bytes followed by its own 3488 zero bytes.
    for (int c = 0; c < 2; ++c) {
        for (int k = 4096; k < 4704; ++k) expected.u8(reversed(static_cast<std::uint8_t>(c * 7 + k)));
        expected.zeros(3488);
    }
    EXPECT_TRUE(same_bytes(file, expected.bytes));
    ASSERT_GE(file.size(), 92u);
    // Offset 84 is the data chunk's size field (the data chunk starts at 80, and its id takes 4
    // bytes).
    EXPECT_EQ(platform::read_u64_le(&file[84]), 16396u);  // 12 + 2 * 2 * 4096
    // Offset 64 is the fmt chunk's sample count: one frame gives 37632 samples per channel.
    EXPECT_EQ(platform::read_u64_le(&file[64]), 37632u);
}

TEST(DsfWriter, BlockPaddingAndChannelLayouts) {
    struct Case {
        std::uint32_t frames;
        std::uint8_t channels;
        std::uint32_t channel_type;
        std::uint64_t blocks;
    };
    // Block counts round 4704 x frames up to whole 4096-byte blocks. 129 frames give 606816 bytes,
    // or 149 blocks, and 3 frames give 4. Zero frames give no blocks, leaving only the header. The
    // expected channel type is 2 for stereo, 6 for five channels and 7 for six.
    const Case cases[] = {
        {128, 2, 2, 147},  // 128 x 4704 = 147 x 4096: no padding at all
        {129, 5, 6, 149},
        {3, 6, 7, 4},
        {0, 2, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << int(c.channels) << " channels");
        const auto frames = counting_frames(c.frames, c.channels);
        TrackMeta meta;
        // Here the channel count comes only from the meta, so it must match the frames that
        // counting_frames makes.
        meta.channel_count = c.channels;
        const Bytes file =
            written_bytes([&](BufferedWriter& out) { return write_dsf(out, meta, c.frames, frames_from(frames)); });
        Bytes expected = dsf_header(c.channels, c.channel_type, c.frames, c.blocks, 0);
        const Bytes blocks = dsf_blocks(frames, c.channels, c.blocks);
        expected.insert(expected.end(), blocks.begin(), blocks.end());
        EXPECT_TRUE(same_bytes(file, expected));
    }
}

// Two stereo frames fill 3 blocks per channel, so the tag pointer must read 92 + 2 x 3 x 4096 =
// 24668, and the ID3 bytes must follow the data directly.
TEST(DsfWriter, TagFollowsTheLastBlockAndIsPointedTo) {
    const auto frames = counting_frames(2, 2);
    TrackMeta meta;
    // The title holds a non-ASCII character, so the tag compared against is meta.id3_v2()'s own
    // rendering rather than bytes written out by hand.
    meta.title = "T\u00eftle";
    meta.track_number = 1;
    const Bytes tag = meta.id3_v2();
    ASSERT_FALSE(tag.empty());
    const Bytes file = written_bytes([&](BufferedWriter& out) { return write_dsf(out, meta, 2, frames_from(frames)); });

    Bytes expected = dsf_header(2, 2, 2, 3, tag.size());
    const Bytes blocks = dsf_blocks(frames, 2, 3);
    expected.insert(expected.end(), blocks.begin(), blocks.end());
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_TRUE(same_bytes(file, expected));
}

// Each case passes write_dsf a frame count of 2 and checks both the error text and how many frames
// had been pulled when the writer gave up.
TEST(DsfWriter, RefusesBadInputWithItsMessage) {
    struct Case {
        const char* name;
        std::uint8_t file_channels;
        std::vector<DsdFrame> frames;
        const char* message;
        std::size_t pulls;
    };
    auto six_then_five = counting_frames(2, 6);
    // The second frame loses its sixth channel, so the mismatch only appears after two pulls.
    six_then_five[1].channels.pop_back();
    auto short_channel = counting_frames(1, 2);
    // Dropping the last byte of channel 1 gives 4703 bytes where 4704 are expected, so the writer
    // fails on frame 0.
    short_channel[0].channels[1].pop_back();
    // The 4-channel case fails before any pull. The source-ends case pulls twice because the
    // second pull is where the missing frame is seen.
    const Case cases[] = {
        {"4 channels", 4, counting_frames(1, 4), "N_Channels 4 has no DSDIFF channel layout (expected 2, 5 or 6)", 0},
        {"5-channel frame in a 6-channel file", 6, six_then_five,
         "frame 1 channel count mismatch: expected 6 channels, got 5", 2},
        {"short channel", 2, short_channel, "frame 0 length mismatch: index said 4704 bytes, stream gave 4703", 1},
        {"source ends", 2, counting_frames(1, 2), "frame source ended early: expected 2 frames, got 1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMeta meta;
        meta.channel_count = c.file_channels;
        std::size_t pulls = 0;
        WriteResult result;
        const Bytes file = written_bytes(
            [&](BufferedWriter& out) { return write_dsf(out, meta, 2, frames_from(c.frames, &pulls)); }, &result);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(pulls, c.pulls);
        // The output is required to be empty only when the writer refused before taking a frame.
        // Later failures may already have written bytes.
        if (c.pulls == 0) {
            EXPECT_TRUE(file.empty());
        }
    }
}

TEST(DsfWriter, SourceErrorIsReturnedUnchanged) {
    TrackMeta meta;
    // The source fails on its first call with a cancellation. The writer must hand back that same
    // error type and message instead of wrapping it.
    DsdFrameSource cancelled = [](DsdFrame&) -> WriteResult { return platform::err(ContainerError::cancelled()); };
    WriteResult result;
    (void)written_bytes([&](BufferedWriter& out) { return write_dsf(out, meta, 5, cancelled); }, &result);
    ASSERT_FALSE(result.ok());
    ASSERT_NE(result.error().as<container_errors::Cancelled>(), nullptr);
    EXPECT_EQ(result.error().message(), "extract cancelled");
}

TEST(DsfWriter, WriteFailureStopsTheTrackWithAnIoError) {
    // /dev/full accepts the open and fails every write with "no space left".
    auto full = platform::File::open_read_write("/dev/full");
    if (!full.ok()) GTEST_SKIP() << "no /dev/full";
    const auto frames = counting_frames(50, 2);
    std::size_t pulls = 0;
    // An 8192-byte buffer is smaller than one 9408-byte stereo frame, so writes reach the device,
    // and fail, within the first frames.
    BufferedWriter out(*full, 8192);
    TrackMeta meta;
    auto result = write_dsf(out, meta, 50, frames_from(frames, &pulls));
    ASSERT_FALSE(result.ok());
    ASSERT_NE(result.error().as<container_errors::Write>(), nullptr);
    EXPECT_NE(result.error().message().find("container write I/O error: "), std::string::npos);
    // Fewer than three pulls shows the write error ends the track at once instead of after the
    // other frames are consumed.
    EXPECT_LT(pulls, 3u);  // stopped at the failure, not after draining 50 frames
}

// Stereo frames as the disc stores them (left and right bytes alternating), handed over in
// pieces of awkward sizes - odd ones, single bytes, pieces across block and frame ends - give
// the same file as the planar frames.
TEST(DsfWriter, InterleavedPiecesGiveTheSameFileAsPlanarFrames) {
    // 130 x 4704 = 611520 bytes per channel, which is 150 blocks with the last one only partly
    // filled.
    std::vector<DsdFrame> frames = counting_frames(130, 2);  // 130 frames: the last block is partly filled
    std::uint32_t seed = 12345;
    // A linear congruential sequence, taking the top byte of each 32-bit state, replaces the
    // counting pattern so that misplaced bytes cannot match by chance.
    for (auto& f : frames)
        for (auto& ch : f.channels)
            for (auto& b : ch) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<Bytes> interleaved;
    for (const auto& f : frames) {
        Bytes bytes;
        // Each interleaved frame is 9408 bytes: byte i of the left channel, then byte i of the
        // right.
        for (std::size_t i = 0; i < 4704; ++i) {
            bytes.push_back(f.channels[0][i]);
            bytes.push_back(f.channels[1][i]);
        }
        interleaved.push_back(std::move(bytes));
    }
    // The piece sizes cycle across frames, because size_at is never reset. Piece boundaries
    // therefore drift against frame and block ends, and a piece is clipped where a frame ends.
    const std::size_t piece_sizes[] = {1, 2045, 3, 2040, 17, 64, 1, 1, 333, 4096};
    std::size_t next = 0, size_at = 0;
    FramePieceSource source = [&](const FramePieces& take) -> WriteResult {
        // Each call to the source hands over exactly one whole frame, split into pieces.
        const Bytes& frame = interleaved[next++];
        for (std::size_t at = 0; at < frame.size();) {
            const std::size_t n = std::min(piece_sizes[size_at++ % std::size(piece_sizes)], frame.size() - at);
            take(std::span(frame).subspan(at, n));
            at += n;
        }
        return {};
    };
    TrackMeta meta;
    meta.title = "Pieces";
    const Bytes tag = meta.id3_v2();
    const Bytes file =
        written_bytes([&](BufferedWriter& out) { return write_dsf_interleaved(out, meta, 130, source); });
    // The block count comes from dsf_blocks_per_channel, so the header and data built here agree
    // with the writer's own rounding.
    const std::uint64_t blocks = dsf_blocks_per_channel(130);
    Bytes expected = dsf_header(2, 2, 130, blocks, tag.size());
    const Bytes data = dsf_blocks(frames, 2, blocks);
    expected.insert(expected.end(), data.begin(), data.end());
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_TRUE(same_bytes(file, expected));
}

TEST(DsfWriter, InterleavedPiecesRefuseAShortFrameAndOtherThanStereo) {
    // 9407 bytes is one short of a stereo frame's 2 x 4704 = 9408.
    const Bytes frame(9407, 0x5A);
    FramePieceSource source = [&](const FramePieces& take) -> WriteResult {
        take(frame);
        return {};
    };
    TrackMeta meta;
    WriteResult result;
    (void)written_bytes([&](BufferedWriter& out) { return write_dsf_interleaved(out, meta, 2, source); }, &result);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "frame 0 length mismatch: index said 9408 bytes, stream gave 9407");
    // The same source is reused. With the meta asking for 6 channels, the interleaved writer
    // refuses by channel count, because it only takes stereo.
    meta.channel_count = 6;
    (void)written_bytes([&](BufferedWriter& out) { return write_dsf_interleaved(out, meta, 2, source); }, &result);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "frame 0 channel count mismatch: expected 2 channels, got 6");
}
