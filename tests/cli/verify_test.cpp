// The verify command through the real binary: every shape of image the builder makes is whole,
// each fault put into one on purpose is named by its check, and the per-track hashes equal the
// SHA-256 (by coreutils' sha256sum) of the DSD chunk that extract --format dsdiff writes.
#include "sacd/audio/audio_check.h"

#include "tests/support/audio_files.h"
#include "tests/support/dst_test_encoder.h"
#include "tests/support/process.h"
#include "tests/support/sdm_test_signal.h"
#include "tools/image_builder/image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace image_builder;
using testsupport::Bytes;
namespace fs = std::filesystem;

namespace {

// Sector size in bytes; every LSN is turned into a byte offset as lsn * kS.
constexpr std::size_t kS = 2048;
// Bytes of one channel's samples per frame: the width of each slice cut from the test signal.
constexpr std::size_t kFrameBytes = 4704;
// Only this many distinct frames are made; every area frame reuses one of them, chosen by frame
// number modulo 6.
constexpr std::uint32_t kUniqueFrames = 6;

// A DST area whose frames cycle through a few frames of music-like audio, coded by the test-only
// DST writer or stored uncoded; `change` may replace any area frame's bytes.
using FrameChange = std::function<Bytes(std::uint32_t frame, Bytes bytes)>;
// Channel counts other than 2 mark the area multichannel, and each entry of track_frames becomes
// one track of that many frames. All audio is produced here, before the build, and the builder
// later asks for frames through area.dst_frame.
AreaSpec dst_area(std::uint8_t channels, std::vector<std::uint32_t> track_frames, bool coded, FrameChange change = {}) {
    AreaSpec area;
    area.multichannel = channels != 2;
    area.channel_count = channels;
    area.frame_format = 0;
    for (std::uint32_t frames : track_frames) {
        TrackSpec t;
        t.frames = frames;
        area.tracks.push_back(t);
    }
    // Held by shared_ptr so that the lambda stored in the AreaSpec can be copied with it and still
    // reach the same frames after this function returns.
    auto unique = std::make_shared<std::vector<Bytes>>();
    // One signal long enough for all unique frames; the loop below treats `whole` as one byte
    // vector per channel.
    const auto whole = testsupport::sdm_signal(testsupport::SdmContent::Music, channels, kUniqueFrames * kFrameBytes);
    for (std::uint32_t f = 0; f < kUniqueFrames; ++f) {
        dst_test::Planar samples;
        // Frame f takes bytes [f * 4704, (f + 1) * 4704) of every channel; for example, f = 2
        // takes bytes 9408 to 14112.
        for (const Bytes& ch : whole)
            samples.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(f * kFrameBytes),
                                 ch.begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrameBytes));
        // Coded frames go through the test DST encoder with a filter design made from these same
        // samples, and uncoded frames are stored with plain_frame.
        unique->push_back(coded ? dst_test::encode_frame(dst_test::design_spec(samples, 16, false), samples)
                                : dst_test::plain_frame(samples));
    }
    area.dst_frame = [unique, change](std::uint32_t frame) {
        // Frame 7 reuses unique frame 1, but `change` receives the absolute frame number, so one
        // damage can hit frame 7 alone even though its bytes repeat elsewhere.
        Bytes b = (*unique)[frame % kUniqueFrames];
        return change ? change(frame, std::move(b)) : b;
    };
    return area;
}

std::string last_line(const std::string& text) {
    // `end` drops one trailing newline, and rfind looks for the newline before the last line. When
    // there is none, npos + 1 wraps to 0, so the whole text is taken. For "a\nok\n": end = 4,
    // rfind gives 1, and substr(2, 2) is "ok".
    const auto end = text.size() - (text.ends_with('\n') ? 1 : 0);
    return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
}

// The JSON goes through a temporary file to jq -r, which prints raw strings. Exit status 0 is
// expected, and one trailing newline is removed, so single results compare as plain strings while
// multi-line results keep their inner newlines.
std::string jq(const std::string& filter, const std::string& json) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("v.json"), Bytes(json.begin(), json.end()));
    auto r = testsupport::run_process("/usr/bin/jq", {"-r", filter, dir.file("v.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// The sector LSN within [from, from + count) that starts with `signature`.
std::uint64_t find_sector(const Bytes& image, std::uint64_t from, std::uint64_t count, const std::string& signature) {
    // A linear scan that compares the signature with the first bytes of each sector. When nothing
    // matches, it records a test failure and still returns `from`, so the caller goes on.
    for (std::uint64_t l = from; l < from + count; ++l)
        if (std::equal(signature.begin(), signature.end(), image.begin() + static_cast<std::ptrdiff_t>(l * kS))) return l;
    ADD_FAILURE() << signature << " not found";
    return from;
}

// A spec is built by a function, so each test gets a fresh ImageSpec it may freely read.
struct Shape {
    const char* name;
    std::function<ImageSpec()> spec;
};

// The tests below pick entries by index: 1 and 3 are the two shapes with a plain stereo area
// followed by a multichannel DST area.
const Shape kShapes[] = {
    {"plain DSD stereo with pauses", [] { return sample_spec(3, 150); }},
    {"plain stereo and uncoded 6-channel DST with a bridge",
     [] {
         ImageSpec spec = sample_spec(2, 100);
         // The multichannel area copies the stereo area's tracks and changes only its channel
         // count and frame_format, to the 0 that dst_area also uses for DST areas.
         AreaSpec mch = spec.areas[0];
         mch.multichannel = true;
         mch.channel_count = 6;
         mch.frame_format = 0;
         spec.areas.push_back(mch);
         spec.bridge = BridgeSpec{};
         // The image tail is made one sector longer than the bridge's tail file.
         spec.tail_sectors = spec.bridge->tail_file_sectors + 1;
         return spec;
     }},
    {"coded DST stereo", [] {
         ImageSpec spec;
         spec.areas = {dst_area(2, {20, 30}, true)};
         return spec;
     }},
    {"coded 5-channel DST after plain stereo", [] {
         ImageSpec spec = sample_spec(2, 40);
         spec.areas.push_back(dst_area(5, {25, 15}, true));
         return spec;
     }},
    {"lists, padding, gaps, a tail and two text channels", [] {
         ImageSpec spec = sample_spec(2, 60);
         // A second text channel is added. master_texts is resized to two entries, one per
         // channel, and only the second entry gets an album title.
         spec.text_channels.push_back(TextChannelSpec{"de", sacd::CharSet::Value::Iso646});
         spec.master_texts.resize(2);
         spec.master_texts[1][sacd::MasterField::AlbumTitle] = "Hafenlichter";
         spec.gap_before_first_area = 5;
         spec.tail_sectors = 4;
         AreaSpec& a = spec.areas[0];
         a.access_list = true;
         a.toc_padding_sectors = 2;
         a.gap_after_audio = 3;
         // Each track gets one text entry per text channel, matching the two channels above.
         for (auto& t : a.tracks) t.texts.resize(2);
         return spec;
     }},
};

}  // namespace

TEST(Sha256, KnownDigests) {
    // FIPS 180-2, appendix B.1, and the empty message.
    sacd::audio::Sha256 abc;
    const std::string text = "abc";
    // update takes bytes, so the string's characters are viewed as uint8_t through a span.
    abc.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(sacd::audio::hex(abc.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A hasher given no input at all still finishes, yielding the digest of the empty message.
    EXPECT_EQ(sacd::audio::hex(sacd::audio::Sha256().finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Verify, EveryBuilderShapeIsWhole) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        testsupport::TempDir dir;
        const ImageSpec spec = shape.spec();
        auto built = build_image(spec, dir.file("d.iso"));
        ASSERT_TRUE(built.ok()) << built.error();

        // The text report must exit 0, write nothing to stderr, end with the verdict, and contain
        // at least one check line reading ": ok (".
        auto text = testsupport::run_cli({"verify", dir.file("d.iso")});
        EXPECT_EQ(text.status, 0) << text.out << text.err;
        EXPECT_EQ(text.err, "");
        EXPECT_EQ(last_line(text.out), "the image is whole");
        EXPECT_EQ(text.out.find(": ok (") != std::string::npos, true) << text.out;

        auto json = testsupport::run_cli({"verify", dir.file("d.iso"), "--json"});
        EXPECT_EQ(json.status, 0);
        std::size_t tracks = 0;
        for (const auto& a : spec.areas) tracks += a.tracks.size();
        // One CSV line checks five values together: whole is true, there are 0 problems, no check
        // has the status "problems", there is one track entry per spec track, and every track has
        // all its expected frames and a 64-character hex digest.
        EXPECT_EQ(jq("[.whole, .problems, ([.checks[] | select(.status == \"problems\")] | length), (.tracks | length), "
                     "([.tracks[] | select(.frames == .expected_frames and (.sha256 | length) == 64)] | length)] | @csv",
                     json.out),
                  "true,0,0," + std::to_string(tracks) + "," + std::to_string(tracks));
        // The bridge check runs only when the spec has a bridge; otherwise it is listed as skipped
        // rather than left out.
        EXPECT_EQ(jq("[.checks[] | select(.check == \"bridge\") | .status] | join(\",\")", json.out),
                  spec.bridge ? "ok" : "skipped");
        // Four checks cover the whole image and three more cover each area, so one area gives 7
        // checks and two areas give 10.
        EXPECT_EQ(jq("[.checks[] | .check] | length", json.out), std::to_string(4 + 3 * spec.areas.size()));
    }
}

TEST(Verify, HashesAreThoseOfTheExtractedDsdChunks) {
    // Both shapes have a plain stereo area and a multichannel DST area (uncoded in one, coded in
    // the other), so plain and DST hashes are both compared.
    for (const Shape& shape : {kShapes[1], kShapes[3]}) {
        SCOPED_TRACE(shape.name);
        testsupport::TempDir dir;
        const std::string image = dir.file("d.iso");
        ASSERT_TRUE(build_image(shape.spec(), image).ok());
        // Verify runs with three decode threads, while extract below runs with the default, so the
        // hashes must not depend on the thread count.
        auto json = testsupport::run_cli({"verify", image, "--json"}, {{"SACD_DECODE_THREADS", "3"}});
        ASSERT_EQ(json.status, 0) << json.out;
        auto extracted = testsupport::run_cli({"extract", image, "--format", "dsdiff", "--area", "all", "-o", dir.file("out")});
        ASSERT_EQ(extracted.status, 0) << extracted.err;

        // Files in area order (Stereo before Multichannel), tracks in number order.
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(dir.file("out")))
            if (e.path().extension() == ".dff") files.push_back(e.path());
        // When exactly one file's folder starts with "Multi", the comparator returns mb, putting
        // the other file first. Otherwise whole paths are compared.
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            const bool ma = a.parent_path().filename().string().starts_with("Multi");
            const bool mb = b.parent_path().filename().string().starts_with("Multi");
            return ma != mb ? mb : a < b;
        });
        std::string judged;
        for (const fs::path& f : files) {
            // dff_sound takes the sound bytes of the DSD chunk. They are written to a file for
            // sha256sum, whose first 64 output characters are the hex digest.
            const Bytes sound = testsupport::dff_sound(f);
            testsupport::write_file(dir.file("chunk"), sound);
            auto sum = testsupport::run_process("/usr/bin/sha256sum", {dir.file("chunk")});
            ASSERT_EQ(sum.status, 0);
            judged += sum.out.substr(0, 64) + "\n";
        }
        // jq prints one digest per line in the JSON's track order; the added newline matches the
        // one after judged's last digest.
        EXPECT_EQ(jq(".tracks[] | .sha256", json.out) + "\n", judged);
    }
}

TEST(Verify, NamesEachFaultPutInOnPurpose) {
    struct Damage {
        const char* name;
        FrameChange frames;                           // applied to the stereo DST area's frames
        std::function<void(Bytes&, const BuiltImage&)> bytes;  // applied to the image's bytes
        std::string checks;                           // the checks that find problems
        std::string line;                             // part of the report
    };
    // XOR with 0x20 toggles one bit of byte `at` in sector `lsn`, which is enough to make a copy
    // differ from its counterpart.
    auto flip = [](Bytes& b, std::uint64_t lsn, std::size_t at) { b[lsn * kS + at] ^= 0x20; };
    // In each case the bytes change runs after the build, and the frames change runs during it.
    // `checks` lists the failing checks, comma-joined in JSON order, and `line` is a fragment that
    // the text report must contain.
    const Damage damages[] = {
        {"stale Master Text mirror", {}, [&](Bytes& b, const BuiltImage&) { flip(b, 521, 200); },
         "layout,mirrors", "\nmirror copies: Master Text at LSN 521 differs from its primary at LSN 511\n"},
        {"stale manufacturer sector", {}, [&](Bytes& b, const BuiltImage&) { flip(b, 539, 100); }, "mirrors",
         "mirror copies: SACD_Man at LSN 539 differs from its primary at LSN 519\n"},
        {"stale TOC-2 ISRC and genre list", {},
         [&](Bytes& b, const BuiltImage& built) {
             const auto& a = built.areas[0];
             // Only the TOC-2 copy is touched, so it no longer matches TOC-1.
             flip(b, find_sector(b, a.toc2, a.toc_length, "SACD_IGL"), 100);
         },
         "mirrors", "mirror copies: area 1: SACD_IGL at LSN "},
        {"TOC-2 track text no longer recognised", {},
         [&](Bytes& b, const BuiltImage& built) {
             const auto& a = built.areas[0];
             // Byte 0 is part of the signature, so TOC-2's text sector is no longer recognised and
             // the two TOC blocks are laid out differently.
             flip(b, find_sector(b, a.toc2, a.toc_length, "SACDTTxt"), 0);
         },
         "mirrors", "mirror copies: area 1: the TOC-2 block is not laid out like the TOC-1 block (from LSN "},
        {"corrupt DST frame", [](std::uint32_t frame, Bytes b) { return frame == 7 ? Bytes{0x80, 0x00} : b; }, {},
         "frames",
         "stereo area: frames: track 2: 1 of 6 frames do not decode; the first, at 00:00:07: bad DST frame header "
         "(refusing to guess): C decoder: truncated DST frame\n"},
        {"short track",  {},
         [&](Bytes& b, const BuiltImage& built) {
             // Track List 2: the signature, 255 start times, then 255 durations of 4 bytes each
             // (minutes, seconds, frames, flags); track 3's duration goes from 2 to 77 frames.
             const auto& a = built.areas[0];
             // Both TOC copies are changed alike, so the copies still agree and only track_lengths
             // reports the damage.
             for (std::uint64_t block : {a.toc1, a.toc2}) {
                 const std::uint64_t trl2 = find_sector(b, block, a.toc_length, "SACDTRL2");
                 // The offset skips the 8-byte signature, then 1020 bytes of start times (255 ×
                 // 4), then two 4-byte durations to reach track 3; the + 1 selects its seconds
                 // byte. One more second turns 2 frames into 77, a difference of 75 frames.
                 b[trl2 * kS + 8 + 1020 + 2 * 4 + 1] += 1;
             }
         },
         "track_lengths", "stereo area: track lengths: track 3: its duration asks for 77 frames, the audio gives it 2\n"},
        {"broken layout",  {},
         [&](Bytes& b, const BuiltImage&) {
             // Area_TOC_Length of the stereo area in the Master TOC (bytes 84-85), in all three copies.
             for (std::uint64_t lsn : {510, 520, 530}) b[lsn * kS + 85] += 1;
         },
         "layout", "layout: master_toc.area_1_toc_size = "},
        {"audio sector with a reserved bit set", {}, {}, "audio_sectors",
         "stereo area: audio sectors: demultiplexing failed: reserved field Audio_Header.Reserved was not zero"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        testsupport::TempDir dir;
        ImageSpec spec;
        // The tracks have 5, 6 and 2 frames. Frame 7 is therefore the third frame of track 2,
        // which gives the report's "1 of 6 frames", and track 3 has the 2 frames the short-track
        // case expects.
        spec.areas = {dst_area(2, {5, 6, 2}, false, d.frames)};
        // The builder sets the reserved bit only for the one case whose name starts with "audio
        // sector"; that case has no frames or bytes change.
        spec.defects.audio_reserved_bit = std::string(d.name).starts_with("audio sector");
        const std::string image = dir.file("d.iso");
        auto built = build_image(spec, image);
        ASSERT_TRUE(built.ok()) << built.error();
        // Byte damage is applied to the finished file by reading it whole, changing it in memory
        // and writing it back.
        if (d.bytes) {
            Bytes b = testsupport::read_file(image);
            d.bytes(b, *built);
            testsupport::write_file(image, b);
        }
        // This snapshot is taken after all damage, so the final comparison shows that verify only
        // reads the image.
        const Bytes before = testsupport::read_file(image);

        auto text = testsupport::run_cli({"verify", image});
        // Exit status 1 means verify found problems, as opposed to 2 for command-line errors
        // below.
        EXPECT_EQ(text.status, 1);
        EXPECT_NE(text.out.find(d.line), std::string::npos) << text.out;
        auto json = testsupport::run_cli({"verify", image, "--json"});
        EXPECT_EQ(json.status, 1);
        EXPECT_EQ(jq("[.checks[] | select(.status == \"problems\") | .check] | join(\",\")", json.out), d.checks);
        const std::string problems = jq(".problems", json.out);
        // The verdict follows the JSON count, with the singular only for exactly one problem: "1
        // problem found" but "3 problems found".
        EXPECT_EQ(last_line(text.out), problems == "1" ? "1 problem found" : problems + " problems found");
        EXPECT_EQ(jq(".whole", json.out), "false");
        EXPECT_TRUE(testsupport::read_file(image) == before) << "verify wrote to the image";
    }
}

TEST(Verify, UnreadableImagesAndCommandLineErrors) {
    testsupport::TempDir dir;
    const std::string junk = dir.file("junk.iso");
    // 600 zero-filled sectors reach past LSN 510, where the Master TOC is looked for, yet contain
    // no valid Master TOC.
    testsupport::write_file(junk, Bytes(600 * kS, 0));
    auto r = testsupport::run_cli({"verify", junk});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "import: file not recognised as a SACD image (the Master TOC (LSN 510): missing SACDMTOC magic)");
    // When import fails, later checks are reported as skipped instead of adding problems, so the
    // count stays at 1.
    EXPECT_NE(r.out.find("\nlayout: skipped (the image could not be read)\n"), std::string::npos) << r.out;
    EXPECT_EQ(last_line(r.out), "1 problem found");
    // --lang comes before the command and switches the messages to Russian. A missing file is also
    // exit 1 with a single problem.
    auto ru = testsupport::run_cli({"--lang", "ru", "verify", dir.file("none.iso")});
    EXPECT_EQ(ru.status, 1);
    EXPECT_EQ(ru.out.substr(0, ru.out.find('\n')),
              "чтение образа: не удалось прочитать образ: Файл не найден - возможно, он был перемещён или удалён.");
    EXPECT_EQ(last_line(ru.out), "найдено проблем: 1");

    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool usage;
    };
    // Usage errors exit 2 with the message on stderr; only the missing-path case also prints the
    // usage text, after a blank line.
    const Case cases[] = {
        {{"verify"}, "verify: no path to the .iso image given\n\n", true},
        {{"verify", "d.iso", "--full"}, "verify: unknown flag: --full\n", false},
        {{"verify", "d.iso", "e.iso"}, "verify: extra argument: e.iso\n", false},
    };
    for (const auto& c : cases) {
        auto e = testsupport::run_cli(c.args);
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.err, c.err);
        // The usage text is recognised on stdout by its verify line.
        EXPECT_EQ(e.out.find("\n  velmora-cli verify   <image.iso> [--json]\n") != std::string::npos, c.usage);
    }
}
