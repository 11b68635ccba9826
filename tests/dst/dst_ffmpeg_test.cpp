// FFmpeg as an independent judge of DST frames: its DST decoder must turn them into the same PCM
// as its plain-DSD decoder gives for the original signal. First the test-only DST writer's
// frames (which the project's decoder must then read back exactly), then the encoder's.
//
// The frames stay within what FFmpeg 5.1 reads: one segment per channel and tables of two or
// more entries. (It also decodes plain frames inside a DST stream as silence, so content that
// the encoder stores plain is not given to it.)
#include <gtest/gtest.h>

#include <string>

#include "dst/dst_frame.h"
#include "tests/dst/dst_test_frames.h"
#include "tests/support/audio_files.h"
#include "tests/support/dst_test_dsdiff.h"
#include "tests/support/ffmpeg_judge.h"
#include "tests/support/process.h"

using namespace dst_test;
using testsupport::ffmpeg;
using testsupport::write_file;

namespace {

bool have_ffmpeg_dst() {
    if (ffmpeg().empty()) return false;
    const auto r = testsupport::run_process(ffmpeg(), {"-hide_banner", "-decoders"});
    return r.status == 0 && r.out.find(" dst ") != std::string::npos;
}

std::string ffmpeg_pcm(const std::string& path) {
    const auto r =
        testsupport::run_process(ffmpeg(), {"-v", "error", "-threads", "1", "-i", path, "-f", "s32le", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

struct Track {
    const char* name;
    int channels;
    int frames;
    int order;
    bool shared_filter;
};

}  // namespace

TEST(DstAgainstFfmpeg, SameSignalAsPlainDsd) {
    if (!have_ffmpeg_dst()) GTEST_SKIP() << "ffmpeg with a DST decoder is not installed";
    const Track tracks[] = {
        {"stereo, a filter of order 64 per channel", 2, 6, 64, false},
        {"stereo, one filter of order 128", 2, 3, 128, true},
        {"six channels, a filter of order 20 per channel", 6, 3, 20, false},
    };
    testsupport::TempDir dir;
    for (const Track& t : tracks) {
        SCOPED_TRACE(t.name);
        const Planar whole = signal(t.channels, 4704 * t.frames);
        Bytes interleaved;
        std::vector<Bytes> coded;
        std::vector<Planar> originals;
        for (int f = 0; f < t.frames; ++f) {
            Planar frame(static_cast<std::size_t>(t.channels));
            for (int c = 0; c < t.channels; ++c)
                frame[c].assign(whole[c].begin() + f * 4704, whole[c].begin() + (f + 1) * 4704);
            for (int i = 0; i < 4704; ++i)
                for (int c = 0; c < t.channels; ++c) interleaved.push_back(frame[c][i]);
            coded.push_back(encode_frame(design_spec(frame, t.order, t.shared_filter), frame, {false, 16}));
            ASSERT_LT(coded.back().size(), 4704u * t.channels) << "frame " << f << " did not compress";
            originals.push_back(std::move(frame));
        }
        write_file(dir.file("plain.dff"), dsdiff_dsd(t.channels, interleaved));
        write_file(dir.file("dst.dff"), dsdiff_dst(t.channels, coded));
        const std::string from_plain = ffmpeg_pcm(dir.file("plain.dff"));
        const std::string from_dst = ffmpeg_pcm(dir.file("dst.dff"));
        ASSERT_FALSE(from_plain.empty());
        EXPECT_TRUE(from_dst == from_plain) << "FFmpeg decodes the DST frames to other PCM ("
                                            << from_dst.size() << " vs " << from_plain.size() << " bytes)";

        dst::PlanarChannels out;
        for (std::size_t f = 0; f < coded.size(); ++f) {
            ASSERT_TRUE(dst::decode_frame(coded[f], static_cast<std::uint32_t>(t.channels), 4704, out).ok());
            EXPECT_TRUE(out == originals[f]) << "frame " << f;
        }
    }
}

TEST(DstAgainstFfmpeg, EncodedFramesInEveryMode) {
    if (!have_ffmpeg_dst()) GTEST_SKIP() << "ffmpeg with a DST decoder is not installed";
    using testsupport::SdmContent;
    const SdmContent contents[] = {SdmContent::Music, SdmContent::Sine, SdmContent::Silence, SdmContent::Dc};
    testsupport::TempDir dir;
    for (int channels : {2, 5, 6}) {
        // One frame of each content after another; the second frame of each, the modulator settled.
        std::vector<Bytes> frames;
        Bytes interleaved;
        for (SdmContent content : contents) {
            const Bytes frame = channel_major(testsupport::sdm_signal(content, channels, 2 * 4704), 1);
            for (int i = 0; i < 4704; ++i)
                for (int c = 0; c < channels; ++c) interleaved.push_back(frame[c * 4704 + i]);
            frames.push_back(frame);
        }
        write_file(dir.file("plain.dff"), dsdiff_dsd(channels, interleaved));
        const std::string from_plain = ffmpeg_pcm(dir.file("plain.dff"));
        ASSERT_FALSE(from_plain.empty());
        for (int mode : kModes) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + mode_name(mode));
            std::vector<Bytes> coded;
            for (const Bytes& frame : frames) {
                coded.push_back(encode_in_mode(frame, channels, mode).bytes);
                ASSERT_EQ(coded.back()[0] & 0x80, 0x80) << "a DST frame";
            }
            write_file(dir.file("dst.dff"), dsdiff_dst(channels, coded));
            EXPECT_TRUE(ffmpeg_pcm(dir.file("dst.dff")) == from_plain) << "FFmpeg decodes our frames to other PCM";
        }
    }
}
