// edit --from-musicbrainz and --from-discogs through the real binary against the fake services:
// afterwards `describe --json` shows exactly the release's values in the right text channel,
// every other field and every audio byte as before, and the backup puts the original back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/cli/edit_specs.h"
#include "tests/support/backup_check.h"
#include "tests/support/fake_web_service.h"
#include "tests/support/process.h"
#include "tests/support/same_bytes.h"
#include "tools/image_builder/image_builder.h"

using namespace testsupport;
namespace fs = std::filesystem;
using image_builder::ImageSpec;
using Json = nlohmann::json;

namespace {

// The release id that every MusicBrainz route is served under ("/ws/2/release/" + id). The
// "Release source" line of the MusicBrainz tests expects it too.
const std::string kMbid = "a1b2c3d4-0000-4000-8000-000000000001";

// The sixteen per-channel keys of a track's text_by_locale record in describe --json. add_channel
// fills each with "" for a new channel so that the expected JSON has the same shape as describe's.
const char* const kTrackTextKeys[] = {
    "title",          "performer",          "songwriter",          "composer",          "arranger",
    "message",        "extra_message",      "copyright",           "title_phonetic",    "performer_phonetic",
    "songwriter_phonetic", "composer_phonetic", "arranger_phonetic", "message_phonetic", "extra_message_phonetic",
    "copyright_phonetic"};
// The sixteen keys of a master_text record. add_channel sets each to null for a new channel,
// unlike the empty strings of track text.
const char* const kMasterTextKeys[] = {
    "album_title",          "album_artist",          "album_publisher",          "album_copyright",
    "album_title_phonetic", "album_artist_phonetic", "album_publisher_phonetic", "album_copyright_phonetic",
    "disc_title",           "disc_artist",           "disc_publisher",           "disc_copyright",
    "disc_title_phonetic",  "disc_artist_phonetic",  "disc_publisher_phonetic",  "disc_copyright_phonetic"};

// ---- What the services answer ----

Json mb_relation(const char* type, std::vector<std::string> attributes, const char* artist) {
    // The attributes give the credited instrument. In the first test, an "instrument" relation
    // with {"piano"} is expected as "Ann Velm (piano)", and a "vocal" relation without attributes
    // as plain "Bo Lind".
    return {{"type", type},
            {"type-id", "t"},
            {"direction", "backward"},
            {"attributes", attributes},
            {"target-type", "artist"},
            {"artist", {{"id", "aid"}, {"name", artist}, {"sort-name", artist}}}};
}

// A performance of a work, crediting the work's composer.
Json mb_performance(const char* composer) {
    // The composer is not a relation of the recording itself. It sits on the performed work, one
    // level down, and the first test expects it as the track's composer.
    return {{"type", "performance"},
            {"attributes", Json::array()},
            {"target-type", "work"},
            {"work", {{"id", "w"}, {"title", "Work"}, {"relations", {mb_relation("composer", {}, composer)}}}}};
}

// position is given twice, as the number "position" and as the string "number". The tests that
// fill tracks by position rely on it.
Json mb_track(unsigned position, const std::string& title, Json relations = Json::array()) {
    return {{"id", "tid"},      {"position", position}, {"number", std::to_string(position)},
            {"title", title},   {"length", 1000},       {"recording", {{"id", "r"}, {"relations", relations}}}};
}

// An empty catno gives an empty label-info array, so the release has no catalog number. An empty
// barcode is sent as "" and leaves the disc's album catalog as it was.
Json mb_release(const std::string& artist, const std::string& title, const std::string& date,
                const std::string& country, Json media, const std::string& barcode = "",
                const std::string& catno = "") {
    return {{"id", kMbid},
            {"title", title},
            {"date", date},
            {"barcode", barcode},
            {"country", country},
            {"status", "Official"},
            {"artist-credit", {{{"name", artist}, {"joinphrase", ""}}}},
            {"label-info", catno.empty() ? Json::array() : Json{{{"catalog-number", catno}}}},
            {"media", media}};
}

// The medium's "position" is what --disc selects. The Korean test lists disc 2 before disc 1 to
// show that the array order does not matter.
Json mb_medium(unsigned position, Json tracks) {
    return {{"position", position}, {"format", "Hybrid SACD"}, {"tracks", tracks}};
}

Json dg_credit(const std::string& role, const std::string& name) {
    return {{"name", name}, {"anv", ""}, {"join", ""}, {"role", role}, {"tracks", ""}, {"id", 7}};
}

Json dg_track(const std::string& position, const std::string& title, Json credits = Json::array()) {
    return {{"position", position}, {"type_", "track"}, {"title", title}, {"duration", "1:00"},
            {"extraartists", credits}};
}

// A barcode becomes an "identifiers" entry of type "Barcode", and a catno becomes a label entry. A
// year of 0 is passed where the test expects the disc date to stay unchanged.
Json dg_release(std::uint64_t id, const std::string& artist, const std::string& title, unsigned year,
                const std::string& country, Json tracklist, const std::string& catno = "",
                const std::string& barcode = "") {
    Json identifiers = Json::array();
    if (!barcode.empty()) identifiers.push_back({{"type", "Barcode"}, {"value", barcode}});
    return {{"id", id},
            {"status", "Accepted"},
            {"title", title},
            {"year", year},
            {"country", country},
            {"artists", {{{"name", artist}, {"anv", ""}, {"id", 5}}}},
            {"labels", catno.empty() ? Json::array() : Json{{{"name", "VLM"}, {"catno", catno}}}},
            {"extraartists", Json::array()},
            {"identifiers", identifiers},
            {"images", Json::array()},
            {"tracklist", tracklist}};
}

// ---- The images ----

// The sample disc with a multichannel area beside the stereo one (same titles in both).
ImageSpec two_areas() {
    ImageSpec spec = image_builder::sample_spec(3, 4);
    // The copy keeps the stereo area's tracks and titles. Expected::track writes to every area, so
    // both areas must end up with the same text.
    image_builder::AreaSpec mch = spec.areas[0];
    mch.multichannel = true;
    mch.channel_count = 6;
    mch.frame_format = 0;
    spec.areas.push_back(mch);
    return spec;
}

// Tracks with a performer but no title, so that a release's tracks are taken by position. The
// Track Text leaves room in its position table for further channels (the engine does not re-lay
// a full table).
ImageSpec untitled(std::size_t tracks, const std::string& isrc_country = "NL") {
    // The first argument of sample_spec is the track count, as in the callers' untitled(3) and
    // untitled(2).
    ImageSpec spec = image_builder::sample_spec(tracks, 4);
    spec.areas[0].track_text_entries_at = 64;
    for (auto& track : spec.areas[0].tracks) {
        track.texts[0].erase(sacd::TrackField::Title);
        // The first two characters of each ISRC are replaced: "NL" by default, "CN" in the
        // GbChinese test, where the disc's ISRCs decide the Chinese charset.
        track.isrc = isrc_country + track.isrc.substr(2);
    }
    return spec;
}

// ---- describe --json and the expected changes ----

Json describe(const std::string& iso) {
    // On failure, the EXPECT records the error and a null Json is returned. Later comparisons then
    // fail plainly instead of Json::parse throwing on an error text.
    auto r = run_cli({"describe", iso, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? Json::parse(r.out) : Json();
}

// Where the audio is may change when the image is re-laid out; what it is may not.
Json without_positions(Json d) {
    // Both the expected and the actual description lose these fields before they are compared.
    // audio_of checks the audio content on its own.
    for (Json& area : d["areas"]) {
        area.erase("audio_lsn_start");
        area.erase("audio_lsn_end");
        for (Json& track : area["tracks"]) track.erase("lsn_start");
    }
    return d;
}

// Each area's audio sectors, read from the image where its description says they are.
std::vector<std::vector<std::uint8_t>> audio_of(const std::string& iso, const Json& d) {
    const auto bytes = *platform::read_whole_file(iso);
    std::vector<std::vector<std::uint8_t>> audio;
    for (const Json& area : d["areas"]) {
        // Sectors are 2048 bytes, and audio_lsn_end is the last sector itself, hence the +1. For
        // example, start 100 and end 199 give bytes 204800 to 409600, which is 100 sectors.
        const std::size_t start = area["audio_lsn_start"].get<std::size_t>() * 2048;
        const std::size_t end = (area["audio_lsn_end"].get<std::size_t>() + 1) * 2048;
        EXPECT_LE(end, bytes.size());
        // If the file is shorter than the described end, the EXPECT above reports it and min keeps
        // the copy inside the buffer.
        audio.emplace_back(bytes.begin() + start, bytes.begin() + std::min(end, bytes.size()));
    }
    return audio;
}

// The description as an import should leave it, built up from the one before.
class Expected {
public:
    // The expectation starts from describe's output for the unedited image. Every field that the
    // builder calls do not touch must therefore come out unchanged.
    explicit Expected(Json before) : d_(std::move(before)) {}

    Expected& disc(const char* key, const std::string& value) {
        d_["disc"][key] = value;
        return *this;
    }
    Expected& master(int locale, const char* key, const std::string& value) {
        // The record is matched by its "locale" value, not by its place in the array. A locale
        // that matches no record changes nothing.
        for (Json& record : d_["master_text"])
            if (record["locale"] == locale) record[key] = value;
        return *this;
    }
    // One track text of every area, in the channel at position `channel` of the area's list.
    Expected& track(int number, std::size_t channel, const char* key, const std::string& value) {
        for (Json& area : d_["areas"]) {
            // Track numbers start at 1. at() throws for a missing track, so a wrong expectation
            // shows up as a test error rather than a silent extra entry.
            Json& track = area["tracks"].at(number - 1);
            track["text_by_locale"].at(channel)[key] = value;
            // Channel 0's text is also shown at the track's top level, where an empty value
            // appears as null.
            if (channel == 0) track[key] = value.empty() ? Json() : Json(value);
        }
        return *this;
    }
    // A channel appended to the Master TOC and to every area, still without text.
    Expected& add_channel(const std::string& language, const std::string& charset) {
        // The new channel's index is the current number of locales. On a disc with one channel it
        // is 1, which is why the Japanese, Korean and Chinese tests write to master(1, …) and
        // channel 1. After the normalisation test clears all channels, it is 0.
        const int index = static_cast<int>(d_["locales"].size());
        d_["locales"].push_back({{"index", index}, {"language", language}, {"char_set", charset}});
        Json record = {{"locale", index}};
        for (const char* key : kMasterTextKeys) record[key] = nullptr;
        d_["master_text"].push_back(record);
        for (Json& area : d_["areas"]) {
            area["area_text"]["channels"].push_back(
                {{"description", nullptr}, {"copyright", nullptr}, {"description_phonetic", nullptr},
                 {"copyright_phonetic", nullptr}});
            for (Json& track : area["tracks"]) {
                Json texts = {{"locale", index}};
                for (const char* key : kTrackTextKeys) texts[key] = "";
                track["text_by_locale"].push_back(texts);
            }
        }
        return *this;
    }
    Expected& apply(const std::function<void(Json&)>& change) {
        // This is for changes the other methods cannot express, such as clearing every channel in
        // the normalisation test.
        change(d_);
        return *this;
    }
    const Json& json() const { return d_; }

private:
    Json d_;
};

// ---- Running an import ----

struct Import {
    std::string name;
    // This is a function, so that each of the two runs builds its own fresh image.
    std::function<ImageSpec()> image;
    std::function<void(FakeWebService&)> answer;  // sets the fake's routes
    std::vector<std::string> args;                // the source options and any others
    std::function<void(Expected&)> expect;
    std::vector<std::string> out;  // the lines before "Done: ..."; {base} is the fake's address
    // The whole expected standard error. It is empty for a clean import and holds the trim reports
    // in the trimming test.
    std::string err;
};

class ReleaseImport : public ::testing::Test {
protected:
    // The settings file holds a Discogs token and APPDATA points at its folder, on top of the fake
    // service's environment. DiscogsNeedsAToken sees this token as the Authorization header
    // "Discogs token=tok".
    ReleaseImport() {
        fs::create_directories(settings_.file("velmora"));
        const std::string json = R"({"discogsToken": "tok"})";
        EXPECT_TRUE(platform::write_whole_file(settings_.file("velmora/settings.json"), json.data(), json.size()));
        env_ = fake_.env();
        env_["APPDATA"] = settings_.path();
    }

    std::string with_base(std::string text) const {
        // Every "{base}" is replaced by the fake's address. The 6 is the length of "{base}", and
        // the search starts again from the beginning after each replacement.
        for (std::size_t at; (at = text.find("{base}")) != std::string::npos;) text.replace(at, 6, fake_.base());
        return text;
    }

    // The import in place (with a backup, which then restores the original) and with --output
    // (the source image untouched), each on a fresh image.
    void run_both_ways(const Import& c) {
        // The routes are set once, so both runs get the same answers from the fake.
        c.answer(fake_);
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE(c.name + (in_place ? " (in place)" : " (--output)"));
            TempDir dir;
            const std::string iso = dir.file("disc.iso"), bak = dir.file("bak"), out = dir.file("new.iso");
            fs::create_directory(bak);
            auto built = image_builder::build_image(c.image(), iso);
            ASSERT_TRUE(built.ok()) << built.error();
            // The bytes, the description and the audio are all taken before the edit. They are
            // what the edited image and the restored image are compared against.
            const auto original = *platform::read_whole_file(iso);
            const Json before = describe(iso);
            const auto audio = audio_of(iso, before);

            std::vector<std::string> args = {"edit", iso};
            // In place, the edit rewrites iso and saves a backup into bak. Otherwise the edit
            // writes a new image to out, and bak must stay empty.
            args.insert(args.end(), {in_place ? "--backup" : "--output", in_place ? bak : out});
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto r = run_cli(args, env_);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, c.err);
            std::string lines;
            for (const std::string& line : c.out) lines += with_base(line) + "\n";
            // Only the text before "Done: " is compared, and the Done line only needs to exist. If
            // it were missing, find would return npos and the whole output would be compared.
            EXPECT_EQ(r.out.substr(0, r.out.find("Done: ")), lines);
            EXPECT_NE(r.out.find("Done: "), std::string::npos);

            const std::string edited = in_place ? iso : out;
            const Json after = describe(edited);
            Expected expected(before);
            c.expect(expected);
            // On failure, Json::diff prints the patch operations that turn what was got into what
            // was wanted.
            const Json want = without_positions(expected.json()), got = without_positions(after);
            EXPECT_EQ(got, want) << "differences (got -> wanted): " << Json::diff(got, want).dump();
            // The audio is read at each description's own positions. An area moved by a re-layout
            // still passes if its sectors are the same bytes.
            EXPECT_EQ(audio_of(edited, after), audio);

            if (!in_place) {
                EXPECT_TRUE(same_bytes(*platform::read_whole_file(iso), original));
                EXPECT_TRUE(fs::is_empty(bak));
                continue;
            }
            // The in-place run must leave exactly one backup folder. check_backup_against returns
            // "" when the backup matches the original, and restoring it must give the original
            // bytes back.
            const auto folders = backup_folders(bak);
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(check_backup_against(folders[0], original), "");
            auto restored = run_cli({"restore", folders[0], iso});
            ASSERT_EQ(restored.status, 0) << restored.err;
            EXPECT_TRUE(same_bytes(*platform::read_whole_file(iso), original));
        }
    }

    // An import that is refused: the message, status 1, the image and its folder as they were.
    void expect_refused(const ImageSpec& spec, const std::vector<std::string>& source, const std::string& out,
                        const std::string& err) {
        // The image is built once for both runs. This works only because a refused edit leaves it
        // as it was, and the second run also confirms that the first run wrote nothing.
        SCOPED_TRACE(err);
        TempDir dir;
        const std::string iso = dir.file("disc.iso"), bak = dir.file("bak");
        fs::create_directory(bak);
        ASSERT_TRUE(image_builder::build_image(spec, iso).ok());
        const auto original = *platform::read_whole_file(iso);
        // Each mode is run in turn, and both must refuse with the same messages.
        for (const bool in_place : {true, false}) {
            std::vector<std::string> args = {"edit", iso};
            args.insert(args.end(), {in_place ? "--backup" : "--output", in_place ? bak : dir.file("new.iso")});
            args.insert(args.end(), source.begin(), source.end());
            auto r = run_cli(args, env_);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, err);
            EXPECT_EQ(r.out, with_base(out));
            EXPECT_TRUE(same_bytes(*platform::read_whole_file(iso), original));
            EXPECT_TRUE(fs::is_empty(bak));
            EXPECT_FALSE(fs::exists(dir.file("new.iso")));
        }
    }

    TempDir settings_;
    FakeWebService fake_;
    std::map<std::string, std::string> env_;
};

// The release's tracks come in another order than the disc's, so they are matched by title.
// Release track 3 lands on disc track 1, and "North-Pier" is the expected title of disc track 3.
TEST_F(ReleaseImport, LatinReleaseFromMusicBrainzFillsBothAreasByTitle) {
    // Tracks in another order than the disc's, one title spelled with a hyphen.
    const Json media = {mb_medium(
        1, {mb_track(1, "Lantern Row"),
            mb_track(2, "North-Pier", {mb_relation("arranger", {}, "Di Arr")}),
            mb_track(3, "Tide Chart",
                     {mb_relation("instrument", {"piano"}, "Ann Velm"), mb_relation("vocal", {}, "Bo Lind"),
                      mb_performance("Cy Komp")})})};
    run_both_ways({
        "latin",
        two_areas,
        [&](FakeWebService& f) {
            f.answer("/ws/2/release/" + kMbid,
                     {{"json", mb_release("Velmora\u2019s Quartet", "Harbour Lights", "2004-05-17", "XE", media,
                                          "0-7243 55123 45 6", "VLM-0002")}});
        },
        // The manual title comes after the release's and wins.
        {"--from-musicbrainz", "https://musicbrainz.example/release/" + kMbid, "--set", "album-title", "Mine"},
        [](Expected& e) {
            // The traced changes: the typographic apostrophe becomes "'"; "2004-05-17" keeps only
            // its year, as "2004-00-00"; the barcode "0-7243 55123 45 6" loses its separators and
            // becomes "0724355123456"; the label number becomes the disc catalog.
            e.master(0, "album_artist", "Velmora's Quartet")
                .master(0, "album_title", "Mine")
                .disc("date", "2004-00-00")
                .disc("album_catalog", "0724355123456")
                .disc("disc_catalog", "VLM-0002")
                .track(1, 0, "performer", "Ann Velm (piano); Bo Lind")
                .track(1, 0, "composer", "Cy Komp")
                .track(3, 0, "title", "North-Pier")
                .track(3, 0, "arranger", "Di Arr");
        },
        {"Release source: {base}/release/" + kMbid},
        "",
    });
}

// The disc tracks have no title, so they are matched by position. The release's fourth track has
// no disc track and is dropped. The credit role "Piano" is expected as "(piano)".
TEST_F(ReleaseImport, JapaneseReleaseFromDiscogsGetsAShiftJisChannel) {
    // Four release tracks for an area of three: the fourth is left out.
    const Json tracklist = {dg_track("1", "潮見表", {dg_credit("Piano", "山田花子")}), dg_track("2", "ランタン通り"),
                            dg_track("3", "北の桟橋"), dg_track("4", "おまけ")};
    run_both_ways({
        "japanese",
        [] { return untitled(3); },
        [&](FakeWebService& f) {
            f.answer("/releases/4242", {{"json", dg_release(4242, "ヴェルモラ四重奏団", "港の灯り", 2005, "Japan",
                                                            tracklist, "VLMJ-0001", "4 988001 234567")}});
        },
        {"--from-discogs", "https://www.discogs.example/release/4242-Harbour-Lights"},
        [](Expected& e) {
            // Japanese text goes into a new channel at index 1, so the existing channel 0 is left
            // as it was.
            e.add_channel("ja", "RisShiftJis")
                .master(1, "album_artist", "ヴェルモラ四重奏団")
                .master(1, "album_title", "港の灯り")
                .disc("date", "2005-00-00")
                .disc("album_catalog", "4988001234567")
                .disc("disc_catalog", "VLMJ-0001")
                .track(1, 1, "title", "潮見表")
                .track(1, 1, "performer", "山田花子 (piano)")
                .track(2, 1, "title", "ランタン通り")
                .track(3, 1, "title", "北の桟橋");
        },
        {"Release source: {base}/release/4242",
         "Imported text is Japanese - adding a 'ja' text channel in RisShiftJis for it."},
        "",
    });
}

// --disc 2 picks the medium whose "position" is 2, and within it tracks go by their "position"
// field. Disc track 1 therefore gets "바다", even though it comes second in the list.
TEST_F(ReleaseImport, KoreanSecondDiscFromMusicBrainz) {
    const Json media = {mb_medium(2, {mb_track(2, "등대"), mb_track(1, "바다")}),
                        mb_medium(1, {mb_track(1, "하나"), mb_track(2, "둘")})};
    run_both_ways({
        "korean",
        [] { return untitled(2); },
        [&](FakeWebService& f) {
            f.answer("/ws/2/release/" + kMbid,
                     {{"json", mb_release("벨모라", "항구의 불빛", "2006", "South Korea", media)}});
        },
        {"--from-musicbrainz", kMbid, "--disc", "2"},
        [](Expected& e) {
            // The bare year "2006" is expected as "2006-00-00". The release has no barcode or
            // catno, so the disc's catalogs stay.
            e.add_channel("ko", "KscKorean")
                .master(1, "album_artist", "벨모라")
                .master(1, "album_title", "항구의 불빛")
                .disc("date", "2006-00-00")
                .track(1, 1, "title", "바다")
                .track(2, 1, "title", "등대");
        },
        {"Release source: {base}/release/" + kMbid,
         "Imported text is Korean - adding a 'ko' text channel in KscKorean for it."},
        "",
    });
}

// With --disc 2, only the Discogs positions "2-1" and "2-2" are used. Disc track 3 keeps its empty
// text, and year 0 leaves the date as it was.
TEST_F(ReleaseImport, ChineseSecondDiscFromDiscogsGoesToBig5ByReleaseCountry) {
    // Disc 2 has two tracks for an area of three; its label number is not ASCII.
    const Json tracklist = {dg_track("1-1", "丟"), dg_track("2-1", "台灣"), dg_track("2-2", "中文")};
    run_both_ways({
        "chinese big5",
        [] { return untitled(3); },
        [&](FakeWebService& f) {
            // A release country of Taiwan picks Big5. The catno is not ASCII, so it is reported
            // and the disc's catalog number is kept.
            f.answer("/releases/77", {{"json", dg_release(77, "維爾莫拉", "港口燈火", 0, "Taiwan", tracklist, "港-001")}});
        },
        {"--from-discogs", "77", "--disc", "2"},
        [](Expected& e) {
            e.add_channel("zh", "Big5")
                .master(1, "album_artist", "維爾莫拉")
                .master(1, "album_title", "港口燈火")
                .track(1, 1, "title", "台灣")
                .track(2, 1, "title", "中文");
        },
        {"Release source: {base}/release/77", "Imported text is Chinese - adding a 'zh' text channel in Big5 for it.",
         "Kept the disc's catalog number. The release value 港-001 contains characters not allowed in a SACD catalog "
         "number (ASCII only)."},
        "",
    });
}

// The release country is again Taiwan, but the ISRCs begin with "CN" and GbChinese is chosen. The
// disc's ISRCs outweigh the release country.
TEST_F(ReleaseImport, ChineseGoesToGbWhenTheDiscsIsrcsSayChina) {
    const Json media = {mb_medium(1, {mb_track(1, "中文"), mb_track(2, "台灣")})};
    run_both_ways({
        "chinese gb",
        [] { return untitled(2, "CN"); },
        [&](FakeWebService& f) {
            f.answer("/ws/2/release/" + kMbid, {{"json", mb_release("維爾莫拉", "港口", "", "Taiwan", media)}});
        },
        {"--from-musicbrainz", kMbid},
        [](Expected& e) {
            e.add_channel("zh", "GbChinese")
                .master(1, "album_artist", "維爾莫拉")
                .master(1, "album_title", "港口")
                .track(1, 1, "title", "中文")
                .track(2, 1, "title", "台灣");
        },
        {"Release source: {base}/release/" + kMbid,
         "Imported text is Chinese - adding a 'zh' text channel in GbChinese for it."},
        "",
    });
}

// France is no hint for Chinese text, so the first import is refused. The route set here stays in
// place for the second run, whose answer callback is therefore empty.
TEST_F(ReleaseImport, TheChannelGivenOnTheCommandLineTakesTheText) {
    // Without a region the release is refused with a remedy; the remedy works.
    const Json media = {mb_medium(1, {mb_track(1, "中文"), mb_track(2, "台灣")})};
    fake_.answer("/ws/2/release/" + kMbid, {{"json", mb_release("維爾莫拉", "港口", "", "France", media)}});
    const std::string refused =
        "the imported Chinese text could be stored in several charsets (GbChinese, Big5, RisShiftJis, KscKorean) and "
        "the disc carries no region hint (ISRC / release country) to choose - re-run with --add-locale zh GbChinese "
        "(or another from the list) to pick one.\n";
    expect_refused(untitled(2), {"--from-musicbrainz", kMbid}, "Release source: {base}/release/" + kMbid + "\n",
                   "edit: " + refused);
    // With the channel named by --add-locale, standard output has no "Imported text is …" line;
    // only the source line is expected.
    run_both_ways({
        "remedy",
        [] { return untitled(2); },
        [](FakeWebService&) {},
        {"--from-musicbrainz", kMbid, "--add-locale", "zh", "Big5"},
        [](Expected& e) {
            e.add_channel("zh", "Big5")
                .master(1, "album_artist", "維爾莫拉")
                .master(1, "album_title", "港口")
                .track(1, 1, "title", "中文")
                .track(2, 1, "title", "台灣");
        },
        {"Release source: {base}/release/" + kMbid},
        "",
    });
}

// The declared but empty channel is dropped, and the Korean text takes index 0. The normalisation
// notice comes after the channel notice.
TEST_F(ReleaseImport, ADiscWithoutTextGetsTheNewChannelFirst) {
    const Json media = {mb_medium(1, {mb_track(1, "바다"), mb_track(2, "등대")})};
    run_both_ways({
        "normalised",
        edit_specs::non_standard,
        [&](FakeWebService& f) {
            f.answer("/ws/2/release/" + kMbid, {{"json", mb_release("벨모라", "항구", "", "KR", media)}});
        },
        {"--from-musicbrainz", kMbid},
        [](Expected& e) {
            // The declared but empty English channel is gone; Korean is channel 0.
            e.apply([](Json& d) {
                 d["locales"] = Json::array();
                 d["master_text"] = Json::array();
                 for (Json& area : d["areas"]) {
                     area["area_text"]["channels"] = Json::array();
                     for (Json& track : area["tracks"]) track["text_by_locale"] = Json::array();
                 }
             })
                .add_channel("ko", "KscKorean")
                .master(0, "album_artist", "벨모라")
                .master(0, "album_title", "항구")
                .track(1, 0, "title", "바다")
                .track(2, 0, "title", "등대");
        },
        {"Release source: {base}/release/" + kMbid,
         "Imported text is Korean - adding a 'ko' text channel in KscKorean for it.",
         "Normalizing first: this disc declares text channels but stores no text - it will be reset to the honest "
         "no-text state before the other edits (nothing is lost, it was empty). A full backup is made first."},
        "",
    });
}

// Long credits with instruments, enough together to overflow even the largest Track Text block.
Json credits(const char* role, int count, const char* prefix) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Names are the prefix and a four-digit zero-padded index, for example "A0007" for the
        // eighth credit with prefix "A".
        std::snprintf(name, sizeof name, "%s%04d", prefix, i);
        list.push_back(dg_credit(role, name));
    }
    return list;
}

// These are the same names joined by "; " without instruments. This is the performer text expected
// once the instruments have been trimmed away.
std::string names(int count, const char* prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%04d", prefix, i);
        text += (text.empty() ? "" : "; ") + std::string(name);
    }
    return text;
}

// After trimming, tracks 1 and 2 keep every performer name without instruments, and each trim is
// reported once on standard error.
TEST_F(ReleaseImport, PerformerInstrumentsGiveWayWhenTheTrackTextDoesNotFit) {
    // With instruments: about 26, 25 and 40 KB; the block holds at most 64 KB. Without the
    // instruments of the longest performer it is still too much; without both it fits.
    const char* role = "Violin [Baroque Violin Continuo]";
    const std::string long_title(40000, 'T');
    const Json tracklist = {dg_track("1", "One", credits(role, 700, "A")), dg_track("2", "Two", credits(role, 680, "B")),
                            dg_track("3", long_title)};
    run_both_ways({
        "trimmed",
        [] {
            ImageSpec spec = untitled(3);
            spec.bridge = image_builder::BridgeSpec{};
            spec.tail_sectors = spec.bridge->tail_file_sectors + 1;
            return spec;
        },
        [&](FakeWebService& f) {
            f.answer("/releases/5", {{"json", dg_release(5, "Velmora", "Long Credits", 0, "", tracklist)}});
        },
        {"--from-discogs", "5"},
        [&](Expected& e) {
            e.master(0, "album_artist", "Velmora")
                .master(0, "album_title", "Long Credits")
                .track(1, 0, "title", "One")
                .track(1, 0, "performer", names(700, "A"))
                .track(2, 0, "title", "Two")
                .track(2, 0, "performer", names(680, "B"))
                .track(3, 0, "title", long_title);
        },
        {"Release source: {base}/release/5"},
        "edit: track 1 (area 0): performer instruments trimmed to fit the disc text budget\n"
        "edit: track 2 (area 0): performer instruments trimmed to fit the disc text budget\n",
    });
}

// The 70000-character title alone is over the 64 KB block, so no trimming can make the text fit
// and the edit fails.
TEST_F(ReleaseImport, TextThatCannotFitEvenTrimmedChangesNothing) {
    const Json tracklist = {dg_track("1", "One", credits("Piano", 100, "A")), dg_track("2", std::string(70000, 'T'))};
    fake_.answer("/releases/6", {{"json", dg_release(6, "Velmora", "Too Long", 0, "", tracklist)}});
    TempDir dir;
    const std::string iso = dir.file("disc.iso");
    ASSERT_TRUE(image_builder::build_image(untitled(2), iso).ok());
    auto r = run_cli({"edit", iso, "--output", dir.file("new.iso"), "--from-discogs", "6"}, env_);
    EXPECT_EQ(r.status, 1);
    // The first performer was trimmed in vain: no report of it, the overflow is what is said.
    EXPECT_EQ(r.err.rfind("edit: edit #", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("field TrackText.block is "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("trimmed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("new.iso")));
    // The refusal text from the run above is reused as the expected message for both modes of
    // expect_refused.
    expect_refused(untitled(2), {"--from-discogs", "6"}, "Release source: {base}/release/6\n", r.err);
}

// Each case must fail with status 1 and leave the image, the backup folder and the output path as
// they were.
TEST_F(ReleaseImport, RefusalsAndFailuresChangeNothing) {
    const std::string source = "Release source: {base}/release/" + kMbid + "\n";
    // Hangul and kana together: no single character set holds both.
    fake_.answer("/ws/2/release/" + kMbid,
                 {{"json", mb_release("벨모라", "あ", "", "", {mb_medium(1, {mb_track(1, "바다")})})}});
    expect_refused(untitled(1), {"--from-musicbrainz", kMbid}, source,
                   "edit: the imported text mixes scripts that no single SACD text charset can hold together - it "
                   "cannot be stored in one channel. Split it into per-language text, or import a single-script "
                   "release.\n");
    fake_.answer("/ws/2/release/" + kMbid,
                 {{"json", mb_release("A", "中文", "", "", {mb_medium(1, {mb_track(1, "台灣")})})}});
    expect_refused(untitled(1), {"--lang", "ru", "--from-musicbrainz", kMbid},
                   "Источник релиза: {base}/release/" + kMbid + "\n",
                   "edit: импортируемый китайский текст можно сохранить в нескольких кодировках (GbChinese, Big5, "
                   "RisShiftJis, KscKorean), а на диске нет подсказки о регионе (ISRC / страна релиза) для выбора - "
                   "запустите снова с --add-locale zh GbChinese (или с другой кодировкой из списка), чтобы выбрать "
                   "одну.\n");

    // No routes and a 404 fallback make the lookup fail. Standard output is then empty, without a
    // "Release source" line.
    fake_.set_routes({{"routes", Json::array()}, {"fallback", {{"status", 404}}}});
    expect_refused(untitled(1), {"--from-musicbrainz", kMbid}, "",
                   "edit: MusicBrainz found nothing for that request\n");
    fake_.answer("/releases/9", {{"status", 401}});
    expect_refused(untitled(1), {"--from-discogs", "9"}, "", "edit: Discogs rejected the request - check your API token\n");
    // The earlier requests are cleared, so the final check counts only the two cases below, which
    // are refused before anything is sent.
    fake_.clear_requests();
    expect_refused(untitled(1), {"--from-discogs", "https://www.discogs.example/master/1234-Velmora"}, "",
                   "edit: this is a Discogs *master* link - open the specific release (a link like \"/release/...\") "
                   "and use that\n");
    expect_refused(untitled(1), {"--from-musicbrainz", "https://musicbrainz.example/release/"}, "",
                   "edit: no MusicBrainz release MBID given\n");
    EXPECT_TRUE(fake_.requests().empty());  // neither was sent anywhere
}

// APPDATA points at an empty folder, so no settings and no token are found, and no request is
// made. With env_, which carries the token, exactly one request goes out.
TEST_F(ReleaseImport, DiscogsNeedsAToken) {
    std::map<std::string, std::string> env = fake_.env();
    TempDir empty;
    env["APPDATA"] = empty.path();
    TempDir dir;
    const std::string iso = dir.file("disc.iso");
    ASSERT_TRUE(image_builder::build_image(untitled(1), iso).ok());
    auto r = run_cli({"edit", iso, "--output", dir.file("new.iso"), "--from-discogs", "10370353"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "edit: loading from Discogs needs a token - set it in the application settings (MusicBrainz "
                     "needs no token)\n");
    EXPECT_TRUE(fake_.requests().empty());
    // With the token, it goes to the Discogs API and nowhere else.
    fake_.answer("/releases/10370353", {{"json", dg_release(10370353, "A", "B", 0, "", Json::array())}});
    // An empty tracklist still imports with status 0. This run checks where the request goes, not
    // what it changes.
    r = run_cli({"edit", iso, "--output", dir.file("new.iso"), "--from-discogs", "10370353"}, env_);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(fake_.requests().size(), 1u);
    EXPECT_EQ(fake_.requests()[0]["target"], "/releases/10370353");
    EXPECT_EQ(header(fake_.requests()[0], "Authorization"), "Discogs token=tok");
}

}  // namespace
