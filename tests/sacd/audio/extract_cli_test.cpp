// The extract command through the real binary on synthetic images: command-line errors, the
// files it writes (read back from the DSF and DSDIFF layouts and judged by FFmpeg), its
// progress and summary lines, and what it leaves behind when it fails.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "dst/dst_frame.h"
#include "i18n/i18n.h"
#include "sacd/audio/plain_dsd_encoder.h"
#include "tests/support/audio_files.h"
#include "tests/support/dst_test_encoder.h"
#include "tests/support/ffmpeg_judge.h"
#include "tests/support/process.h"
#include "tools/image_builder/image_builder.h"

extern char** environ;

using namespace image_builder;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFrameBytes = 4704;
const std::string kAlbumFolder = "The Velmora Quartet - Harbour Lights (2024)";

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) names.push_back(fs::relative(e.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The DST frames of a DSDIFF DST file, after checking its frame count.
std::vector<Bytes> dff_dst_frames(const std::string& path) {
    const Bytes f = read_file(path);
    const auto cs = dff_chunks(f);
    const Chunk* dst = find_chunk(cs, "DST ");
    EXPECT_NE(dst, nullptr) << path;
    if (!dst) return {};
    const auto inner = chunks(f, dst->body, dst->body + dst->size);
    std::vector<Bytes> frames;
    EXPECT_FALSE(inner.empty());
    if (inner.empty()) return frames;
    EXPECT_EQ(inner[0].id, "FRTE");
    for (std::size_t i = 1; i < inner.size(); ++i) {
        EXPECT_EQ(inner[i].id, "DSTF");
        frames.push_back(chunk_body(f, inner[i]));
    }
    EXPECT_EQ(be(f, inner[0].body, 4), frames.size());
    EXPECT_EQ(be(f, inner[0].body + 4, 2), 75u);
    return frames;
}

// ---- images -------------------------------------------------------------------------------

struct Image {
    testsupport::TempDir dir;
    ImageSpec spec;
    std::string path;
    std::string out;
    BuiltImage built;

    explicit Image(ImageSpec s) : spec(std::move(s)), path(dir.file("disc.iso")), out(dir.file("out")) {
        auto b = build_image(spec, path);
        EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error());
        if (b.ok()) built = *b;
    }
    std::string album() const { return out + "/" + kAlbumFolder; }
    testsupport::ProcessResult extract(std::vector<std::string> args,
                                       const std::map<std::string, std::string>& env = {}) const {
        args.insert(args.begin(), {"extract", path, "-o", out});
        return run_cli(args, env);
    }
};

// Three short stereo plain-DSD tracks; the third has no texts. Small packets and padding
// packets spread each frame over several pieces.
ImageSpec plain_spec(std::size_t tracks = 3, std::uint32_t frames = 10) {
    ImageSpec spec = sample_spec(tracks, frames);
    AreaSpec& area = spec.areas[0];
    area.packer.max_packet = 1500;
    area.packer.padding_every = 3;
    if (tracks >= 3) area.tracks[2].texts.assign(1, {});
    return spec;
}

// Plain-DSD stereo tracks repeating every frame: cheap when the sound does not matter.
ImageSpec cheap_spec(std::size_t tracks, std::uint32_t frames) {
    ImageSpec spec = sample_spec(tracks, frames);
    spec.areas[0].audio_period_frames = 1;
    return spec;
}

// The area frame number of frame k of track t (pauses count).
std::uint32_t area_frame(const AreaSpec& area, std::size_t t, std::uint32_t k) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < t; ++i) n += area.tracks[i].pause_frames + area.tracks[i].frames;
    return n + area.tracks[t].pause_frames + k;
}

// Gives a DST area real DST-coded frames of the synthesised audio (pauses: plain frames of
// zeros). FFmpeg 5.1 does not read plain frames inside a DST stream the way the format lays
// them out, so only coded frames let it judge the copied stream.
void code_dst_frames(ImageSpec& spec, std::size_t a) {
    const ImageSpec plain = spec;
    auto cache = std::make_shared<std::map<std::uint32_t, Bytes>>();
    spec.areas[a].dst_frame = [plain, a, cache](std::uint32_t frame) -> Bytes {
        if (auto hit = cache->find(frame); hit != cache->end()) return hit->second;
        const AreaSpec& area = plain.areas[a];
        dst_test::Planar samples(area.channel_count, Bytes(kFrameBytes, 0));
        bool in_track = false;
        for (std::size_t t = 0; t < area.tracks.size() && !in_track; ++t) {
            const std::uint32_t first = area_frame(area, t, 0);
            if (frame < first || frame >= first + area.tracks[t].frames) continue;
            const std::vector<Bytes> planar = track_dsd(plain, a, t);
            for (std::size_t c = 0; c < planar.size(); ++c)
                std::copy_n(planar[c].begin() + static_cast<std::ptrdiff_t>((frame - first) * kFrameBytes), kFrameBytes,
                            samples[c].begin());
            in_track = true;
        }
        Bytes coded = in_track ? dst_test::encode_frame(dst_test::design_spec(samples, 16, false), samples)
                               : dst_test::plain_frame(samples);
        return cache->emplace(frame, std::move(coded)).first->second;
    };
}

// A DST-coded stereo area of two tracks and a DST-coded 6-channel area of one track.
ImageSpec dst_spec() {
    ImageSpec spec = sample_spec(2, 8);
    spec.areas[0].frame_format = 0;
    AreaSpec mch = spec.areas[0];
    mch.multichannel = true;
    mch.channel_count = 6;
    mch.tracks.pop_back();
    mch.tracks[0].frames = 6;
    spec.areas.push_back(mch);
    code_dst_frames(spec, 0);
    code_dst_frames(spec, 1);
    return spec;
}

std::string english_usage() {
    i18n::LANG = false;
    return cli::usage();
}

}  // namespace

TEST(ExtractCli, CommandLineErrors) {
    // Stereo plain DSD with 3 tracks, multichannel DST with 1 track.
    ImageSpec spec = dst_spec();
    spec.areas[0] = cheap_spec(3, 2).areas[0];
    spec.areas[1].audio_period_frames = 1;
    spec.areas[1].tracks[0].frames = 2;
    const Image image(spec);
    const std::string& iso = image.path;
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool usage = false;
    };
    const std::vector<std::string> ok = {"--format", "dsf", "--area", "stereo", "-o", image.out};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = {iso};
        a.insert(a.end(), ok.begin(), ok.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Case cases[] = {
        {{iso, "--format", "dsf", "--area", "stereo", "--output"}, "extract: key -o requires a value\n"},
        {{iso, "--format", "dsf", "--area", "stereo", "-o"}, "extract: key -o requires a value\n"},
        {{iso, "--format", "dsf", "--area", "stereo", "--output", "-x"}, "extract: key -o requires a value\n"},
        {with({"--track", "-3"}), "extract: key --track requires a value\n"},
        {with({"--album-name"}), "extract: key --album-name requires a value\n"},
        {{iso, "--format", "dsf", "-o", image.out, "--area"}, "extract: key --area requires a value\n"},
        {{iso, "--format"}, "extract: key --format requires a value\n"},
        {with({"--compression"}), "extract: key --compression requires a value\n"},
        {with({"--format", "DSF"}), "extract: unknown format: DSF\n"},
        {with({"--format", ""}), "extract: unknown format: \n"},
        {with({"--compression", "Max"}), "extract: --compression must be max, high, fast or turbo (got: Max)\n"},
        {with({"--bogus"}), "extract: unknown flag: --bogus\n"},
        {with({"-"}), "extract: unknown flag: -\n"},
        {with({"second.iso"}), "extract: extra argument: second.iso\n"},
        {{"--format", "dsf", "--area", "stereo", "-o", image.out}, "extract: specify the path to the .iso image\n\n", true},
        {{}, "extract: specify the path to the .iso image\n\n", true},
        {{iso, "--area", "stereo", "-o", image.out},
         "extract: specify --format <dsf|dsdiff|dsdiff-dst|edit-master|edit-master-dst>\n\n", true},
        {{iso, "--format", "dsf", "-o", image.out}, "extract: specify --area <stereo|mch|all>\n\n", true},
        {{iso, "--format", "dsf", "--area", "stereo"}, "extract: specify -o <dir>\n\n", true},
        // The area value is checked after every required option is present.
        {{iso, "--format", "dsf", "--area", "both"}, "extract: specify -o <dir>\n\n", true},
        {{iso, "--format", "dsf", "--area", "Stereo", "-o", image.out},
         "extract: --area must be stereo, mch or all (got: Stereo)\n"},
        {with({"--track", "3", "--format", "edit-master"}),
         "extract: --track is not valid for the edit-master / edit-master-dst format (it is one file per area)\n"},
        {with({"--format", "edit-master-dst", "--track", "1"}),
         "extract: --track is not valid for the edit-master / edit-master-dst format (it is one file per area)\n"},
        // The selection grammar, against the area's track count.
        {with({"--track", "5-3"}), "extract: incorrect track range: \"5-3\"\n"},
        {with({"--track", "4"}), "extract: track 4 out of range (tracks in area: 3)\n"},
        {with({"--track", "1,,2"}), "extract: empty item in track selection: \"1,,2\"\n"},
        {with({"--track", "x"}), "extract: incorrect track number: \"x\"\n"},
        // --option=value: a value after "=" is taken as given, even one that begins with "-".
        {with({"--track=-3"}), "extract: incorrect track range: \"-3\"\n"},
        {with({"--format=DSF"}), "extract: unknown format: DSF\n"},
        {with({"--gaps="}), "extract: --gaps must be append or drop (got: )\n"},
        {with({"--overwrite=yes"}), "extract: unknown flag: --overwrite=yes\n"},
        {with({"-o=x"}), "extract: unknown flag: -o=x\n"},
        // With both areas, every area's track count is checked before anything is written:
        // track 2 exists in the stereo area but not in the multichannel one.
        {{iso, "--format", "dsdiff-dst", "--area", "all", "-o", image.out, "--track", "2"},
         "extract: track 2 out of range (tracks in area: 1)\n"},
    };
    const std::string usage = english_usage();
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "] ";
        SCOPED_TRACE(joined);
        auto r = run_cli([&] {
            std::vector<std::string> a = {"extract"};
            a.insert(a.end(), c.args.begin(), c.args.end());
            return a;
        }());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.usage ? usage : "");
        EXPECT_FALSE(fs::exists(image.out));
    }

    // Accepted spellings: --compression with every mode and format, a later option replacing an
    // earlier one, an empty album name, "3-3" and "+2" as selections, --with-artist.
    struct Good {
        std::vector<std::string> extra;
        std::vector<std::string> files;
    };
    const Good good[] = {
        {{"--compression", "turbo", "--track", "3-3"}, {"03 - North Pier.dsf"}},
        {{"--compression", "fast", "--track", "+2", "--with-artist"}, {"02 - Lantern Row.dsf"}},
        {{"--track", "9", "--track", "1", "--compression", "high", "--compression", "max"}, {"01 - Tide Chart.dsf"}},
    };
    for (const Good& g : good) {
        auto r = image.extract([&] {
            std::vector<std::string> a = {"--format", "dsf", "--area", "stereo"};
            a.insert(a.end(), g.extra.begin(), g.extra.end());
            return a;
        }());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(listing(image.album() + "/Stereo [DSF]"), g.files);
        fs::remove_all(image.out);
    }
    auto named = image.extract({"--format", "dsf", "--area", "stereo", "--album-name", "", "--track", "1"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(listing(image.out), std::vector<std::string>{kAlbumFolder});
    fs::remove_all(image.out);

    // Every option that takes a value takes it after "=" as well.
    auto r = run_cli({"extract", iso, "--format=dsdiff", "--area=stereo", "--output=" + image.out, "--track=2",
                      "--album-name=-Live-", "--compression=turbo", "--gaps=append"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(image.out + "/-Live-/Stereo [DFF-DSD]"), std::vector<std::string>{"02 - Lantern Row.dff"});
}

TEST(ExtractCli, PlainDsdAreaToDsfAndDsdiffBitForBit) {
    const Image image(plain_spec());
    struct Case {
        const char* format;
        const char* folder;
        const char* extension;
    };
    for (const Case c : {Case{"dsf", "Stereo [DSF]", "dsf"}, Case{"dsdiff", "Stereo [DFF-DSD]", "dff"}}) {
        SCOPED_TRACE(c.format);
        auto r = image.extract({"--format", c.format, "--area", "stereo"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string folder = image.album() + "/" + c.folder;
        EXPECT_EQ(r.err, "  track 1 of 3 ...\n  track 2 of 3 ...\n  track 3 of 3 ...\n"
                         "Note: 30 frames (0.40 s) between tracks are in no file; --gaps append keeps them\n");
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Extracted: 3 file\\(s\\) -> " +
                                                       std::regex_replace(folder, std::regex(R"([()\[\]])"), R"(\$&)") +
                                                       "\nDone: 3 file\\(s\\) total in 00:0\\d\\.\n")))
            << r.out;
        const std::string ext = c.extension;
        const std::vector<std::string> names = {"01 - Tide Chart." + ext, "02 - Lantern Row." + ext, "03 - Track." + ext};
        ASSERT_EQ(listing(folder), names);
        for (std::size_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(names[t]);
            const std::vector<Bytes> planar = track_dsd(image.spec, 0, t);
            ASSERT_EQ(planar[0].size(), 10 * kFrameBytes);
            if (ext == "dsf") {
                const DsfFile dsf = read_dsf(folder + "/" + names[t]);
                EXPECT_EQ(dsf.channel_type, 2u);
                EXPECT_EQ(dsf.channels, 2u);
                EXPECT_EQ(dsf.rate, 2822400u);
                EXPECT_EQ(dsf.bits, 1u);
                EXPECT_EQ(dsf.block, 4096u);
                EXPECT_EQ(dsf.samples, 10u * 37632);
                EXPECT_NE(dsf.metadata, 0u);
                EXPECT_TRUE(dsf.data == dsf_blocks(planar)) << "DSF sound data differs";
            } else {
                EXPECT_TRUE(dff_sound(folder + "/" + names[t]) == interleave(planar)) << "DSDIFF sound data differs";
            }
        }
    }
}

namespace {

// PCM that FFmpeg decodes from a file compared with its PCM of the synthesised DSD: over the
// track's true length (a DSF may decode its zero block padding as extra samples), exactly,
// except that FFmpeg 5.1 primes its planar (DSF) decoder differently from the interleaved one,
// which changes the first dozen samples per channel.
void expect_same_pcm(const std::vector<float>& reference, const std::vector<float>& decoded, std::size_t channels,
                     std::size_t primed_samples) {
    const std::size_t true_length = reference.size();
    ASSERT_GE(decoded.size(), true_length) << "FFmpeg decoded fewer samples than the track has";
    std::size_t differing = 0, first = 0;
    for (std::size_t i = primed_samples * channels; i < true_length; ++i)
        if (decoded[i] != reference[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first differing sample " << first / channels << " of channel " << first % channels;
    for (std::size_t i = 0; i < primed_samples * channels; ++i)
        EXPECT_NEAR(decoded[i], reference[i], 0.05) << i;
}

}  // namespace

TEST(ExtractCli, FfmpegReadsWhatPlainDsdExtractionWrites) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    const Image image(plain_spec());
    ASSERT_EQ(image.extract({"--format", "dsf", "--area", "stereo"}).status, 0);
    ASSERT_EQ(image.extract({"--format", "dsdiff", "--area", "stereo"}).status, 0);
    const std::string dsf_folder = image.album() + "/Stereo [DSF]/", dff_folder = image.album() + "/Stereo [DFF-DSD]/";
    const char* const names[] = {"01 - Tide Chart", "02 - Lantern Row", "03 - Track"};
    const char* const titles[] = {"Tide Chart", "Lantern Row", "<missing title>"};
    const double seconds = 10 / 75.0;
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(names[t]);
        const std::string dsf = dsf_folder + names[t] + ".dsf", dff = dff_folder + names[t] + ".dff";
        const auto pj = probe(dsf);
        const auto fj = probe(dff);
        for (const auto* j : {&pj, &fj}) {
            ASSERT_FALSE(j->is_discarded());
            ASSERT_EQ((*j)["streams"].size(), 1u);
            EXPECT_EQ((*j)["streams"][0]["channels"].get<int>(), 2);
            EXPECT_EQ((*j)["streams"][0]["sample_rate"].get<std::string>(), "352800");  // FFmpeg counts DSD bytes
            // FFmpeg estimates both durations from the file size, zero padding and tags included.
            const double duration = std::stod((*j)["format"]["duration"].get<std::string>());
            EXPECT_GE(duration, seconds - 0.001);
            EXPECT_LE(duration, seconds + 4096 * 8 / 2822400.0 + 0.002);
            EXPECT_EQ(tag(*j, "title"), titles[t]);
            // Track 3 has no performer: the album artist stands in.
            EXPECT_EQ(tag(*j, "artist"), "The Velmora Quartet");
        }
        EXPECT_EQ(pj["streams"][0]["codec_name"], "dsd_lsbf_planar");
        EXPECT_EQ(fj["streams"][0]["codec_name"], "dsd_msbf");
        EXPECT_EQ(tag(pj, "album"), "Harbour Lights");
        EXPECT_EQ(tag(pj, "album_artist"), "The Velmora Quartet");
        EXPECT_EQ(tag(pj, "track"), std::to_string(t + 1) + "/3");
        EXPECT_EQ(tag(pj, "tsrc"), image.spec.areas[0].tracks[t].isrc);
        EXPECT_EQ(tag(pj, "date"), "2024");
        EXPECT_EQ(tag(pj, "disc"), "1/1");
        EXPECT_EQ(tag(pj, "genre"), "Jazz");
        EXPECT_EQ(tag(pj, "catalognumber"), "VLM-0001");
        EXPECT_EQ(tag(pj, "performer"), t < 2 ? "The Velmora Quartet" : "<missing performer>");

        // The DSDIFF file carries the same ID3 tag as the DSF file.
        const Bytes dsf_bytes = read_file(dsf), dff_bytes = read_file(dff);
        const std::uint64_t tag_at = le(dsf_bytes, 20, 8);
        ASSERT_GT(tag_at, 0u);
        const auto cs = dff_chunks(dff_bytes);
        const Chunk* id3 = find_chunk(cs, "ID3 ");
        ASSERT_NE(id3, nullptr);
        EXPECT_TRUE(Bytes(dsf_bytes.begin() + static_cast<std::ptrdiff_t>(tag_at), dsf_bytes.end()) ==
                    chunk_body(dff_bytes, *id3));

        // The sound of one track: FFmpeg's PCM of both files against its PCM of the synthesised DSD.
        if (t != 1) continue;
        write_file(image.dir.file("ref.raw"), interleave(track_dsd(image.spec, 0, t)));
        const auto reference = decode(image.dir.file("ref.raw"), image.dir.file("ref.pcm"), 2);
        ASSERT_EQ(reference.size(), 2 * 10 * kFrameBytes);
        {
            SCOPED_TRACE("DSF");
            expect_same_pcm(reference, decode(dsf, image.dir.file("dsf.pcm")), 2, 32);
        }
        {
            SCOPED_TRACE("DSDIFF");
            const auto pcm = decode(dff, image.dir.file("dff.pcm"));
            EXPECT_EQ(pcm.size(), reference.size());
            expect_same_pcm(reference, pcm, 2, 0);
        }
    }
}

TEST(ExtractCli, DstAreasCopiedToDsdiffDstFrameForFrame) {
    const Image image(dst_spec());
    auto r = image.extract({"--format", "dsdiff-dst", "--area", "all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  track 1 of 2 ...\n  track 2 of 2 ...\n"
                     "Note: 15 frames (0.20 s) between tracks are in no file; --gaps append keeps them\n"
                     "  track 1 of 1 ...\n");
    const std::string stereo = image.album() + "/Stereo [DFF-DST]", mch = image.album() + "/Multichannel [DFF-DST]";
    EXPECT_EQ(r.out.rfind("Extracted: 2 file(s) -> " + stereo + "\nExtracted: 1 file(s) -> " + mch +
                              "\nDone: 3 file(s) total in 00:0",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(listing(stereo), (std::vector<std::string>{"01 - Tide Chart.dff", "02 - Lantern Row.dff"}));
    EXPECT_EQ(listing(mch), (std::vector<std::string>{"01 - Tide Chart.dff"}));

    struct Track {
        std::string path;
        std::size_t area, track, channels, frames;
    };
    const Track tracks[] = {{stereo + "/01 - Tide Chart.dff", 0, 0, 2, 8},
                            {stereo + "/02 - Lantern Row.dff", 0, 1, 2, 8},
                            {mch + "/01 - Tide Chart.dff", 1, 0, 6, 6}};
    for (const Track& t : tracks) {
        SCOPED_TRACE(t.path);
        const std::vector<Bytes> planar = track_dsd(image.spec, t.area, t.track);
        ASSERT_EQ(planar.size(), t.channels);
        const std::vector<Bytes> frames = dff_dst_frames(t.path);
        ASSERT_EQ(frames.size(), t.frames);
        const AreaSpec& area = image.spec.areas[t.area];
        for (std::uint32_t f = 0; f < t.frames; ++f)
            EXPECT_TRUE(frames[f] == area.dst_frame(area_frame(area, t.track, f))) << "frame " << f << " differs from the disc's";

        if (!have_ffmpeg()) continue;
        const auto j = probe(t.path);
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["streams"][0]["codec_name"], "dst");
        EXPECT_EQ(j["streams"][0]["channels"].get<std::size_t>(), t.channels);
        EXPECT_EQ(tag(j, "title"), t.track == 0 ? "Tide Chart" : "Lantern Row");
        if (t.track == 1) continue;  // one stereo and the multichannel track are decoded
        write_file(image.dir.file("ref.raw"), interleave(planar));
        const auto reference = decode(image.dir.file("ref.raw"), image.dir.file("ref.pcm"), static_cast<int>(t.channels));
        ASSERT_EQ(reference.size(), t.channels * t.frames * kFrameBytes);
        const auto pcm = decode(t.path, image.dir.file("dst.pcm"));
        EXPECT_EQ(pcm.size(), reference.size());
        expect_same_pcm(reference, pcm, t.channels, 0);
    }
}

TEST(ExtractCli, DstAreasDecodedToDsfAndDsdiffBitForBit) {
    const Image image(dst_spec());
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("SACD_DECODE_THREADS=") + threads);
        auto r = image.extract({"--format", "dsf", "--area", "all", "--overwrite"}, {{"SACD_DECODE_THREADS", threads}});
        ASSERT_EQ(r.status, 0) << r.err;
        auto d = image.extract({"--format", "dsdiff", "--area", "mch", "--overwrite"}, {{"SACD_DECODE_THREADS", threads}});
        ASSERT_EQ(d.status, 0) << d.err;

        const std::string stereo = image.album() + "/Stereo [DSF]", mch = image.album() + "/Multichannel [DSF]";
        for (std::size_t t = 0; t < 2; ++t) {
            const DsfFile f = read_dsf(stereo + (t == 0 ? "/01 - Tide Chart.dsf" : "/02 - Lantern Row.dsf"));
            EXPECT_TRUE(f.data == dsf_blocks(track_dsd(image.spec, 0, t))) << "stereo track " << t + 1;
        }
        const std::vector<Bytes> six = track_dsd(image.spec, 1, 0);
        EXPECT_TRUE(read_dsf(mch + "/01 - Tide Chart.dsf").data == dsf_blocks(six));
        EXPECT_TRUE(dff_sound(image.album() + "/Multichannel [DFF-DSD]/01 - Tide Chart.dff") == interleave(six));
    }
}

// A damaged DST frame is a decoding failure, said in words with its place in the track, and
// never a "write failed".
TEST(ExtractCli, CorruptDstFrameIsReportedAsADecodingFailure) {
    ImageSpec spec = dst_spec();
    spec.areas.pop_back();
    const std::uint32_t broken = area_frame(spec.areas[0], 1, 2);
    const auto coded = spec.areas[0].dst_frame;
    spec.areas[0].dst_frame = [coded, broken](std::uint32_t frame) {
        Bytes b = coded(frame);
        if (frame == broken) b = Bytes(2 * kFrameBytes + 1, 0), b[0] = 0x01;  // plain, reserved bit set
        return b;
    };
    const Image image(spec);
    auto r = image.extract({"--format", "dsf", "--area", "stereo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  track 1 of 2 ...\n  track 2 of 2 ...\nextract: track 2: DST frame 2 could not be decoded: "
                     "reserved field DST Processing_Mode 0 Reserved was not zero (refusing to guess)\n");
    EXPECT_EQ(listing(image.album() + "/Stereo [DSF]"), std::vector<std::string>{"01 - Tide Chart.dsf"});

    r = image.extract({"--format", "dsdiff", "--area", "stereo", "--lang", "ru"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("extract: трек 2: не удалось декодировать DST-кадр 2: "), std::string::npos) << r.err;
}

// ---- DST output from plain DSD, and edit masters ------------------------------------------

namespace {

// The chunk ids of a chunk sequence.
std::vector<std::string> ids_of(const std::vector<Chunk>& cs) {
    std::vector<std::string> ids;
    for (const Chunk& c : cs) ids.push_back(c.id);
    return ids;
}

// The chunks inside a chunk whose content starts with a four-byte form type (PROP) or not (DIIN).
std::vector<Chunk> sub_chunks(const Bytes& f, const Chunk& c, std::size_t skip = 0) {
    return chunks(f, c.body + skip, c.body + c.size);
}

// Frame k of planar channels as the frame the encoder gets.
sacd::audio::DsdFrame planar_frame(const std::vector<Bytes>& planar, std::size_t k) {
    sacd::audio::DsdFrame frame;
    frame.channel_count = static_cast<std::uint8_t>(planar.size());
    for (const Bytes& channel : planar)
        frame.channels.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(k * kFrameBytes),
                                    channel.begin() + static_cast<std::ptrdiff_t>((k + 1) * kFrameBytes));
    return frame;
}

// Our decoder's view of a DST frame (coded or plain), interleaved as DSDIFF stores DSD.
Bytes decoded_interleaved(const Bytes& frame, std::uint32_t channels) {
    dst::PlanarChannels planar;
    auto r = dst::decode_frame(frame, channels, kFrameBytes, planar);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? interleave(planar) : Bytes();
}

// The chunks after the sound data, by id and body.
std::vector<std::pair<std::string, Bytes>> tail_chunks(const Bytes& f, const std::vector<Chunk>& cs, std::size_t from) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (std::size_t i = from; i < cs.size(); ++i) out.emplace_back(cs[i].id, chunk_body(f, cs[i]));
    return out;
}

}  // namespace

TEST(ExtractCli, PlainDsdCompressedToDstInEveryMode) {
    const Image image(plain_spec(2, 6));
    ASSERT_EQ(image.extract({"--format", "dsdiff", "--area", "stereo"}).status, 0);
    const std::string plain = image.album() + "/Stereo [DFF-DSD]/01 - Tide Chart.dff";
    std::vector<float> plain_pcm;
    if (have_ffmpeg()) plain_pcm = decode(plain, image.dir.file("plain.pcm"));

    const std::string folder = image.album() + "/Stereo [DFF-DST]";
    const char* const names[] = {"01 - Tide Chart.dff", "02 - Lantern Row.dff"};
    struct Mode {
        const char* name;
        sacd::audio::Compression mode;
    };
    for (const Mode m : {Mode{"max", sacd::audio::Compression::Max}, Mode{"high", sacd::audio::Compression::High},
                         Mode{"fast", sacd::audio::Compression::Fast}, Mode{"turbo", sacd::audio::Compression::Turbo}}) {
        SCOPED_TRACE(m.name);
        auto r = image.extract({"--format", "dsdiff-dst", "--area", "stereo", "--compression", m.name, "--overwrite"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "  track 1 of 2 ...\n  track 2 of 2 ...\n" "Note: 15 frames (0.20 s) between tracks are in no file; --gaps append keeps them\n");
        EXPECT_EQ(r.out.rfind("Extracted: 2 file(s) -> " + folder + "\nDone: 2 file(s) total in ", 0), 0u) << r.out;
        ASSERT_EQ(listing(folder), std::vector<std::string>(std::begin(names), std::end(names)));
        for (std::size_t t = 0; t < 2; ++t) {
            SCOPED_TRACE(names[t]);
            const std::string path = folder + "/" + names[t];
            const std::vector<Bytes> planar = track_dsd(image.spec, 0, t);
            const std::vector<Bytes> frames = dff_dst_frames(path);
            ASSERT_EQ(frames.size(), 6u);
            const Bytes sound = interleave(planar);
            for (std::size_t k = 0; k < frames.size(); ++k) {
                // The frame decodes to the disc's audio and is what the chosen mode makes of it.
                EXPECT_TRUE(decoded_interleaved(frames[k], 2) ==
                            Bytes(sound.begin() + static_cast<std::ptrdiff_t>(k * 2 * kFrameBytes),
                                  sound.begin() + static_cast<std::ptrdiff_t>((k + 1) * 2 * kFrameBytes)))
                    << "frame " << k;
                auto expected = sacd::audio::encode_frame_in_mode(planar_frame(planar, k), m.mode, k);
                ASSERT_TRUE(expected.ok());
                EXPECT_TRUE(frames[k] == *expected) << "frame " << k << " is not the " << m.name << " coding";
            }
            // The same tags as the unpacked track file.
            const Bytes dst_file = read_file(path), dsd_file = read_file(image.album() + "/Stereo [DFF-DSD]/" + names[t]);
            const auto dst_chunks = dff_chunks(dst_file), dsd_chunks = dff_chunks(dsd_file);
            EXPECT_EQ(ids_of(dst_chunks), (std::vector<std::string>{"FVER", "PROP", "DST ", "DIIN", "COMT", "ID3 "}));
            EXPECT_EQ(tail_chunks(dst_file, dst_chunks, 3), tail_chunks(dsd_file, dsd_chunks, 3));
        }
        if (!have_ffmpeg()) continue;
        // FFmpeg reads the DST file as the unpacked one: same length, same PCM.
        const std::string first = folder + "/" + names[0];
        const auto j = probe(first);
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["streams"][0]["codec_name"], "dst");
        EXPECT_EQ(j["streams"][0]["channels"].get<int>(), 2);
        EXPECT_NEAR(std::stod(j["format"]["duration"].get<std::string>()), 6 / 75.0, 0.001);
        EXPECT_EQ(tag(j, "title"), "Tide Chart");
        const auto pcm = decode(first, image.dir.file("dst.pcm"));
        EXPECT_EQ(pcm.size(), plain_pcm.size());
        EXPECT_TRUE(pcm == plain_pcm) << "FFmpeg's PCM of the DST file differs from the unpacked file's";
    }
}

TEST(ExtractCli, OneThreadAndSeveralWriteTheSameDstFiles) {
    const Image image(plain_spec(2, 5));
    for (const char* format : {"dsdiff-dst", "edit-master-dst"}) {
        SCOPED_TRACE(format);
        std::vector<std::vector<Bytes>> runs;
        for (const char* threads : {"1", "3"}) {
            auto r = image.extract({"--format", format, "--area", "stereo", "--compression", "fast", "--overwrite"},
                                   {{"SACD_DECODE_THREADS", threads}});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string folder =
                image.album() + (std::string(format) == "dsdiff-dst" ? "/Stereo [DFF-DST]" : "/Stereo [Edit Master DST]");
            std::vector<Bytes> files;
            for (const std::string& name : listing(folder)) files.push_back(read_file(folder + "/" + name));
            runs.push_back(std::move(files));
        }
        ASSERT_EQ(runs[0].size(), std::string(format) == "dsdiff-dst" ? 2u : 1u);
        EXPECT_TRUE(runs[0] == runs[1]) << "SACD_DECODE_THREADS=1 and 3 wrote different files";
    }
}

namespace {

struct Mark {
    std::uint32_t position;
    std::uint16_t type;
    bool operator==(const Mark&) const = default;
};

void PrintTo(const Mark& m, std::ostream* os) { *os << "(" << m.position << ", type " << m.type << ")"; }

// The MARK chunks of a DIIN, their positions taken back from the time fields.
std::vector<Mark> marks(const Bytes& f, const std::vector<Chunk>& diin) {
    std::vector<Mark> out;
    for (const Chunk& c : diin) {
        if (c.id != "MARK") continue;
        EXPECT_EQ(c.size, 22u);
        const std::uint64_t seconds = be(f, c.body, 2) * 3600 + f[c.body + 2] * 60 + f[c.body + 3];
        const std::uint64_t samples = be(f, c.body + 4, 4);
        EXPECT_EQ(samples % 37632, 0u);
        EXPECT_EQ(be(f, c.body + 8, 4), 0u);  // offset
        EXPECT_EQ(be(f, c.body + 14, 8), 0u);  // channel, flags, text length
        out.push_back(Mark{static_cast<std::uint32_t>(seconds * 75 + samples / 37632),
                           static_cast<std::uint16_t>(be(f, c.body + 12, 2))});
    }
    return out;
}

// The bytes of a chunk's body from `skip` on, as text (EMID, a comment).
std::string body_text(const Bytes& f, const Chunk& c, std::size_t skip = 0) {
    return std::string(f.begin() + static_cast<std::ptrdiff_t>(c.body + skip),
                       f.begin() + static_cast<std::ptrdiff_t>(c.body + c.size));
}

// The text of a DIAR or DITI chunk, after its length.
std::string length_text(const Bytes& f, const Chunk& c) {
    EXPECT_EQ(be(f, c.body, 4) + 4, c.size);
    return body_text(f, c, 4);
}

// The TIT2 and TRCK texts of an ID3v2.3 tag (ISO-8859-1 frames).
std::pair<std::string, std::string> title_and_track(const Bytes& tag) {
    std::string title, track;
    for (std::size_t at = 10; at + 10 <= tag.size();) {
        const std::string id = id_at(tag, at);
        const std::size_t size = be(tag, at + 4, 4);
        const std::string text(tag.begin() + static_cast<std::ptrdiff_t>(at + 11),
                               tag.begin() + static_cast<std::ptrdiff_t>(at + 10 + size));
        if (id == "TIT2") title = text;
        if (id == "TRCK") track = text;
        at += 10 + size;
    }
    return {title, track};
}

}  // namespace

TEST(ExtractCli, EditMastersOfAPlainDsdArea) {
    // Three tracks of 4 frames, 15-frame pauses before tracks 2 and 3: 42 frames.
    const Image image(plain_spec(3, 4));
    const std::size_t area_frames = 42;
    auto json = run_cli({"describe", image.path, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto tracks = nlohmann::json::parse(json.out)["areas"][0]["tracks"];
    ASSERT_EQ(tracks.size(), 3u);
    std::vector<Mark> expected_marks = {{0, 2}};
    for (std::size_t t = 0; t < 3; ++t) {
        const auto start = tracks[t]["start_frames"].get<std::uint32_t>();
        expected_marks.push_back({start, 0});
        expected_marks.push_back({start + tracks[t]["duration_frames"].get<std::uint32_t>(), 1});  // pauses follow
    }

    auto r = image.extract({"--format", "edit-master", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  track 1 of 1 ...\n");
    const std::string dsd_folder = image.album() + "/Stereo [Edit Master DSD]";
    EXPECT_EQ(r.out.rfind("Extracted: 1 file(s) -> " + dsd_folder + "\nDone: 1 file(s) total in ", 0), 0u) << r.out;
    ASSERT_EQ(listing(dsd_folder), std::vector<std::string>{"Edit Master.dff"});
    const std::string dsd_path = dsd_folder + "/Edit Master.dff";
    const Bytes dsd = read_file(dsd_path);
    const auto cs = dff_chunks(dsd);
    ASSERT_EQ(ids_of(cs), (std::vector<std::string>{"FVER", "PROP", "DSD ", "DIIN", "COMT", "ID3 ", "ID3 ", "ID3 "}));
    EXPECT_EQ(ids_of(sub_chunks(dsd, cs[1], 4)), (std::vector<std::string>{"FS  ", "CHNL", "CMPR", "ABSS", "LSCO"}));

    // The sound: every frame of the area, each track where its marker says.
    ASSERT_EQ(cs[2].size, area_frames * 2 * kFrameBytes);
    for (std::size_t t = 0; t < 3; ++t) {
        const Bytes track = interleave(track_dsd(image.spec, 0, t));
        const std::size_t at = cs[2].body + tracks[t]["start_frames"].get<std::size_t>() * 2 * kFrameBytes;
        EXPECT_TRUE(Bytes(dsd.begin() + static_cast<std::ptrdiff_t>(at),
                          dsd.begin() + static_cast<std::ptrdiff_t>(at + track.size())) == track)
            << "track " << t + 1;
    }
    const auto diin = sub_chunks(dsd, cs[3]);
    EXPECT_EQ(ids_of(diin), (std::vector<std::string>{"EMID", "MARK", "MARK", "MARK", "MARK", "MARK", "MARK", "MARK",
                                                       "DIAR", "DITI"}));
    EXPECT_EQ(body_text(dsd, diin[0]), "SACD-EM disc-2ch");
    EXPECT_EQ(marks(dsd, diin), expected_marks);
    EXPECT_EQ(length_text(dsd, diin[8]), "The Velmora Quartet");
    EXPECT_EQ(length_text(dsd, diin[9]), "Harbour Lights");
    const std::string comment = "Extracted from SACD: Harbour Lights";
    EXPECT_EQ(be(dsd, cs[4].body + 2, 2), 2024u);  // the disc date
    EXPECT_EQ(be(dsd, cs[4].body + 4, 2), 0x0511u);
    EXPECT_EQ(body_text(dsd, cs[4], 16), comment);
    const char* const titles[] = {"Tide Chart", "Lantern Row"};
    for (std::size_t t = 0; t < 2; ++t)  // track 3 has no texts
        EXPECT_EQ(title_and_track(chunk_body(dsd, cs[5 + t])),
                  std::make_pair(std::string(titles[t]), std::to_string(t + 1) + "/3"));
    EXPECT_EQ(title_and_track(chunk_body(dsd, cs[7])).second, "3/3");

    // The same area compressed: every frame decodes to the unpacked master's, the index finds
    // every frame, and everything after the sound is the same.
    r = image.extract({"--format", "edit-master-dst", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dst_path = image.album() + "/Stereo [Edit Master DST]/Edit Master.dff";
    const Bytes dst = read_file(dst_path);
    const auto ds = dff_chunks(dst);
    ASSERT_EQ(ids_of(ds),
              (std::vector<std::string>{"FVER", "PROP", "DST ", "DSTI", "DIIN", "COMT", "ID3 ", "ID3 ", "ID3 "}));
    const auto prop = sub_chunks(dst, ds[1], 4);
    ASSERT_EQ(ids_of(prop), (std::vector<std::string>{"FS  ", "CHNL", "CMPR", "ABSS", "LSCO"}));
    EXPECT_EQ(id_at(dst, prop[2].body), "DST ");
    const auto frames = sub_chunks(dst, ds[2]);
    ASSERT_EQ(frames.size(), 1 + area_frames);
    EXPECT_EQ(be(dst, frames[0].body, 4), area_frames);
    ASSERT_EQ(ds[3].size, 12 * area_frames);
    for (std::size_t k = 0; k < area_frames; ++k) {
        const Chunk& f = frames[1 + k];
        EXPECT_EQ(be(dst, ds[3].body + 12 * k, 8), f.body) << k;
        EXPECT_EQ(be(dst, ds[3].body + 12 * k + 8, 4), f.size) << k;
        EXPECT_TRUE(decoded_interleaved(chunk_body(dst, f), 2) ==
                    Bytes(dsd.begin() + static_cast<std::ptrdiff_t>(cs[2].body + k * 2 * kFrameBytes),
                          dsd.begin() + static_cast<std::ptrdiff_t>(cs[2].body + (k + 1) * 2 * kFrameBytes)))
            << "frame " << k;
    }
    EXPECT_EQ(tail_chunks(dst, ds, 4), tail_chunks(dsd, cs, 3));

    if (!have_ffmpeg()) return;
    const auto dj = probe(dsd_path), tj = probe(dst_path);
    for (const auto* j : {&dj, &tj}) {
        ASSERT_FALSE(j->is_discarded());
        EXPECT_EQ((*j)["streams"][0]["channels"].get<int>(), 2);
        EXPECT_NEAR(std::stod((*j)["format"]["duration"].get<std::string>()), area_frames / 75.0, 0.005);
        EXPECT_EQ(tag(*j, "artist"), "The Velmora Quartet");
        EXPECT_EQ(tag(*j, "title"), "Harbour Lights");
        EXPECT_EQ(tag(*j, "general_remark"), comment);
    }
    EXPECT_EQ(dj["streams"][0]["codec_name"], "dsd_msbf");
    EXPECT_EQ(tj["streams"][0]["codec_name"], "dst");
    const auto dsd_pcm = decode(dsd_path, image.dir.file("dsd.pcm"));
    ASSERT_EQ(dsd_pcm.size(), 2 * area_frames * kFrameBytes);
    EXPECT_TRUE(decode(dst_path, image.dir.file("dst.pcm")) == dsd_pcm) << "FFmpeg's PCM of the two masters differs";
}

TEST(ExtractCli, EditMastersOfDstAreasCopyTheFrames) {
    const Image image(dst_spec());
    struct Area {
        std::size_t index;
        const char* folder;
        std::uint32_t channels;
        std::uint16_t loudspeakers;
    };
    const Area areas[] = {{0, "/Stereo [Edit Master DST]", 2, 0}, {1, "/Multichannel [Edit Master DST]", 6, 4}};
    std::vector<Bytes> first_run;
    for (const char* format : {"edit-master-dst", "edit-master"}) {
        SCOPED_TRACE(format);
        auto r = image.extract({"--format", format, "--area", "all", "--overwrite"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "  track 1 of 1 ...\n  track 1 of 1 ...\n");
        std::vector<Bytes> files;
        for (const Area& a : areas) {
            SCOPED_TRACE(a.folder);
            const std::string path = image.album() + a.folder + "/Edit Master.dff";
            files.push_back(read_file(path));
            const Bytes& f = files.back();
            const auto cs = dff_chunks(f);
            ASSERT_EQ(ids_of(cs).size(), 6u + image.spec.areas[a.index].tracks.size());
            const auto prop = sub_chunks(f, cs[1], 4);
            EXPECT_EQ(be(f, prop[1].body, 2), a.channels);
            EXPECT_EQ(be(f, prop[4].body, 2), a.loudspeakers);
            EXPECT_EQ(body_text(f, sub_chunks(f, cs[4])[0]), "SACD-EM disc-" + std::to_string(a.channels) + "ch");
            // Every frame of the area, pauses included, exactly as the disc stores it.
            const AreaSpec& spec = image.spec.areas[a.index];
            const auto frames = sub_chunks(f, cs[2]);
            const std::uint32_t total = area_frame(spec, spec.tracks.size() - 1, spec.tracks.back().frames);
            ASSERT_EQ(frames.size(), 1 + total);
            for (std::uint32_t k = 0; k < total; ++k)
                EXPECT_TRUE(chunk_body(f, frames[1 + k]) == spec.dst_frame(k)) << "frame " << k << " differs from the disc's";
        }
        // Both formats copy a DST area's frames: the same files.
        if (first_run.empty()) {
            first_run = files;
        } else {
            EXPECT_TRUE(files == first_run);
        }
    }

    if (!have_ffmpeg()) return;
    // The multichannel area has no pauses, so every frame is coded and FFmpeg can judge the sound.
    const std::string mch = image.album() + "/Multichannel [Edit Master DST]/Edit Master.dff";
    const auto j = probe(mch);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["streams"][0]["codec_name"], "dst");
    EXPECT_EQ(j["streams"][0]["channels"].get<int>(), 6);
    write_file(image.dir.file("ref.raw"), interleave(track_dsd(image.spec, 1, 0)));
    const auto reference = decode(image.dir.file("ref.raw"), image.dir.file("ref.pcm"), 6);
    const auto pcm = decode(mch, image.dir.file("mch.pcm"));
    EXPECT_EQ(pcm.size(), reference.size());
    expect_same_pcm(reference, pcm, 6, 0);
    const auto sj = probe(image.album() + "/Stereo [Edit Master DST]/Edit Master.dff");
    ASSERT_FALSE(sj.is_discarded());
    EXPECT_EQ(sj["streams"][0]["channels"].get<int>(), 2);
    EXPECT_NEAR(std::stod(sj["format"]["duration"].get<std::string>()), 31 / 75.0, 0.005);
}

TEST(ExtractCli, EditMasterRefusalsInBothLanguages) {
    ImageSpec overlap = cheap_spec(2, 2);
    overlap.defects.overlapping_windows = true;
    overlap.areas[0].tracks[1].pause_frames = 0;
    const Image overlapping(overlap);
    for (const char* lang : {"en", "ru"}) {
        SCOPED_TRACE(lang);
        auto r = overlapping.extract({"--format", "edit-master", "--area", "stereo", "--lang", lang});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(lang) == "en"
                             ? "extract: building markers failed: marker model error - track music end overlaps the "
                               "next track start\n"
                             : "extract: не удалось построить маркеры: ошибка модели маркеров - конец музыки трека "
                               "заходит на начало следующего трека\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(overlapping.out)) << ::testing::PrintToString(tree(overlapping.out));
    }

    const Image image(cheap_spec(2, 2));
    const std::string folder = image.album() + "/Stereo [Edit Master DST]";
    fs::create_directories(folder);
    const std::string existing = folder + "/Edit Master.dff";
    write_file(existing, Bytes{'m', 'i', 'n', 'e'});
    auto r = image.extract({"--format", "edit-master-dst", "--area", "stereo", "--lang", "ru"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "extract: файл уже существует: " + existing + "\n");
    EXPECT_EQ(read_file(existing), (Bytes{'m', 'i', 'n', 'e'}));
    // With --overwrite it is replaced; the identifier names the image file.
    const std::string renamed = image.dir.file("Harbour Lights.v2.iso");
    fs::copy_file(image.path, renamed);
    r = run_cli({"extract", renamed, "-o", image.out, "--format", "edit-master-dst", "--area", "stereo",
                 "--compression", "turbo", "--overwrite"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes f = read_file(existing);
    const auto cs = dff_chunks(f);
    ASSERT_EQ(ids_of(cs).at(4), "DIIN");
    EXPECT_EQ(body_text(f, sub_chunks(f, cs[4])[0]), "SACD-EM Harbour Lights.v2-2ch");
}

TEST(ExtractCli, ExistingFileStopsTheAreaUnlessOverwriting) {
    const Image image(cheap_spec(3, 2));
    const std::string folder = image.album() + "/Stereo [DFF-DSD]";
    fs::create_directories(folder);
    const std::string existing = folder + "/02 - Lantern Row.dff";
    write_file(existing, Bytes{'m', 'i', 'n', 'e'});

    auto r = image.extract({"--format", "dsdiff", "--area", "stereo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "extract: file already exists: " + existing + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(folder), std::vector<std::string>{"02 - Lantern Row.dff"});
    EXPECT_EQ(read_file(existing), (Bytes{'m', 'i', 'n', 'e'}));

    // A selection that leaves the existing file alone goes ahead.
    r = image.extract({"--format", "dsdiff", "--area", "stereo", "--track", "1,3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  track 1 of 2 ...\n  (track 3) 2 of 2 ...\n" "Note: 15 frames (0.20 s) between tracks are in no file; --gaps append keeps them\n");
    EXPECT_EQ(read_file(existing), (Bytes{'m', 'i', 'n', 'e'}));

    r = image.extract({"--format", "dsdiff", "--area", "stereo", "--overwrite"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(folder),
              (std::vector<std::string>{"01 - Tide Chart.dff", "02 - Lantern Row.dff", "03 - North Pier.dff"}));
    EXPECT_TRUE(dff_sound(existing) == interleave(track_dsd(image.spec, 0, 1)));
}

TEST(ExtractCli, FailingTrackLeavesNoPartialFileAndKeepsEarlierTracks) {
    Image image(cheap_spec(3, 3));
    // Damage a frame of track 2: a continuation packet in its second sector becomes
    // supplementary data, so the frame it belongs to comes out short.
    Bytes iso = read_file(image.path);
    const std::size_t at = std::size_t{image.built.areas[0].track_lsns[1] + 1} * 2048;
    const int packets = iso[at] >> 5;
    std::size_t short_by = 0;
    for (int p = 0; p < packets && !short_by; ++p) {
        std::uint8_t* info = &iso[at + 1 + 2 * static_cast<std::size_t>(p)];
        const unsigned v = info[0] << 8 | info[1];
        if ((v & 0x8000) == 0 && ((v >> 11) & 7) == 2) {
            info[0] = static_cast<std::uint8_t>((info[0] & ~0x38) | (3 << 3));
            short_by = v & 0x7FF;
        }
    }
    ASSERT_GT(short_by, 0u) << "no continuation packet in that sector";
    write_file(image.path, iso);

    auto r = image.extract({"--format", "dsf", "--area", "stereo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  track 1 of 3 ...\n  track 2 of 3 ...\nextract: track 2: plain DSD frame 0 holds " +
                         std::to_string(9408 - short_by) + " bytes instead of 9408\n");
    EXPECT_EQ(r.out, "");
    const std::string folder = image.album() + "/Stereo [DSF]";
    EXPECT_EQ(listing(folder), std::vector<std::string>{"01 - Tide Chart.dsf"});
    EXPECT_TRUE(read_dsf(folder + "/01 - Tide Chart.dsf").data == dsf_blocks(track_dsd(image.spec, 0, 0)));

    // The same in Russian.
    fs::remove_all(image.out);
    r = image.extract({"--format", "dsdiff", "--area", "stereo", "--lang", "ru"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("  трек 1 из 3 ...\n  трек 2 из 3 ...\nextract: трек 2: несжатый DSD-кадр ", 0), 0u) << r.err;
    EXPECT_EQ(listing(image.album() + "/Stereo [DFF-DSD]"), std::vector<std::string>{"01 - Tide Chart.dff"});

    // Compressing to DST stops at the same frame, while the chunk is read, before it is encoded.
    r = image.extract({"--format", "dsdiff-dst", "--area", "stereo", "--compression", "turbo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  track 1 of 3 ...\n  track 2 of 3 ...\nextract: track 2: plain DSD frame 0 holds " +
                         std::to_string(9408 - short_by) + " bytes instead of 9408\n");
    EXPECT_EQ(listing(image.album() + "/Stereo [DFF-DST]"), std::vector<std::string>{"01 - Tide Chart.dff"});
}

// Names longer than a file system takes are shortened at a character boundary, keeping the
// track number and the extension, so that even the side file's name fits 255 bytes.
TEST(ExtractCli, LongNamesAreShortenedToFitOnePathComponent) {
    ImageSpec spec = cheap_spec(3, 3);
    spec.text_channels = {TextChannelSpec{"ja", sacd::CharSet::Value::RisShiftJis}};
    std::string album;
    for (int i = 0; i < 90; ++i) album += "\u97f3";  // 90 characters of 3 bytes each
    spec.master_texts[0][sacd::MasterField::AlbumTitle] = album;
    spec.master_texts[0].erase(sacd::MasterField::AlbumArtist);
    spec.master_texts[0].erase(sacd::MasterField::DiscArtist);
    // Track 1's file name is 248 bytes, 256 with ".partial"; tracks 2 and 3 share a long title.
    spec.areas[0].tracks[0].texts[0][sacd::TrackField::Title] = std::string(248 - 9, 'a');
    const std::string shared = std::string(236, 'b') + "\u97f3\u97f3" + std::string(60, 'c');
    spec.areas[0].tracks[1].texts[0][sacd::TrackField::Title] = shared + "2";
    spec.areas[0].tracks[2].texts[0][sacd::TrackField::Title] = shared + "3";
    const Image image(spec);
    for (const char* format : {"dsf", "dsdiff"}) {
        auto r = image.extract({"--format", format, "--area", "stereo"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::vector<std::string> folders = listing(image.out);
    ASSERT_EQ(folders.size(), 1u);
    const std::string& folder = folders[0];
    EXPECT_LE(folder.size(), 255u);
    EXPECT_EQ(folder, [&] {
        std::string f = album + " (2024)";
        return f.substr(0, 255 / 3 * 3);  // whole characters only
    }());
    const std::vector<std::string> files = listing(image.out + "/" + folder + "/Stereo [DSF]");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], "01 - " + std::string(247 - 9, 'a') + ".dsf");  // 255 with ".partial"
    // 247 bytes leave 238 for the title: the cut falls inside the first three-byte character,
    // which goes whole; the numbers keep the two names apart.
    EXPECT_EQ(files[1], "02 - " + std::string(236, 'b') + ".dsf");
    EXPECT_EQ(files[2], "03 - " + std::string(236, 'b') + ".dsf");
    for (const std::string& f : files) EXPECT_LE(f.size() + 8, 255u) << f;
    EXPECT_EQ(listing(image.out + "/" + folder + "/Stereo [DFF-DSD]").size(), 3u);
    EXPECT_TRUE(read_dsf(image.out + "/" + folder + "/Stereo [DSF]/" + files[1]).data ==
                dsf_blocks(track_dsd(image.spec, 0, 1)));
}

// The discs of a set can share a folder: their file names start with the disc number.
TEST(ExtractCli, DiscsOfASetArePrefixedWithTheirNumber) {
    ImageSpec spec = cheap_spec(2, 3);
    spec.album_set_size = 3;
    spec.album_sequence = 2;
    const Image image(spec);
    auto r = image.extract({"--format", "dsf", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(image.album() + "/Stereo [DSF]"),
              (std::vector<std::string>{"2-01 - Tide Chart.dsf", "2-02 - Lantern Row.dsf"}));
    r = image.extract({"--format", "edit-master", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(image.album() + "/Stereo [Edit Master DSD]"), std::vector<std::string>{"2-Edit Master.dff"});

    // A single disc (a set of one) has no prefix.
    spec.album_set_size = 1;
    spec.album_sequence = 1;
    const Image single(spec);
    r = single.extract({"--format", "dsf", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(single.album() + "/Stereo [DSF]"),
              (std::vector<std::string>{"01 - Tide Chart.dsf", "02 - Lantern Row.dsf"}));
}

// The pauses between tracks are left out, and said; --gaps append puts each at the end of the
// track before it, so that the files played in order are the area's programme from track 1's
// start on, without a frame lost.
TEST(ExtractCli, PausesBetweenTracksAreDroppedWithANoteOrAppended) {
    ImageSpec spec = plain_spec(3, 10);  // pauses of 15 frames before tracks 2 and 3
    spec.areas[0].tracks[0].pause_frames = 5;  // a pre-gap, which no mode keeps
    const Image image(spec);
    const std::vector<Bytes> area = area_dsd(image.spec, 0);
    // Planar channel bytes of area frames [from, to).
    auto slice = [&](std::size_t from, std::size_t to) {
        std::vector<Bytes> out;
        for (const Bytes& c : area)
            out.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(from * kFrameBytes),
                             c.begin() + static_cast<std::ptrdiff_t>(to * kFrameBytes));
        return out;
    };
    const std::string names[] = {"01 - Tide Chart", "02 - Lantern Row", "03 - Track"};

    auto r = image.extract({"--format", "dsdiff", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  track 1 of 3 ...\n  track 2 of 3 ...\n  track 3 of 3 ...\n"
                     "Note: 30 frames (0.40 s) between tracks are in no file; --gaps append keeps them\n");
    EXPECT_TRUE(dff_sound(image.album() + "/Stereo [DFF-DSD]/" + names[0] + ".dff") == interleave(slice(5, 15)));

    for (const char* format : {"dsdiff", "dsf"}) {
        SCOPED_TRACE(format);
        r = image.extract({"--format", format, "--area", "stereo", "--gaps", "append", "--overwrite"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "  track 1 of 3 ...\n  track 2 of 3 ...\n  track 3 of 3 ...\n");
    }
    Bytes joined;
    for (const std::string& name : names) {
        const Bytes sound = dff_sound(image.album() + "/Stereo [DFF-DSD]/" + name + ".dff");
        joined.insert(joined.end(), sound.begin(), sound.end());
    }
    EXPECT_TRUE(joined == interleave(slice(5, area[0].size() / kFrameBytes)));
    // DSF files carry the real length: 25, 25 and 10 frames.
    const std::size_t bounds[] = {5, 30, 55, 65};
    for (std::size_t t = 0; t < 3; ++t) {
        const DsfFile f = read_dsf(image.album() + "/Stereo [DSF]/" + names[t] + ".dsf");
        EXPECT_EQ(f.samples, (bounds[t + 1] - bounds[t]) * 37632) << t;
        EXPECT_TRUE(f.data == dsf_blocks(slice(bounds[t], bounds[t + 1]))) << t;
    }

    // One track alone takes its pause too: the scan goes on to the next track's start.
    fs::remove_all(image.out);
    r = image.extract({"--format", "dsdiff", "--area", "stereo", "--track", "2", "--gaps", "append"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dff_sound(image.album() + "/Stereo [DFF-DSD]/" + names[1] + ".dff") == interleave(slice(30, 55)));
    r = image.extract({"--format", "dsf", "--area", "stereo", "--track", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Note: 15 frames (0.20 s) between tracks"), std::string::npos) << r.err;

    r = image.extract({"--format", "dsf", "--area", "stereo", "--gaps", "keep"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "extract: --gaps must be append or drop (got: keep)\n");
}

namespace {

// Runs the binary with standard error on a pseudo-terminal (standard output discarded) and
// returns its exit status and everything it drew there.
std::pair<int, std::string> run_on_terminal(const std::vector<std::string>& args) {
    std::vector<std::string> all = {cli_binary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    termios raw{};
    cfmakeraw(&raw);  // no "\n" -> "\r\n": the bytes arrive as written
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string drawn;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) drawn.append(buf, static_cast<std::size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, drawn};
}

}  // namespace

// On a terminal the current track is one line redrawn in place, with its percentage and its
// area; elsewhere the plain lines stay exactly as they were.
TEST(ExtractCli, ProgressOnATerminalIsRedrawnInPlace) {
    const Image image(cheap_spec(2, 3));
    auto [status, drawn] = run_on_terminal({"extract", image.path, "-o", image.out, "--format", "dsf", "--area",
                                            "stereo", "--gaps", "append"});
    ASSERT_EQ(status, 0) << drawn;
    EXPECT_EQ(drawn, "\r  track 1 of 2 ... 0% (Stereo [DSF])\r  track 1 of 2 ... 100% (Stereo [DSF])\n"
                     "\r  track 2 of 2 ... 0% (Stereo [DSF])\r  track 2 of 2 ... 100% (Stereo [DSF])\n");

    // A line to say in the middle starts on a line of its own.
    std::tie(status, drawn) = run_on_terminal({"extract", image.path, "-o", image.out, "--format", "dsdiff", "--area",
                                               "stereo", "--track", "1", "--lang", "ru"});
    ASSERT_EQ(status, 0) << drawn;
    EXPECT_EQ(drawn, "\r  трек 1 из 1 ... 0% (Stereo [DFF-DSD])\r  трек 1 из 1 ... 100% (Stereo [DFF-DSD])\n"
                     "Примечание: кадров между треками, не попавших ни в один файл: 15 (0.20 с); --gaps append их "
                     "сохраняет\n");

    // Not a terminal: today's lines.
    auto r = image.extract({"--format", "dsf", "--area", "stereo", "--overwrite", "--gaps", "append"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "  track 1 of 2 ...\n  track 2 of 2 ...\n");
}

TEST(ExtractCli, OneTrackOfTenStopsTheScanAtItsEnd) {
    // Ten tracks of 4 frames, 15-frame pauses from track 2 on: track 3 ends at frame
    // 4 + 15 + 4 + 15 + 4 = 42, and the pause after it (counted in the note) at 57.
    const Image image(cheap_spec(10, 4));
    auto r = image.extract({"--format", "dsf", "--area", "stereo", "--track", "3"}, {{"SACD_EXTRACT_TIMINGS", ""}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex expected(
        "\\[extract-timings\\] area demux: \\d+\\.\\d\\ds \\(io \\d+\\.\\d\\ds / parse \\d+\\.\\d\\ds; 57 frames, (\\d+) "
        "sectors\\)\n"
        "\\[extract-timings\\] segment: \\d+\\.\\d\\ds\n"
        "  \\(track 3\\) 1 of 1 \\.\\.\\.\n"
        "Note: 15 frames \\(0\\.20 s\\) between tracks are in no file; --gaps append keeps them\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, expected)) << r.err;
    const BuiltArea& area = image.built.areas[0];
    // The scan ended in the sector where frame 57 (track 4) starts.
    EXPECT_LE(std::stoul(m[1].str()), area.track_lsns[3] - area.audio_start + 1);
    EXPECT_GT(std::stoul(m[1].str()), area.track_lsns[2] - area.audio_start + 1);
    const std::string folder = image.album() + "/Stereo [DSF]";
    EXPECT_EQ(listing(folder), std::vector<std::string>{"03 - North Pier.dsf"});
    EXPECT_TRUE(read_dsf(folder + "/03 - North Pier.dsf").data == dsf_blocks(track_dsd(image.spec, 0, 2)));

    // Without the switch, no timing lines; the whole area is scanned for the last track.
    r = image.extract({"--format", "dsf", "--area", "stereo", "--track", "10", "--overwrite"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  (track 10) 1 of 1 ...\n");
    EXPECT_TRUE(read_dsf(folder + "/10 - Low Water.dsf").data == dsf_blocks(track_dsd(image.spec, 0, 9)));
}

TEST(ExtractCli, ImageAndAreaFailures) {
    testsupport::TempDir dir;
    const std::string out = dir.file("out");
    write_file(dir.file("notes.iso"), Bytes(600 * 2048, 0x20));

    ImageSpec reserved = cheap_spec(2, 2);
    reserved.defects.audio_reserved_bit = true;
    const Image reserved_image(reserved);
    ImageSpec overlap = cheap_spec(2, 2);
    overlap.defects.overlapping_windows = true;
    overlap.areas[0].tracks[1].pause_frames = 0;
    const Image overlap_image(overlap);
    const Image stereo_only(cheap_spec(1, 2));

    struct Case {
        std::string image;
        std::vector<std::string> extra;
        std::string err_prefix;  // the whole line when it ends with "\n"
    };
    const Case cases[] = {
        {dir.file("missing.iso"), {}, "extract: could not read the image: "},
        {dir.file("notes.iso"), {}, "extract: file not recognised as a SACD image\n"},
        {stereo_only.path, {"--area", "mch"}, "extract: the disc has no requested area (mch)\n"},
        {reserved_image.path, {},
         "extract: demultiplexing failed: reserved field Audio_Header.Reserved was not zero (refusing to guess)\n"},
        {overlap_image.path, {},
         "extract: segmentation failed: cannot demux audio area (refusing to guess): track time windows overlap\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err_prefix);
        std::vector<std::string> args = {"extract", c.image, "-o", out, "--format", "dsf"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        if (c.extra.empty()) args.insert(args.end(), {"--area", "stereo"});
        auto r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        if (c.err_prefix.back() == '\n')
            EXPECT_EQ(r.err, c.err_prefix);
        else
            EXPECT_EQ(r.err.rfind(c.err_prefix, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(out)) << "left behind: " << ::testing::PrintToString(tree(out));
    }
}

TEST(ExtractCli, WithoutTextsNamesComeFromTheImageAndTrackNumbers) {
    ImageSpec spec = cheap_spec(2, 2);
    spec.master_texts.clear();
    for (TrackSpec& t : spec.areas[0].tracks) t.texts.clear();
    const Image image(spec);
    auto r = image.extract({"--format", "dsf", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string folder = image.out + "/disc/Stereo [DSF]";
    ASSERT_EQ(listing(folder), (std::vector<std::string>{"01 - Track.dsf", "02 - Track.dsf"}));
    EXPECT_TRUE(read_dsf(folder + "/02 - Track.dsf").data == dsf_blocks(track_dsd(image.spec, 0, 1)));

    // A given album name wins, sanitised.
    r = image.extract({"--format", "dsf", "--area", "stereo", "--album-name", "Live: 1999?", "--track", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(image.out + "/Live_ 1999_/Stereo [DSF]"), std::vector<std::string>{"01 - Track.dsf"});
}

TEST(ExtractCli, NineDeclaredTextChannelsWarnAndGoOn) {
    ImageSpec spec = cheap_spec(1, 2);
    spec.declared_text_channels = 9;
    const Image image(spec);
    auto r = image.extract({"--format", "dsdiff", "--area", "stereo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Warning: the disc declares 9 text channels, the format allows at most 8.\n  track 1 of 1 ...\n");
    EXPECT_EQ(tree(image.out).size(), 3u) << ::testing::PrintToString(tree(image.out));
}

// ---- hostile images, hostile names, interrupted runs ---------------------------------------

namespace {

// Reads the image, lets `change` damage it, writes it back.
void patch_image(const std::string& path, const std::function<void(Bytes& iso)>& change) {
    Bytes iso = read_file(path);
    change(iso);
    write_file(path, iso);
}

// Byte `offset` of sector `lsn`.
std::uint8_t& at(Bytes& iso, std::uint32_t lsn, std::size_t offset) { return iso[std::size_t{lsn} * 2048 + offset]; }

// Both copies of an area's TOC block get the same change at `offset` of their sector `sector`.
void patch_toc(Bytes& iso, const BuiltArea& area, std::uint32_t sector, std::size_t offset,
               std::initializer_list<std::uint8_t> bytes) {
    for (std::uint32_t toc : {area.toc1, area.toc2}) {
        std::size_t i = 0;
        for (std::uint8_t b : bytes) at(iso, toc + sector, offset + i++) = b;
    }
}

// A plain-DSD stereo area of two tracks and a DST-coded 6-channel area (uncoded DST frames)
// of one track.
ImageSpec stereo_and_six(std::uint32_t frames) {
    ImageSpec spec = cheap_spec(2, frames);
    AreaSpec mch = spec.areas[0];
    mch.multichannel = true;
    mch.channel_count = 6;
    mch.frame_format = 0;
    mch.tracks.pop_back();
    spec.areas.push_back(mch);
    return spec;
}

bool has_partial_file(const std::string& root) {
    for (const std::string& name : tree(root))
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".partial") == 0) return true;
    return false;
}

}  // namespace

TEST(ExtractCli, SideFilesAndFinalNamesAreNeverFollowedThroughLinks) {
    const Image image(cheap_spec(2, 2));
    const std::string folder = image.album() + "/Stereo [DSF]";
    const std::string first = folder + "/01 - Tide Chart.dsf", second = folder + "/02 - Lantern Row.dsf";
    const std::string outside = image.dir.file("outside.bin"), outside_folder = image.dir.file("outside");
    const std::string nowhere = image.dir.file("nowhere.bin");
    const Bytes mine = {'m', 'i', 'n', 'e'};
    write_file(outside, mine);
    fs::create_directory(outside_folder);
    const Bytes first_audio = dsf_blocks(track_dsd(image.spec, 0, 0));
    auto untouched_outside = [&] {
        EXPECT_EQ(read_file(outside), mine);
        EXPECT_TRUE(fs::is_empty(outside_folder));
        EXPECT_FALSE(fs::exists(nowhere));
    };
    auto is_written_track = [&](const std::string& path) {
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
        EXPECT_TRUE(read_dsf(path).data == first_audio);
    };
    struct Plant {
        const char* what;
        std::function<void(const std::string& at)> make;
    };
    const Plant plants[] = {
        {"link to a file outside", [&](const std::string& p) { fs::create_symlink(outside, p); }},
        {"dangling link", [&](const std::string& p) { fs::create_symlink(nowhere, p); }},
        {"link to a folder outside", [&](const std::string& p) { fs::create_symlink(outside_folder, p); }},
        {"file left by a killed run", [&](const std::string& p) { write_file(p, Bytes(5000, 0xEE)); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        // At the side file: removed as an entry and made anew; the run goes ahead.
        fs::remove_all(image.out);
        fs::create_directories(folder);
        plant.make(first + ".partial");
        auto r = image.extract({"--format", "dsf", "--area", "stereo"});
        EXPECT_EQ(r.status, 0) << r.err;
        is_written_track(first);
        EXPECT_FALSE(has_partial_file(image.out)) << ::testing::PrintToString(tree(image.out));
        untouched_outside();

        // At the final name: refused without --overwrite, replaced as an entry with it.
        fs::remove_all(image.out);
        fs::create_directories(folder);
        plant.make(first);
        r = image.extract({"--format", "dsf", "--area", "stereo"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "extract: file already exists: " + first + "\n");
        EXPECT_EQ(listing(folder), std::vector<std::string>{"01 - Tide Chart.dsf"});
        r = image.extract({"--format", "dsf", "--area", "stereo", "--overwrite"});
        EXPECT_EQ(r.status, 0) << r.err;
        is_written_track(first);
        untouched_outside();
    }

    // A folder cannot be replaced by a track file, even with --overwrite; nothing is written.
    fs::remove_all(image.out);
    fs::create_directories(first);
    auto r = image.extract({"--format", "dsf", "--area", "stereo", "--overwrite"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "extract: cannot replace " + first + " with a track file: it is a folder\n");
    EXPECT_EQ(listing(folder), std::vector<std::string>{"01 - Tide Chart.dsf"});
    EXPECT_FALSE(fs::exists(second));
}

TEST(ExtractCli, AreasAreNamedByTheirSignatureAndNeverWriteOnePathTwice) {
    Image image(stereo_and_six(2));
    // The multichannel Area TOC declares loudspeaker configuration 0, as a stereo one does.
    patch_image(image.path, [&](Bytes& iso) { patch_toc(iso, image.built.areas[1], 0, 33, {0}); });
    for (int run = 0; run < 2; ++run) {  // the second run overwrites the first run's files
        auto r = image.extract({"--format", "dsf", "--area", "all", "--overwrite"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string stereo = image.album() + "/Stereo [DSF]", mch = image.album() + "/Multichannel [DSF]";
        EXPECT_EQ(r.out.rfind("Extracted: 2 file(s) -> " + stereo + "\nExtracted: 1 file(s) -> " + mch +
                                  "\nDone: 3 file(s) total in ",
                              0),
                  0u)
            << r.out;
        EXPECT_EQ(listing(stereo), (std::vector<std::string>{"01 - Tide Chart.dsf", "02 - Lantern Row.dsf"}));
        EXPECT_EQ(listing(mch), std::vector<std::string>{"01 - Tide Chart.dsf"});
        EXPECT_EQ(read_dsf(stereo + "/01 - Tide Chart.dsf").channels, 2u);
        EXPECT_EQ(read_dsf(mch + "/01 - Tide Chart.dsf").channels, 6u);
    }

    // Both Area TOCs carry the two-channel signature: both are "Stereo", and one run would write
    // the same files twice. Refused before anything is written.
    fs::remove_all(image.out);
    patch_image(image.path, [&](Bytes& iso) {
        const char* two = "TWOCHTOC";
        for (std::uint32_t toc : {image.built.areas[1].toc1, image.built.areas[1].toc2})
            std::copy(two, two + 8, &at(iso, toc, 0));
    });
    auto r = image.extract({"--format", "dsf", "--area", "stereo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "extract: two outputs of this run share the path " + image.album() +
                         "/Stereo [DSF]/01 - Tide Chart.dsf - nothing was written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(image.out)) << ::testing::PrintToString(tree(image.out));
}

TEST(ExtractCli, FramesLargerThanTheFormatAllowsAreRefusedBeforeTheyAreRead) {
    // Every Frame_Start bit but the area's first is cleared: the whole area becomes one frame.
    auto one_frame = [](Image& image) {
        const BuiltArea& area = image.built.areas[0];
        patch_image(image.path, [&](Bytes& iso) {
            for (std::uint32_t lsn = area.audio_start; lsn <= area.audio_end; ++lsn) {
                const int packets = at(iso, lsn, 0) >> 5;
                for (int p = lsn == area.audio_start ? 1 : 0; p < packets; ++p) at(iso, lsn, 1 + 2 * p) &= 0x7F;
            }
        });
    };
    Image plain(cheap_spec(2, 3));
    one_frame(plain);
    ImageSpec dst = cheap_spec(2, 3);
    dst.areas[0].frame_format = 0;
    Image coded(dst);
    one_frame(coded);
    struct Case {
        const Image* image;
        const char* format;
        std::uint64_t max;
    };
    const Case cases[] = {
        {&plain, "dsf", 9408},          {&plain, "dsdiff", 9408},
        {&coded, "dsdiff-dst", 20864},  {&coded, "dsf", 20864},  {&coded, "dsdiff", 20864},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto r = c.image->extract({"--format", c.format, "--area", "stereo"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "extract: demultiplexing failed: cannot demux audio area (refusing to guess): frame 0 (from "
                         "sector " + std::to_string(c.image->built.areas[0].audio_start) + ") holds more than " +
                             std::to_string(c.max) + " bytes, the most a frame of this area can hold\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(c.image->out)) << ::testing::PrintToString(tree(c.image->out));
    }
}

TEST(ExtractCli, TrackWindowsTheAudioDoesNotFillAreWrittenWithAWarning) {
    // Windows: track 1 [0, 2), track 2 [17, 19), track 3 [34, 36); the area holds 36 frames.
    Image image(cheap_spec(3, 2));
    patch_image(image.path, [&](Bytes& iso) {
        const BuiltArea& area = image.built.areas[0];
        patch_toc(iso, area, 2, 1028 + 4 * 1, {0, 1, 25});  // track 2 lasts 100 frames: past the end
        patch_toc(iso, area, 2, 8 + 4 * 2, {90, 0, 0});     // track 3 starts at 90:00:00...
        patch_toc(iso, area, 2, 1028 + 4 * 2, {1, 0, 0});   // ...and lasts 4500 frames
    });
    const std::string folder = image.album() + "/Stereo [DSF]";
    auto r = image.extract({"--format", "dsf", "--area", "stereo"});
    EXPECT_EQ(r.status, 1);
    // Track 2 keeps the 19 frames from its start to the area's end (track 3's old place included).
    EXPECT_EQ(r.err, "  track 1 of 3 ...\n  track 2 of 3 ...\nWarning: track 2: 19 of 100 frames found on the disc\n"
                     "  track 3 of 3 ...\nWarning: track 3: 0 of 4500 frames found on the disc\n"
                     "Note: 15 frames (0.20 s) between tracks are in no file; --gaps append keeps them\n");
    EXPECT_EQ(r.out.rfind("Extracted: 3 file(s) -> " + folder + "\nDone: 3 file(s) total in ", 0), 0u) << r.out;
    EXPECT_EQ(read_dsf(folder + "/02 - Lantern Row.dsf").samples, 19u * 37632);
    EXPECT_EQ(read_dsf(folder + "/03 - North Pier.dsf").samples, 0u);

    // A selection without those tracks is unaffected; one with track 3 warns about it alone.
    r = image.extract({"--format", "dsf", "--area", "stereo", "--track", "1", "--overwrite"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  track 1 of 1 ...\nNote: 15 frames (0.20 s) between tracks are in no file; --gaps append keeps them\n");
    r = image.extract({"--format", "dsdiff", "--area", "stereo", "--track", "1,3", "--lang", "ru"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  трек 1 из 2 ...\n  (трек 3) 2 из 2 ...\nПредупреждение: трек 3: на диске найдено кадров: 0 из 4500\n"
                     "Примечание: кадров между треками, не попавших ни в один файл: 15 (0.20 с); --gaps append их сохраняет\n");
}

TEST(ExtractCli, ControlAndBidiCharactersNeverReachFileNamesOrTheTerminal) {
    ImageSpec spec = cheap_spec(2, 2);
    spec.text_channels[0].charset = sacd::CharSet::Value::Iso8859_1;
    // U+0085 (NEL) and U+009B (CSI) are C1 controls; Latin-1 texts on disc carry them as bytes.
    spec.master_texts[0][sacd::MasterField::AlbumTitle] = "Harbour\xC2\x9B" "2J Lights~";
    spec.areas[0].tracks[0].texts[0][sacd::TrackField::Title] = "Tide\xC2\x85" "Chart";
    Image image(spec);
    // The encoder will not store DEL; the disc's three Master Text copies get it by hand.
    patch_image(image.path, [](Bytes& iso) {
        for (std::uint32_t lsn : {511u, 521u, 531u}) std::replace(&at(iso, lsn, 0), &at(iso, lsn, 2048), '~', '\x7F');
    });
    auto r = image.extract({"--format", "dsf", "--area", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string album = image.out + "/The Velmora Quartet - Harbour_2J Lights_ (2024)";
    EXPECT_EQ(listing(album + "/Stereo [DSF]"), (std::vector<std::string>{"01 - Tide_Chart.dsf", "02 - Lantern Row.dsf"}));
    EXPECT_EQ(r.out.rfind("Extracted: 2 file(s) -> " + album + "/Stereo [DSF]\n", 0), 0u) << r.out;

    // A right-to-left override in a name given on the command line is no safer.
    r = image.extract({"--format", "dsf", "--area", "stereo", "--track", "2", "--album-name", "\xE2\x80\xAEgpj.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(image.out + "/_gpj.exe/Stereo [DSF]"), std::vector<std::string>{"02 - Lantern Row.dsf"});
    for (const std::string* text : {&r.out, &r.err})
        for (const char* raw : {"\xE2\x80\xAE", "\xC2\x85", "\xC2\x9B", "\x7F"}) EXPECT_EQ(text->find(raw), std::string::npos);

    // The text report shows the replacement character; JSON keeps the exact texts, escaped.
    auto text = run_cli({"describe", image.path, "--full"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Harbour\xEF\xBF\xBD" "2J Lights\xEF\xBF\xBD\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("1. Tide\xEF\xBF\xBD" "Chart"), std::string::npos) << text.out;
    auto json = run_cli({"describe", image.path, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* raw : {"\xC2\x85", "\xC2\x9B", "\x7F"}) EXPECT_EQ(json.out.find(raw), std::string::npos);
    EXPECT_NE(json.out.find("Harbour\\u009b2J Lights\\u007f"), std::string::npos) << json.out;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_NE(doc.dump().find("Tide\xC2\x85" "Chart"), std::string::npos) << "the parsed text is exact";
}

namespace {

// The binary, started with its standard output on a pipe that is full before it starts: its
// first line to standard output ("Extracted: ..." after the first area) blocks until the test
// reads, which holds the run at a known point for as long as the test needs.
class HeldExtraction {
public:
    HeldExtraction(const Image& image, std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        out_ = fds[0];
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'f');
        while (::write(fds[1], filler.data(), filler.size()) > 0) held_ += filler.size();
        ::fcntl(fds[1], F_SETFL, 0);

        args.insert(args.begin(), {cli_binary(), "extract", image.path, "-o", image.out});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~HeldExtraction() {
        if (pid_ > 0) finish();
    }

    // Waits (up to 60 s) until `path` exists.
    bool wait_for(const std::string& path) const {
        for (int i = 0; i < 6000 && !fs::exists(path); ++i) ::usleep(10000);
        return fs::exists(path);
    }
    // Sends the signal and waits until the program has taken it (it is no longer pending).
    void signal(int sig) const {
        ::kill(pid_, sig);
        const std::string status = "/proc/" + std::to_string(pid_) + "/status";
        for (int i = 0; i < 6000; ++i) {
            std::ifstream in(status);
            std::string line;
            bool pending = false;
            while (std::getline(in, line))
                if (line.rfind("ShdPnd:", 0) == 0) pending = (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
            if (!pending) return;
            ::usleep(1000);
        }
    }
    // Lets the program go on; returns its exit status (-1 when a signal ended it) and what it
    // printed to standard output.
    std::pair<int, std::string> finish() {
        std::string out;
        char buf[65536];
        for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        ::close(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.substr(std::min(held_, out.size()))};
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::size_t held_ = 0;
};

}  // namespace

TEST(ExtractCli, SigintAndSigtermCancelTheRunCleanly) {
    const Image image(stereo_and_six(3));
    const std::string stereo = image.album() + "/Stereo [DSF]", mch = image.album() + "/Multichannel [DSF]";
    struct Case {
        int sig;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.sig);
        fs::remove_all(image.out);
        HeldExtraction run(image, {"--format", "dsf", "--area", "all"});
        // The stereo area is done; the run waits to print its line, before the 6-channel track.
        ASSERT_TRUE(run.wait_for(stereo + "/02 - Lantern Row.dsf"));
        run.signal(c.sig);
        const auto [status, out] = run.finish();
        EXPECT_EQ(status, c.status);
        const std::string said = "Extracted: 2 file(s) -> " + stereo + "\nCancelled: 2 file(s) complete in 00:0";
        const std::string end = "; no unfinished file was kept.\n";
        EXPECT_EQ(out.rfind(said, 0), 0u) << out;
        EXPECT_EQ(out.size(), said.size() + 1 + end.size()) << out;
        EXPECT_TRUE(out.ends_with(end)) << out;
        // The finished tracks stay, the one that was started is gone with its side file.
        EXPECT_EQ(listing(stereo), (std::vector<std::string>{"01 - Tide Chart.dsf", "02 - Lantern Row.dsf"}));
        EXPECT_TRUE(read_dsf(stereo + "/02 - Lantern Row.dsf").data == dsf_blocks(track_dsd(image.spec, 0, 1)));
        EXPECT_TRUE(listing(mch).empty()) << ::testing::PrintToString(listing(mch));
        EXPECT_FALSE(has_partial_file(image.out));
    }

    // A second Ctrl-C ends the program at once: it does not even finish its line.
    fs::remove_all(image.out);
    HeldExtraction run(image, {"--format", "dsf", "--area", "all"});
    ASSERT_TRUE(run.wait_for(stereo + "/02 - Lantern Row.dsf"));
    run.signal(SIGINT);
    run.signal(SIGINT);
    const auto [status, out] = run.finish();
    EXPECT_EQ(status, 130);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(mch));
}

TEST(ExtractCli, SigintWhileCompressingLeavesNoPartialFile) {
    // Enough music for a second or more of encoding in max mode.
    const Image image(plain_spec(1, 150));
    struct Case {
        const char* format;
        const char* partial;
    };
    const Case cases[] = {{"edit-master-dst", "/Stereo [Edit Master DST]/Edit Master.dff.partial"},
                          {"dsdiff-dst", "/Stereo [DFF-DST]/01 - Tide Chart.dff.partial"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        fs::remove_all(image.out);
        HeldExtraction run(image, {"--format", c.format, "--area", "stereo"});
        ASSERT_TRUE(run.wait_for(image.album() + c.partial));
        ::usleep(200000);  // the frames are read at once; encoding them takes longer
        run.signal(SIGINT);
        const auto [status, out] = run.finish();
        EXPECT_EQ(status, 130);
        EXPECT_EQ(out.rfind("Cancelled: 0 file(s) complete in 00:0", 0), 0u) << out;
        EXPECT_TRUE(out.ends_with("; no unfinished file was kept.\n")) << out;
        EXPECT_FALSE(has_partial_file(image.out)) << ::testing::PrintToString(tree(image.out));
        EXPECT_TRUE(listing(fs::path(image.album() + c.partial).parent_path()).empty());
    }
}
