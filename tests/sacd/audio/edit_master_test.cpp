// The edit master: markers from the track list, the DSD and DST file layouts against fixtures
// assembled from the layout tables, and the album texts and per-track tags taken from a disc.
#include "sacd/audio/edit_master.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "i18n/i18n.h"
#include "sacd/disc.h"
#include "tests/sacd/audio/writer_fixtures.h"
#include "tools/image_builder/image_builder.h"

using namespace sacd::audio;
using namespace writer_test;
using platform::BufferedWriter;
using sacd::TimeCode;

namespace {

// Turns a frame count into a TimeCode. value() assumes the count converts without error.
TimeCode tc(std::uint32_t frames) { return TimeCode::from_frames(frames).value(); }

// Reduces markers to (position, type) pairs so a whole marker list can be compared in one
// expression.
std::vector<std::pair<std::uint32_t, MarkType>> positions(const MarkerSet& markers) {
    std::vector<std::pair<std::uint32_t, MarkType>> out;
    for (const Marker& m : markers) out.emplace_back(m.position, m.type);
    return out;
}

constexpr MarkType kProgram = MarkType::ProgramStart, kStart = MarkType::TrackStart, kStop = MarkType::TrackStop;

}  // namespace

TEST(EditMasterMarkers, TracksStartAndStopWhereTheTrackListSays) {
    // A stop only where a track ends before the next one starts, and after the last.
    auto three = build_markers(std::vector{tc(0), tc(1000), tc(1600)}, std::vector{tc(1000), tc(500), tc(400)});
    // Track 1 ends at 1000, exactly where track 2 starts, so it gets no stop. Track 2 ends at
    // 1500, before 1600, so a stop is placed there. The last track always gets a stop at 2000. The
    // program start shares position 0 with the first track start and comes before it.
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(positions(*three), (std::vector<std::pair<std::uint32_t, MarkType>>{
                                     {0, kProgram}, {0, kStart}, {1000, kStart}, {1500, kStop}, {1600, kStart}, {2000, kStop}}));
    // Markers built from the track list carry no text and no offset.
    for (const Marker& m : *three) {
        EXPECT_EQ(m.text, "");
        EXPECT_EQ(m.offset, 0);
    }

    struct Case {
        const char* name;
        std::vector<TimeCode> starts, durations;
        const char* message;
    };
    // The overlap case has track 1 ending at 1000, after track 2's start at 900. The sentinel
    // cases show an invalid time in either the starts or the durations is refused.
    const Case cases[] = {
        {"overlap", {tc(0), tc(900)}, {tc(1000), tc(10)},
         "marker model error - track music end overlaps the next track start"},
        {"start sentinel", {tc(0), TimeCode::none()}, {tc(10), tc(10)}, "marker model error - Time_Code is the invalid sentinel"},
        {"duration sentinel", {tc(0)}, {TimeCode::none()}, "marker model error - Time_Code is the invalid sentinel"},
        {"counts differ", {tc(0), tc(10)}, {tc(10)}, "marker model error - start/duration count mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i18n::LANG = false;
        auto r = build_markers(c.starts, c.durations);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), c.message);
    }
    // With LANG true the same overlap error comes back in Russian; LANG is reset afterwards so
    // later tests see the default language.
    i18n::LANG = true;
    auto ru = build_markers(cases[0].starts, cases[0].durations);
    ASSERT_FALSE(ru.ok());
    EXPECT_EQ(ru.error().message(), "ошибка модели маркеров - конец музыки трека заходит на начало следующего трека");
    i18n::LANG = false;
}

TEST(EditMasterMarkers, TimeFieldsFollowThePosition) {
    struct Case {
        std::uint32_t position;
        std::uint16_t hours;
        std::uint8_t minutes, seconds;
        std::uint32_t samples;
    };
    // Positions are frames at 75 per second, so 4500 frames are a minute and 270000 an hour.
    // 270075 is 1 h 0 min 1 s. Leftover frames go to samples at 37632 each: 74 frames give 74 x
    // 37632. 61 x 4500 + 7 x 75 + 3 is 1 h 1 min 7 s with 3 x 37632 samples.
    const Case cases[] = {
        {270075, 1, 0, 1, 0},
        {74, 0, 0, 0, 74 * 37632},
        {61 * 4500 + 7 * 75 + 3, 1, 1, 7, 3 * 37632},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const Marker m = Marker::at(c.position, kStart);
        EXPECT_EQ(m.hours, c.hours);
        EXPECT_EQ(m.minutes, c.minutes);
        EXPECT_EQ(m.seconds, c.seconds);
        EXPECT_EQ(m.samples, c.samples);
    }
}

namespace {

// Two tracks: [0, 2) and [3, 4) in frames.
MarkerSet two_track_markers() { return build_markers(std::vector{tc(0), tc(3)}, std::vector{tc(2), tc(1)}).value(); }

// The sizes are chosen for padding: the comment is 24 characters (even), the artist 3 (odd) and
// the title 2 (even). Each track tag holds only a title frame.
EmTags small_tags() {
    EmTags tags;
    tags.comment = "Extracted from SACD: Odd";  // 24 characters
    tags.artist = "Art";
    tags.title = "Tt";
    tags.year = 2024;
    tags.month = 5;
    tags.day = 17;
    for (const char* title : {"One", "Second"}) {
        Id3v2Builder b;
        b.add_text("TIT2", title);
        tags.track_tags.push_back(std::move(b));
    }
    return tags;
}

// Thirteen characters, so the EMID chunk needs a pad byte.
const std::string kEmid = "SACD-EM d-2ch";  // odd length

// Chunks 5 (or 6) onwards of an edit master: DIIN, COMT and the ID3 chunks; `size` receives
// DIIN's content size I.
void tail_fixture(Fixture& f, const MarkerSet& markers, const EmTags& tags, std::uint64_t& diin) {
    // DIIN's content is EMID (12 + e + pad), one 34-byte MARK chunk per marker (12 + 22), then
    // DIAR and DITI (16 + length + pad each). With small_tags and two_track_markers this is 26 + 5
    // x 34 + 20 + 18 = 234.
    const std::uint64_t e = kEmid.size(), a = tags.artist->size(), t = tags.title->size();
    diin = (12 + e + e % 2) + 34 * markers.size() + (16 + a + a % 2) + (16 + t + t % 2);
    f.id("DIIN").be(diin, 8);
    // A chunk's size field excludes its pad byte, but the pad still counts toward the size of the
    // parent DIIN.
    f.id("EMID").be(e, 8).id(kEmid);
    if (e % 2) f.u8(0);
    // Each MARK holds the marker's time fields and type, with the offset and remaining fields
    // written as zero.
    for (const Marker& m : markers)
        f.id("MARK").be(22, 8).be(m.hours, 2).u8(m.minutes).u8(m.seconds).be(m.samples, 4).be(0, 4)
            .be(static_cast<std::uint16_t>(m.type), 2).be(0, 2).be(0, 2).be(0, 4);
    f.id("DIAR").be(4 + a, 8).be(a, 4).id(*tags.artist);
    if (a % 2) f.u8(0);
    f.id("DITI").be(4 + t, 8).be(t, 4).id(*tags.title);
    if (t % 2) f.u8(0);
    const std::uint64_t c = tags.comment.size();
    // The COMT content is a 2-byte count of 1, then 12 bytes of date, time and fields written as
    // fixed values, then the 4-byte text length and the text, giving the size 16 + c.
    f.id("COMT").be(16 + c, 8).be(1, 2).be(tags.year, 2).u8(tags.month).u8(tags.day).u8(0).u8(0).be(3, 2).be(0, 2)
        .be(c, 4).id(tags.comment);
    if (c % 2) f.u8(0);
    for (const Id3v2Builder& b : tags.track_tags) {
        const Bytes tag = b.render();
        // Each track tag gets its own ID3 chunk, in track order, padded to an even length.
        f.id("ID3 ").be(tag.size(), 8).raw(tag);
        if (tag.size() % 2) f.u8(0);
    }
}

std::uint64_t id3_chunks(const EmTags& tags) {
    std::uint64_t sum = 0;
    // Each ID3 chunk adds its 12-byte header, the rendered tag and a pad byte when the tag is odd
    // in length.
    for (const Id3v2Builder& b : tags.track_tags) sum += 12 + b.render().size() + b.render().size() % 2;
    return sum;
}

}  // namespace

TEST(EditMasterWriter, DsdLayoutByteForByte) {
    // Five channels of one byte per frame, three frames: an odd sound size.
    const std::vector<Bytes> frames = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
    const MarkerSet markers = two_track_markers();
    const EmTags tags = small_tags();
    const Bytes file = written_bytes([&](BufferedWriter& out) {
        return write_edit_master_dsd(out, 5, markers, tags, 3, 5, kEmid, bytes_from(frames));
    });

    Fixture tail;
    std::uint64_t diin = 0;
    tail_fixture(tail, markers, tags, diin);
    const std::uint64_t n = 5, b = 15, c = tags.comment.size();
    Fixture f;
    // The constant 184 is 4 for the form type, 16 for FVER, 112 for PROP without the CHNL entries,
    // 12 each for the sound and DIIN chunk headers, and 28 for COMT's header and fixed fields.
    f.id("FRM8").be(184 + 4 * n + b + b % 2 + diin + c + c % 2 + id3_chunks(tags), 8).id("DSD ");
    f.id("FVER").be(4, 8).u8(1).u8(5).u8(0).u8(0);
    // PROP's content is 100 + 4N: 4 for "SND ", 16 for FS, 14 + 4N for CHNL, 32 for CMPR with its
    // pad, 20 for ABSS and 14 for LSCO.
    f.id("PROP").be(100 + 4 * n, 8).id("SND ").id("FS  ").be(4, 8).be(2822400, 4);
    // Five channel ids of 4 bytes each, in the order the writer lays out a 5-channel file.
    f.id("CHNL").be(2 + 4 * n, 8).be(n, 2).id("MLFTMRGTC   LS  RS  ");
    // CMPR's content is 19 bytes: the type, a length byte of 14 and the 14-character name. The
    // trailing zero is the pad byte.
    f.id("CMPR").be(19, 8).id("DSD ").u8(14).id("not compressed").u8(0);
    f.id("ABSS").be(8, 8).be(0, 2).u8(0).u8(0).be(0, 4);
    f.id("LSCO").be(2, 8).be(3, 2);
    // The frames go into the sound chunk back to back, followed by one pad byte for the odd total.
    f.id("DSD ").be(b, 8).raw(frames[0]).raw(frames[1]).raw(frames[2]).u8(0);
    f.raw(tail.bytes);
    EXPECT_TRUE(same_bytes(file, f.bytes));
}

TEST(EditMasterWriter, DstLayoutByteForByte) {
    const std::vector<Bytes> frames = {{0xA1, 0xA2, 0xA3}, {0xB1, 0xB2, 0xB3, 0xB4}, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5}};
    const MarkerSet markers = two_track_markers();
    const EmTags tags = small_tags();
    // The DST writer is given the platform::File as well as the buffered writer.
    const Bytes file = written_bytes([&](BufferedWriter& out, platform::File& f) {
        return write_edit_master_dst(out, f, 2, markers, tags, kEmid, 3, bytes_from(frames));
    });

    Fixture tail;
    std::uint64_t diin = 0;
    tail_fixture(tail, markers, tags, diin);
    const std::uint64_t n = 2, c = tags.comment.size();
    // d is the DST chunk's content: FRTE takes 18, and each DSTF takes 12 + L + pad, so 16 + 16 +
    // 18. That gives d = 68.
    const std::uint64_t d = 18 + (12 + 3 + 1) + (12 + 4) + (12 + 5 + 1);
    Fixture f;
    // The constant 192 plus the 12 x 3 bytes of DSTI entries covers the same parts as in the DSD
    // layout, with PROP 4 bytes shorter, plus DSTI's 48 bytes.
    f.id("FRM8").be(192 + 4 * n + d + 12 * 3 + diin + c + c % 2 + id3_chunks(tags), 8).id("DSD ");
    f.id("FVER").be(4, 8).u8(1).u8(5).u8(0).u8(0);
    f.id("PROP").be(96 + 4 * n, 8).id("SND ").id("FS  ").be(4, 8).be(2822400, 4);
    f.id("CHNL").be(2 + 4 * n, 8).be(n, 2).id("SLFTSRGT");
    // "DST Encoded" is 11 characters, so CMPR's content is 16 bytes and needs no pad.
    f.id("CMPR").be(16, 8).id("DST ").u8(11).id("DST Encoded");
    f.id("ABSS").be(8, 8).be(0, 2).u8(0).u8(0).be(0, 4);
    f.id("LSCO").be(2, 8).be(0, 2);
    // FRTE holds the frame count, 3, as 4 bytes and the frame rate, 75, as 2.
    f.id("DST ").be(d, 8).id("FRTE").be(6, 8).be(3, 4).be(75, 2);
    f.id("DSTF").be(3, 8).raw(frames[0]).u8(0);
    f.id("DSTF").be(4, 8).raw(frames[1]);
    f.id("DSTF").be(5, 8).raw(frames[2]).u8(0);
    // Frame 0's content starts at 182 + 4N; each next one L + L mod 2 + 12 further on.
    f.id("DSTI").be(36, 8).be(190, 8).be(3, 4).be(190 + 16, 8).be(4, 4).be(190 + 16 + 16, 8).be(5, 4);
    f.raw(tail.bytes);
    EXPECT_TRUE(same_bytes(file, f.bytes));
    // Frame 0 starts at 182 + 4 x 2 = 190, frame 1 at 190 + 3 + 1 + 12 = 206, and frame 2 at 206 +
    // 4 + 12 = 222. Their first bytes must be 0xA1, 0xB1 and 0xC1.
    for (std::uint64_t offset : {190u, 206u, 222u}) EXPECT_EQ(file[offset], 0xA1 + 0x10 * (offset - 190) / 16);
}

TEST(EditMasterWriter, RefusesBadInputBeforeWriting) {
    const MarkerSet markers = two_track_markers();
    const EmTags tags = small_tags();
    const std::vector<Bytes> frames = {Bytes(8)};
    struct Case {
        const char* name;
        FileWrite write;
        const char* message;
    };
    // Each case must be refused before any byte reaches the output. The last case asks for 2^32
    // frames, one more than a u32 frame count can hold.
    const Case cases[] = {
        {"4-channel DSD",
         [&](BufferedWriter& out, platform::File&) {
             return write_edit_master_dsd(out, 4, markers, tags, 1, 8, kEmid, bytes_from(frames));
         },
         "N_Channels 4 has no DSDIFF channel layout (expected 2, 5 or 6)"},
        {"4-channel DST",
         [&](BufferedWriter& out, platform::File& f) {
             return write_edit_master_dst(out, f, 4, markers, tags, kEmid, 1, bytes_from(frames));
         },
         "N_Channels 4 has no DSDIFF channel layout (expected 2, 5 or 6)"},
        {"frame length not a multiple of the channels",
         [&](BufferedWriter& out, platform::File&) {
             return write_edit_master_dsd(out, 6, markers, tags, 1, 8, kEmid, bytes_from(frames));
         },
         "frame 0 length mismatch: index said 0 bytes, stream gave 8"},
        {"more frames than numFrames holds",
         [&](BufferedWriter& out, platform::File& f) {
             return write_edit_master_dst(out, f, 2, markers, tags, kEmid, std::uint64_t{1} << 32, bytes_from(frames));
         },
         "track has 4294967296 frames, more than DSDIFF numFrames (u32) can hold"},
    };
    i18n::LANG = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteResult result;
        const Bytes file = written_bytes(c.write, &result);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.message);
        // An empty file shows that the checks run before the header is written.
        EXPECT_TRUE(file.empty());
    }
    // A frame of the wrong length is named by its index.
    WriteResult result;
    (void)written_bytes(
        [&](BufferedWriter& out, platform::File&) {
            // The frame is 8 bytes while the frame length passed is 6, so the error names frame 0.
            return write_edit_master_dsd(out, 2, markers, tags, 1, 6, kEmid, bytes_from(frames));
        },
        &result);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "frame 0 length mismatch: index said 6 bytes, stream gave 8");
}

namespace {

// The frames of an ID3v2.3 tag as (id, text) pairs; text frames in ISO-8859-1 only.
std::vector<std::pair<std::string, std::string>> id3_frames(const Bytes& tag) {
    std::vector<std::pair<std::string, std::string>> out;
    // The loop skips the 10-byte tag header and reads frames while a full 10-byte frame header
    // remains. Each frame's size is a plain big-endian u32.
    for (std::size_t at = 10; at + 10 <= tag.size();) {
        const std::string id(tag.begin() + at, tag.begin() + at + 4);
        const std::size_t size = platform::read_u32_be(&tag[at + 4]);
        // Every frame is treated as a text frame: its first content byte must be encoding 0
        // (ISO-8859-1), and the text runs from the next byte to the frame's end.
        EXPECT_EQ(tag[at + 10], 0) << id << " is not ISO-8859-1";
        out.emplace_back(id, std::string(tag.begin() + at + 11, tag.begin() + at + 10 + size));
        at += 10 + size;
    }
    return out;
}

using Frames = std::vector<std::pair<std::string, std::string>>;

struct BuiltDisc {
    testsupport::TempDir dir;
    sacd::Disc disc;
    // Builds the image in its own temporary folder. An optional patch can rewrite raw bytes before
    // import. If import fails the test is marked failed and disc keeps its default value.
    explicit BuiltDisc(const image_builder::ImageSpec& spec, std::function<void(Bytes&)> patch = {}) {
        const std::string iso = dir.file("disc.iso");
        EXPECT_TRUE(image_builder::build_image(spec, iso).ok());
        if (patch) {
            Bytes bytes = testsupport::read_file(iso);
            patch(bytes);
            testsupport::write_file(iso, bytes);
        }
        auto imported = sacd::import_iso(iso);
        EXPECT_TRUE(imported.ok());
        if (imported.ok()) disc = std::move(imported).value();
    }
};

}  // namespace

TEST(EmTags, AlbumTextsAndTrackTagsComeFromTheDisc) {
    image_builder::ImageSpec spec = image_builder::sample_spec(3, 2);
    spec.master_texts[0][sacd::MasterField::AlbumPublisher] = "Velmora Records";
    spec.areas[0].tracks[1].texts[0][sacd::TrackField::Composer] = "A. Writer";
    spec.areas[0].tracks[2].texts.assign(1, {});
    spec.areas[0].tracks[2].isrc.clear();
    const BuiltDisc built(spec);
    // Tags are built for area 0 with a track count of 3, so each TRCK carries "/3".
    const EmTags tags = build_em_tags(built.disc, built.disc.areas[0], 3);
    EXPECT_EQ(tags.artist, "The Velmora Quartet");
    EXPECT_EQ(tags.title, "Harbour Lights");
    EXPECT_EQ(tags.comment, "Extracted from SACD: Harbour Lights");
    EXPECT_EQ(tags.year, 2024);
    EXPECT_EQ(tags.month, 5);
    EXPECT_EQ(tags.day, 17);
    ASSERT_EQ(tags.track_tags.size(), 3u);
    const std::string& isrc2 = spec.areas[0].tracks[1].isrc;
    // TDAT is day then month, so 17 May gives "1705". Track 2 gets the composer and ISRC that were
    // set for it, and the album publisher appears on every track.
    EXPECT_EQ(id3_frames(tags.track_tags[1].render()),
              (Frames{{"TIT2", "Lantern Row"}, {"TPE1", "The Velmora Quartet"}, {"TALB", "Harbour Lights"},
                      {"TPE2", "The Velmora Quartet"}, {"TCOM", "A. Writer"}, {"TSRC", isrc2},
                      {"TPUB", "Velmora Records"}, {"TPOS", "1/1"}, {"TYER", "2024"}, {"TDAT", "1705"},
                      {"TRCK", "2/3"}}));
    // A track without texts takes the album's title and artist.
    EXPECT_EQ(id3_frames(tags.track_tags[2].render()),
              (Frames{{"TIT2", "Harbour Lights"}, {"TPE1", "The Velmora Quartet"}, {"TALB", "Harbour Lights"},
                      {"TPE2", "The Velmora Quartet"}, {"TPUB", "Velmora Records"}, {"TPOS", "1/1"},
                      {"TYER", "2024"}, {"TDAT", "1705"}, {"TRCK", "3/3"}}));
}

TEST(EmTags, MissingTextsFallBackAsTheRulesSay) {
    struct Case {
        const char* name;
        std::function<void(image_builder::ImageSpec&)> change;
        std::function<void(Bytes&)> patch;
        std::optional<std::string> artist, title;
        std::string comment;
        Frames first_track;
    };
    // Only the album title remains, so artist, title and comment all fall back to it. The first
    // track has no texts of its own, so its frames hold no album artist.
    auto only_album_title = [](image_builder::ImageSpec& s) {
        s.master_texts[0] = {{sacd::MasterField::AlbumTitle, "Solo"}};
        s.areas[0].tracks[0].texts.assign(1, {});
        s.areas[0].tracks[0].isrc.clear();
        // Month 13 drops TDAT but keeps TYER.
        s.month = 13;  // no TDAT for a month out of range
    };
    auto second_of_two = [](image_builder::ImageSpec& s) {
        s.master_texts[0].erase(sacd::MasterField::AlbumArtist);
        s.album_set_size = 2;
        s.album_sequence = 2;
        // Year 0 drops TYER while TDAT stays. The set size and sequence appear as TPOS "2/2".
        s.year = 0;
        s.areas[0].tracks[0].isrc.clear();
    };
    // Text channel 0 of every Master TOC copy gets character set 9, which no set has.
    auto unknown_album_charset = [](Bytes& iso) {
        // The same byte is changed in each of the three Master TOC copies, at sectors 510, 520 and
        // 530 of 2048 bytes each. A single readable copy could otherwise still supply the album
        // texts.
        for (std::size_t lsn : {510u, 520u, 530u}) iso[lsn * 2048 + 128 + 10] = 9;
    };
    const Case cases[] = {
        {"only the album title", only_album_title, {}, "Solo", "Solo", "Extracted from SACD: Solo",
         {{"TIT2", "Solo"}, {"TPE1", "Solo"}, {"TALB", "Solo"}, {"TPOS", "1/1"}, {"TYER", "2024"}, {"TRCK", "1/1"}}},
        {"second disc of two, no album artist", second_of_two, {}, "The Velmora Quartet", "Harbour Lights",
         "Extracted from SACD: Harbour Lights",
         {{"TIT2", "Tide Chart"}, {"TPE1", "The Velmora Quartet"}, {"TALB", "Harbour Lights"}, {"TPOS", "2/2"},
          {"TDAT", "1705"}, {"TRCK", "1/1"}}},
        {"no usable album text channel", {}, unknown_album_charset, std::nullopt, std::nullopt,
         "Extracted from SACD: Unknown",
         {{"TIT2", "Tide Chart"}, {"TPE1", "The Velmora Quartet"}, {"TPOS", "1/1"}, {"TYER", "2024"},
          {"TDAT", "1705"}, {"TRCK", "1/1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image_builder::ImageSpec spec = image_builder::sample_spec(1, 2);
        // Every case clears track 1's ISRC, so no expected frame list contains TSRC.
        spec.areas[0].tracks[0].isrc.clear();
        if (c.change) c.change(spec);
        const BuiltDisc built(spec, c.patch);
        ASSERT_FALSE(built.disc.is_not_recognised());
        const EmTags tags = build_em_tags(built.disc, built.disc.areas[0], 1);
        EXPECT_EQ(tags.artist, c.artist);
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.comment, c.comment);
        ASSERT_EQ(tags.track_tags.size(), 1u);
        EXPECT_EQ(id3_frames(tags.track_tags[0].render()), c.first_track);
    }

    // Without texts the DIIN holds only the identifier and the markers.
    const EmTags bare = build_em_tags(BuiltDisc(image_builder::sample_spec(1, 2), unknown_album_charset).disc,
                                      sacd::DiscArea{}, 0);
    // With no artist or title, write_diin must leave out DIAR and DITI.
    const Bytes diin = written_bytes([&](BufferedWriter& out) -> WriteResult {
        write_diin(out, two_track_markers(), kEmid, bare.artist, bare.title);
        return {};
    });
    std::vector<std::string> ids;
    // Walks the child chunks after DIIN's 12-byte header. Each step moves past the 12-byte header,
    // the content and a pad byte for odd sizes.
    for (std::size_t at = 12; at + 12 <= diin.size();) {
        ids.emplace_back(diin.begin() + at, diin.begin() + at + 4);
        const std::uint64_t size = platform::read_u64_be(&diin[at + 4]);
        at += 12 + size + size % 2;
    }
    // Two tracks give five markers: program start, two track starts and two track stops.
    EXPECT_EQ(ids, (std::vector<std::string>{"EMID", "MARK", "MARK", "MARK", "MARK", "MARK"}));
}

TEST(EmTags, IdentifierNamesTheImageAndTheChannels) {
    // The identifier uses the image file's name without its last extension, followed by the
    // channel count. In "set.disc1.iso" only ".iso" is removed.
    EXPECT_EQ(emid_text("/discs/Harbour Lights.iso", 2), "SACD-EM Harbour Lights-2ch");
    EXPECT_EQ(emid_text("/discs/set.disc1.iso", 6), "SACD-EM set.disc1-6ch");
    // A name of ".." or one that is not valid text falls back to "disc".
    EXPECT_EQ(emid_text("/discs/..", 5), "SACD-EM disc-5ch");
    EXPECT_EQ(emid_text(std::string("/discs/\xFF\xFE.iso"), 2), "SACD-EM disc-2ch");
}
