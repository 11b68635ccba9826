// The text channel a release's text needs: the decision table over samples and region hints, the
// region codes, and where the release's edits are pointed afterwards.
#include "online/text_channel.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace {

using namespace online;
using namespace online::text_channel;
using sacd::CharSet;
using V = sacd::CharSet::Value;
using Kind = Refusal::Kind;
using sacd::edit::MetadataEdit;
namespace edits = sacd::edit::edits;

// Each case is a text sample, its region hints and either the charset chosen or the exact refusal
// text.
TEST(TextChannel, DecisionTable) {
    struct Case {
        const char* sample;
        std::vector<std::string> regions;  // disc ISRCs first, then the release country
        std::optional<V> decided;          // nothing: refused
        std::string refusal;
    };
    const std::string several = "the imported Chinese text could be stored in several charsets (";
    const std::string remedy = " to pick one.";
    const std::string mixed =
        "the imported text mixes scripts that no single SACD text charset can hold together - it cannot be stored in "
        "one channel. Split it into per-language text, or import a single-script release.";
    // The cases show these rules. ASCII gives Iso646 whatever the region, and Latin accents give
    // Iso8859_1. Kana give RisShiftJis even against TW and CN hints, and Hangul gives KscKorean.
    // Han text that several charsets hold is settled by the first region whose charset holds it:
    // JP then TW for "丟丫" gives Big5 because Shift_JIS cannot hold it. Without such a region the
    // text is refused and the candidates are listed.
    const Case cases[] = {
        {"", {}, V::Iso646, ""},
        {"Velmora Harbour Lights", {"JP"}, V::Iso646, ""},  // plain ASCII whatever the region
        {"Crème brûlée", {"TW"}, V::Iso8859_1, ""},
        {"Harbour Lights Intro ソナタ Coda", {}, V::RisShiftJis, ""},  // one kana among English titles
        {"東京 こんにちは", {"TW", "CN"}, V::RisShiftJis, ""},           // kana outweigh the region
        {"서울 음악", {}, V::KscKorean, ""},
        {"㑺 中文", {"CN"}, V::Big5, ""},    // an ideograph only Big5 holds
        {"简体", {"TW"}, V::GbChinese, ""},  // the only candidate
        {"中文 台灣", {"TW"}, V::Big5, ""},
        {"中文 台灣", {"HK"}, V::Big5, ""},
        {"中文 台灣", {"CN", "TW"}, V::GbChinese, ""},
        {"中文 台灣", {"KR"}, V::KscKorean, ""},
        {"丟丫", {"JP", "TW"}, V::Big5, ""},  // the first region whose set holds the text
        {"中文 台灣", {}, std::nullopt,
         several + "GbChinese, Big5, RisShiftJis, KscKorean) and the disc carries no region hint (ISRC / release "
                   "country) to choose - re-run with --add-locale zh GbChinese (or another from the list)" + remedy},
        {"丟丫", {"JP", "KR"}, std::nullopt,
         several + "GbChinese, Big5); the disc's region (JP) points at a charset that cannot hold this text, so it "
                   "cannot be chosen automatically - re-run with --add-locale zh GbChinese (or another from the "
                   "list)" + remedy},
        {"가あ", {"KR"}, std::nullopt, mixed},       // kana point at Shift_JIS, which cannot hold Hangul
        {"简体 㑺", {"CN"}, std::nullopt, mixed},    // Big5 is pointed at and cannot hold the simplified forms
        {"東京 🎵 𝄞🎵", {"JP"}, std::nullopt,
         "the imported text cannot be stored in any single SACD text charset - these characters fit no SACD "
         "charset: 🎵𝄞"},
        {"Tab\there", {}, std::nullopt, mixed},  // ASCII, but a tab is no text Iso646 holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        // decide_charset yields either a CharSet or a Refusal; on a mismatch the other side is
        // printed to explain the failure.
        auto decided = decide_charset(c.sample, c.regions);
        if (c.decided) {
            ASSERT_TRUE(decided.ok()) << decided.error().text();
            EXPECT_EQ(*decided, CharSet(*c.decided));
        } else {
            ASSERT_FALSE(decided.ok()) << decided->wire_name();
            EXPECT_EQ(decided.error().text(), c.refusal);
        }
    }
}

TEST(TextChannel, RefusalsInRussian) {
    i18n::LANG = true;
    // Both refusals are made while Russian is on, yet the first is checked in English below.
    auto several = decide_charset("中文", {});
    auto none = decide_charset("🎵", {});
    i18n::LANG = false;
    ASSERT_FALSE(several.ok());
    EXPECT_EQ(several.error().kind, Kind::SeveralNoRegion);
    EXPECT_EQ(several.error().text().rfind("the imported Chinese text", 0), 0u);  // the switch is read when printed
    i18n::LANG = true;
    EXPECT_EQ(several.error().text().rfind("импортируемый китайский текст можно сохранить в нескольких кодировках "
                                           "(GbChinese, Big5, RisShiftJis, KscKorean)",
                                           0),
              0u);
    EXPECT_EQ(none.error().text(),
              "импортируемый текст нельзя сохранить ни в одной кодировке текста SACD - эти символы не входят ни в "
              "одну кодировку SACD: 🎵");
    // Reset so later tests see English messages.
    i18n::LANG = false;
}

TEST(TextChannel, ReleaseCountriesGiveRegionCodes) {
    // Country names and two-letter codes both map, ignoring case and surrounding blanks; France,
    // US, Europe, an empty string and a joined name such as "Japan & Korea" give no code.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Japan", "JP"}, {" jp ", "JP"}, {"Korea", "KR"}, {"South Korea", "KR"}, {"Korea, Republic of", "KR"},
        {"Macau", "MO"}, {"MACAO", "MO"}, {"China", "CN"}, {"Taiwan", "TW"}, {"Taiwan, Province of China", "TW"},
        {"Hong Kong", "HK"}, {"hk", "HK"}, {"tw", "TW"}, {"France", std::nullopt}, {"US", std::nullopt},
        {"Europe", std::nullopt}, {"", std::nullopt}, {"Japan & Korea", std::nullopt},
    };
    for (const auto& [country, region] : cases) EXPECT_EQ(region_of_country(country), region) << country;
}

// A one-disc release (disc 1) titled "Album", with the given artist, tracks and country.
model::ReleaseInfo release(std::string artist, std::vector<model::ReleaseTrack> tracks, std::string country = "") {
    model::ReleaseInfo r;
    r.artist = std::move(artist);
    r.title = "Album";
    r.country = std::move(country);
    r.discs.push_back({std::move(tracks), 1});
    return r;
}

TEST(TextChannel, SampleIsTheTextThatWillBeWritten) {
    model::ReleaseTrack t;
    t.title = "T";
    t.performer = "P (piano)";
    t.performer_credits = {{"Credited", "violin"}};  // credit lists are not written as such
    t.composer = "C";
    model::ReleaseInfo r = release("A", {t});
    r.album_catalog = "123";
    r.disc_catalog = "X-1";
    r.country = "Japan";
    model::ReleaseTrack second;
    second.title = "Second disc";
    r.discs.push_back({{second}, 2});
    // The sample is the artist and album title, then the texts that are set on each track of the
    // chosen disc, here title, performer and composer, joined by single spaces. Credit lists,
    // catalog numbers and the country are left out.
    EXPECT_EQ(release_sample(r, 1), "A Album T P (piano) C");
    EXPECT_EQ(release_sample(r, 2), "A Album Second disc");
    // Disc 3 does not exist, so only the album texts are sampled.
    EXPECT_EQ(release_sample(r, 3), "A Album");
}

TEST(TextChannel, WhereTheReleaseTextGoes) {
    model::ReleaseTrack kana;
    kana.title = "ソナタ";
    const model::ReleaseInfo japanese = release("Velmora", {kana});
    // A disc text channel is a two-letter language code plus the disc code of its charset.
    auto channel = [](const char* language, V set) {
        return sacd::TextChannel{{std::uint8_t(language[0]), std::uint8_t(language[1])}, CharSet(set).disc_code()};
    };
    DiscFacts disc;
    // Neither existing channel can hold kana.
    disc.channels = {channel("en", V::Iso646), channel("de", V::Iso8859_1)};

    // The result holds an optional target; an empty one means the existing channels take the text.
    auto target = decide_text_channel(japanese, 1, disc);
    ASSERT_TRUE(target.ok() && *target);
    EXPECT_EQ((*target)->charset, CharSet(V::RisShiftJis));
    EXPECT_EQ((*target)->locale, 2);  // after the disc's own channels
    EXPECT_TRUE((*target)->add);
    // normalize stays false while the disc does not need normalization.
    EXPECT_FALSE((*target)->normalize);
    EXPECT_EQ(announcement(**target), "Imported text is Japanese - adding a 'ja' text channel in RisShiftJis for it.");
    i18n::LANG = true;
    EXPECT_EQ(announcement(**target),
              "Импортируемый текст на японском - для него добавляется текстовый канал 'ja' в кодировке RisShiftJis.");
    i18n::LANG = false;

    // A disc that already has the channel keeps it: adding it again would be refused.
    disc.channels.push_back(channel("ja", V::RisShiftJis));
    // The ja channel is now third on the disc, so the locale is still 2 but nothing is added.
    target = decide_text_channel(japanese, 1, disc);
    ASSERT_TRUE(target.ok() && *target);
    EXPECT_FALSE((*target)->add);
    EXPECT_EQ((*target)->locale, 2);
    EXPECT_EQ(announcement(**target), "Imported text is Japanese - it goes to the disc's existing 'ja' text channel "
                                      "in RisShiftJis.");

    // A disc to be normalised loses its channels: the new one is channel 0, whatever it declared.
    disc.needs_normalization = true;
    // Normalization drops the existing ja channel too, so the channel is added again, at 0.
    target = decide_text_channel(japanese, 1, disc);
    ASSERT_TRUE(target.ok() && *target);
    EXPECT_TRUE((*target)->add && (*target)->normalize);
    EXPECT_EQ((*target)->locale, 0);

    // Western text goes to the channels the disc has.
    target = decide_text_channel(release("Crème", {}), 1, disc);
    ASSERT_TRUE(target.ok());
    EXPECT_FALSE(*target);

    // The disc's ISRCs speak before the release country.
    model::ReleaseTrack chinese;
    chinese.title = "中文 台灣";
    DiscFacts plain;
    plain.isrc_countries = {"US", "TW"};
    // The ISRC country US gives no region and TW gives Big5, which wins over the release country
    // China.
    target = decide_text_channel(release("A", {chinese}, "China"), 1, plain);
    ASSERT_TRUE(target.ok() && *target);
    EXPECT_EQ((*target)->charset, CharSet(V::Big5));
    EXPECT_EQ((*target)->language, (std::array<std::uint8_t, 2>{'z', 'h'}));
    // With only US left, the release country China decides GbChinese; with France nothing decides,
    // and the Han text is refused.
    plain.isrc_countries = {"US"};
    target = decide_text_channel(release("A", {chinese}, "China"), 1, plain);
    ASSERT_TRUE(target.ok() && *target);
    EXPECT_EQ((*target)->charset, CharSet(V::GbChinese));
    target = decide_text_channel(release("A", {chinese}, "France"), 1, plain);
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().kind, Kind::SeveralNoRegion);
}

TEST(TextChannel, AChannelTheCommandLineAddsTakesTheText) {
    // Two default channels stand for a disc that already has locales 0 and 1.
    DiscFacts disc;
    disc.channels.resize(2);
    const edits::AddLocale add{{'z', 'h'}, V::Big5};
    // The third argument is whether --normalize was given; the command line's channel is added
    // with its own charset and language.
    const ChannelTarget target = chosen_channel(add, disc, false);
    EXPECT_EQ(target.charset, CharSet(V::Big5));
    EXPECT_EQ(target.language, add.language);
    EXPECT_EQ(target.locale, 2);
    EXPECT_TRUE(target.add);
    EXPECT_EQ(chosen_channel(add, disc, true).locale, 2);  // --normalize changes nothing on a standard disc
    disc.needs_normalization = true;
    EXPECT_EQ(chosen_channel(add, disc, false).locale, 2);  // the engine then asks for --normalize
    // Only a disc that needs normalization and gets --normalize puts the new channel at 0.
    EXPECT_EQ(chosen_channel(add, disc, true).locale, 0);
}

TEST(TextChannel, RedirectPointsTheReleaseAtTheChannel) {
    ReleaseEdits r;
    r.edits = {edits::SetMasterTextField{0, sacd::MasterField::AlbumTitle, "x"},
               edits::SetDiscDate{2001, 0, 0},
               edits::SetTrackField{0, 1, 0, sacd::TrackField::Title, "t"},
               edits::SetTrackField{0, 1, 0, sacd::TrackField::Performer, "p (piano)"}};
    r.credits[3] = {{"p", "piano"}};
    // An untouched copy for the case where the channel already exists.
    ReleaseEdits existing = r;

    ChannelTarget target;
    target.charset = V::KscKorean;
    target.language = {'k', 'o'};
    target.locale = 3;
    // With add set, an AddLocale edit is put first, so every edit moves down one place and the
    // performer's credit moves from key 3 to 4.
    redirect_release(r, target);
    ASSERT_EQ(r.edits.size(), 5u);
    const auto* add = r.edits[0].as<edits::AddLocale>();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->charset, CharSet(V::KscKorean));
    EXPECT_EQ(add->language, (std::array<std::uint8_t, 2>{'k', 'o'}));
    // Every text edit now names locale 3; the date edit at position 2 has no locale.
    EXPECT_EQ(r.edits[1].as<edits::SetMasterTextField>()->locale, 3);
    EXPECT_EQ(r.edits[3].as<edits::SetTrackField>()->locale, 3);
    EXPECT_EQ(r.edits[4].as<edits::SetTrackField>()->locale, 3);
    ASSERT_EQ(r.credits.count(4), 1u);  // still the performer edit
    EXPECT_EQ(r.credits.size(), 1u);

    target.add = false;
    target.locale = 1;
    // Without add nothing is inserted: positions and the credit key stay, and only the locales
    // change.
    redirect_release(existing, target);
    ASSERT_EQ(existing.edits.size(), 4u);
    EXPECT_EQ(existing.edits[2].as<edits::SetTrackField>()->locale, 1);
    EXPECT_EQ(existing.credits.count(3), 1u);
}

}  // namespace
