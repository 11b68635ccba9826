// The MusicBrainz client: query forms and order, hits from real-shaped answers, and release
// lookup with relationship credits, discs and the cover address. Every request through the fake
// service costs a second of spacing, so each test sends few.
#include "online/musicbrainz.h"
#include "tests/online/model_print.h"
#include "tests/support/fake_web_service.h"

#include <gtest/gtest.h>

namespace {

using namespace online;
using model::PerformerCredit;
using model::ReleaseTrack;
using testsupport::FakeWebService;
using testsupport::ScopedEnvs;
using Json = nlohmann::json;

// The id is used both as given and padded or embedded in a URL, to check that the client extracts
// and trims it.
const std::string kMbid = "a1b2c3d4-0000-4000-8000-000000000001";

// Each catalog value is trimmed, and blank ones are skipped. The digit value is tried as a barcode
// first, "SACD-1234" as a catalog number first. Quotes and backslashes in the title are escaped,
// and with an artist the title is tried as an exact phrase, then as a group.
TEST(MusicBrainz, QueryFormsAndOrder) {
    EXPECT_EQ(musicbrainz::search_queries(" Art ", " Say \"Hi\" \\ ", {" 0724355123456 ", "", "SACD-1234"}),
              (std::vector<std::string>{
                  "barcode:0724355123456",
                  "catno:\"0724355123456\"",
                  "catno:\"SACD-1234\"",
                  "barcode:SACD-1234",
                  "artist:\"Art\" AND release:\"Say \\\"Hi\\\" \\\\\"",
                  "artist:\"Art\" AND release:(Say \\\"Hi\\\" \\\\)",
              }));
    // Without an artist, only the grouped title form is produced, with no quoted phrase form.
    EXPECT_EQ(musicbrainz::search_queries("", "T", {}), (std::vector<std::string>{"release:(T)"}));
    // An artist with a blank title and only blank catalogs gives no query at all.
    EXPECT_TRUE(musicbrainz::search_queries("Artist only", " ", {" "}).empty());
}

// A search answer's release as the service gives it, with keys the client does not read.
Json mb_release(const std::string& id, Json label_info, Json media, Json date = "2003-04-01") {
    // Title and country are padded with spaces to check trimming. Keys such as score, tags and
    // release-events are ones the client ignores, so their presence must not break parsing.
    return {{"id", id},
            {"score", 100},
            {"status-id", "4e304316"},
            {"count", 1},
            {"title", " Harbour Lights "},
            {"status", "Official"},
            {"text-representation", {{"language", "eng"}, {"script", "Latn"}}},
            {"artist-credit", {{{"name", "The Velmora Quartet"}, {"artist", {{"id", "x"}, {"name", "V"}}}}}},
            {"release-group", {{"id", "rg"}, {"primary-type", "Album"}}},
            {"date", date},
            {"country", " XE "},
            {"release-events", {{{"date", "2003"}, {"area", {{"name", "Europe"}}}}}},
            {"barcode", "0724355123456"},
            {"label-info", label_info},
            {"track-count", 9},
            {"media", media},
            {"tags", {{{"count", 1}, {"name", "jazz"}}}}};
}

TEST(MusicBrainz, SearchSendsEncodedQueriesAndRanksHits) {
    FakeWebService fake;
    ScopedEnvs env(fake.env());
    const Json label_info = {
        {{"label", {{"name", "VLM"}}}}, {{"catalog-number", "  "}}, {{"catalog-number", " VLM-0001 "}}};
    const Json answer = {
        {"created", "2024-01-01T00:00:00.000Z"},
        {"count", 4},
        {"offset", 0},
        {"releases",
         {mb_release("id-cd", {{{"catalog-number", "OTHER"}}}, {{{"format", "CD"}, {"track-count", 9}}}),
          mb_release(" id-sacd ", Json::array(), {{{"format", " Hybrid SACD "}}, {{"format", "Hybrid SACD"}}}, "2003"),
          mb_release("id-cd", Json::array(), Json::array()),
          mb_release("id-match", label_info, {{{"format", "SACD"}}, {{"format", "CD"}}, {{"format", ""}}}, ""),
          mb_release("  ", label_info, Json::array())}}};
    // The first route matches only queries containing the encoded "AND release:(", that is, the
    // grouped title form. Any other query gets a single release with an empty id, which produces
    // no hit, so the client moves on to the next form.
    fake.set_routes(
        {{"routes",
          {{{"path", "/ws/2/release/"}, {"query_has", {"AND%20release%3A%28"}}, {"json", answer}},
           {{"path", "/ws/2/release/"}, {"json", {{"releases", {mb_release("", label_info, Json::array())}}}}}}}});

    auto hits = musicbrainz::search_releases(" Velmora ", "Say \"Hi\"", {});
    ASSERT_TRUE(hits) << hits.error();
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);  // the exact phrase had only a release without id
    EXPECT_EQ(
        requests[0]["target"],
        "/ws/2/release/?query=artist%3A%22Velmora%22%20AND%20release%3A%22Say%20%5C%22Hi%5C%22%22&fmt=json&limit=25");
    EXPECT_EQ(
        requests[1]["target"],
        "/ws/2/release/?query=artist%3A%22Velmora%22%20AND%20release%3A%28Say%20%5C%22Hi%5C%22%29&fmt=json&limit=25");

    // Five releases give three hits: the second "id-cd" is dropped as a duplicate and the blank id
    // "  " is dropped. " id-sacd " is trimmed before comparison.
    ASSERT_EQ(hits->size(), 3u);
    // Both SACD hits keep their answer order ahead of the CD hit.
    EXPECT_EQ(hits->at(0).id, "id-sacd");  // no catalog numbers: SACD formats first
    // Format names are trimmed, duplicates merged and empty ones dropped, so the two entries give
    // one "Hybrid SACD" and the three of id-match give "SACD, CD".
    EXPECT_EQ(hits->at(0).format, "Hybrid SACD");
    EXPECT_EQ(hits->at(0).year, 2003);
    EXPECT_EQ(hits->at(1).id, "id-match");
    EXPECT_EQ(hits->at(1).format, "SACD, CD");
    // The blank catalog number is skipped and the next one is trimmed.
    EXPECT_EQ(hits->at(1).catno, "VLM-0001");
    // An empty date gives year 0, while "2003" alone gives 2003.
    EXPECT_EQ(hits->at(1).year, 0);
    EXPECT_TRUE(hits->at(1).is_sacd);
    const auto& cd = hits->at(2);
    EXPECT_EQ(cd.id, "id-cd");
    EXPECT_EQ(cd.catno, "OTHER");
    EXPECT_EQ(cd.source, "musicbrainz");
    EXPECT_EQ(cd.title, "Harbour Lights");
    EXPECT_EQ(cd.country, "XE");
    EXPECT_EQ(cd.thumb, "");
    EXPECT_FALSE(cd.is_sacd);
}

TEST(MusicBrainz, SearchStopsAtTheFirstFailureAndRefusesWrongShapes) {
    FakeWebService fake;
    ScopedEnvs env(fake.env());
    // An artist with no title and no catalogs gives no query, so this succeeds with no hits and no
    // request.
    EXPECT_TRUE(musicbrainz::search_releases("A", "", {}));  // nothing to search for: no request
    // MusicBrainz answers null for what it does not know: an empty value, not a broken answer.
    Json unknowns = mb_release("x", {{{"catalog-number", nullptr}}}, {{{"format", nullptr}}}, nullptr);
    unknowns["country"] = nullptr;
    unknowns["barcode"] = nullptr;
    fake.answer("/ws/2/release/", {{"json", {{"releases", {unknowns}}}}});
    auto with_nulls = musicbrainz::search_releases("", "T", {});
    ASSERT_TRUE(with_nulls) << with_nulls.error();
    ASSERT_EQ(with_nulls->size(), 1u);
    EXPECT_EQ((*with_nulls)[0].year, 0);
    EXPECT_EQ((*with_nulls)[0].country, "");
    EXPECT_EQ((*with_nulls)[0].catno, "");
    fake.answer("/ws/2/release/", {{"json", {{"releases", {mb_release("x", Json::array(), Json::array(), 2003)}}}}});
    // Two catalogs would give several queries, but the first answer's numeric date fails the
    // search at once. The final count of 3 requests, one per search here, shows nothing was sent
    // after the failure.
    auto number_date = musicbrainz::search_releases("", "T", {"123", "456"});
    ASSERT_FALSE(number_date);
    EXPECT_EQ(number_date.error(),
              "unexpected MusicBrainz response: response.releases[0].date: expected a string, found number");
    fake.answer("/ws/2/release/", {{"body", "{\"releases\": [}"}});
    auto broken = musicbrainz::search_releases("", "T", {});
    ASSERT_FALSE(broken);
    // rfind with position 0 checks a prefix only, since the rest of the parser message may vary.
    EXPECT_EQ(broken.error().rfind("unexpected MusicBrainz response: [json.exception.parse_error.101] parse error at "
                                   "line 1, column 15",
                                   0),
              0u)
        << broken.error();
    EXPECT_EQ(fake.requests().size(), 3u);
}

// A release lookup answer as the service gives it (inc=recordings+artist-credits+labels+...).
Json lookup_answer() {
    auto artist = [](const char* name) {
        return Json{{"id", "aid"}, {"name", name}, {"sort-name", name}, {"type", nullptr}};
    };
    // Builds a relationship entry shaped like the service's. who may be null to test a relation
    // whose artist is missing.
    auto relation = [&](const char* type, Json attributes, Json who) {
        return Json{{"type", type}, {"type-id", "t"}, {"direction", "backward"}, {"attributes", attributes},
                    {"attribute-values", Json::object()}, {"target-type", "artist"}, {"artist", who}, {"ended", false}};
    };
    // The lyricist relation has no artist key and the arranger's artist is null. Neither shows up
    // in the expected track, which keeps only the trimmed composer name.
    Json work = {{"id", "wid"},
                 {"title", "The Work"},
                 {"relations",
                  {relation("composer", Json::array(), artist(" Composer Person ")),
                   {{"type", "lyricist"}, {"attributes", Json::array()}, {"target-type", "artist"}},
                   relation("arranger", Json::array(), nullptr)}}};
    // In the expected result, the blank instrument attribute is dropped, two instruments join as
    // "violin and viola", the vocal with no attributes has no role, and the producer is left out
    // of the performers. The performance relation leads to the work that supplies the composer.
    Json recording1 = {{"id", "r1"},
                       {"title", "x"},
                       {"length", 1000},
                       {"relations",
                        {relation("instrument", {"piano", " "}, artist("Pianist")),
                         relation("instrument", {"violin", "viola"}, artist("Strings Person")),
                         relation("vocal", Json::array(), artist("Singer")),
                         {{"type", "performance"}, {"attributes", {"live"}}, {"target-type", "work"}, {"work", work}},
                         relation("producer", Json::array(), artist("Producer Person"))}}};
    auto track = [](unsigned position, const char* title, Json recording) {
        return Json{{"id", "tid"}, {"position", position}, {"number", std::to_string(position)},
                    {"title", title}, {"length", 1000}, {"recording", recording}};
    };
    // Discs are listed as 2 then 1 and tracks as 3, 1, 2, and the result is sorted by position.
    // Curly quotes in the title become plain apostrophes, the barcode keeps only its digits, the
    // blank first credit is dropped, and the first non-empty catalog number is used.
    return {
        {"id", " " + kMbid + " "},
        {"title", " Harbour \u2018Lights\u2019 "},
        {"date", "2003"},
        {"barcode", "0-7243 55123 45 6"},
        {"country", " XE "},
        {"status", "Official"},
        {"cover-art-archive", {{"front", true}, {"count", 1}}},
        {"artist-credit", {{{"name", " "}, {"joinphrase", ""}}, {{"name", " The Velmora Quartet "}}}},
        {"label-info", {{{"catalog-number", ""}, {"label", {{"name", "VLM"}}}}, {{"catalog-number", " VLM-0001 "}}}},
        {"media",
         {{{"position", 2}, {"format", "SACD"}, {"tracks", {track(1, "Second Disc", nullptr)}}},
          {{"position", 1},
           {"format", "SACD"},
           {"track-count", 3},
           {"tracks",
            {track(3, " Third ", {{"id", "r3"}}), track(1, "First", recording1),
             track(2, "Second", {{"id", "r2"}, {"relations", Json::array()}})}}}}}};
}

TEST(MusicBrainz, FetchReleaseBuildsTheReleaseRecord) {
    FakeWebService fake;
    ScopedEnvs env(fake.env());
    fake.answer("/ws/2/release/" + kMbid, {{"json", lookup_answer()}});
    // The input is a whole web address with spaces and a fragment. Only the id is taken from it,
    // and the request goes to the lookup path with the full inc list.
    auto r = musicbrainz::fetch_release(" https://musicbrainz.example/release/" + kMbid + "#tracks ");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0]["target"],
              "/ws/2/release/" + kMbid +
                  "?inc=recordings+artist-credits+labels+artist-rels+recording-level-rels+work-rels+work-level-rels"
                  "&fmt=json");

    EXPECT_EQ(r->artist, "The Velmora Quartet");
    EXPECT_EQ(r->title, "Harbour 'Lights'");
    EXPECT_EQ(r->disc_catalog, "VLM-0001");
    EXPECT_EQ(r->album_catalog, "0724355123456");
    // The cover and web page addresses are built from the configured bases, which the fake
    // environment points at the fake itself.
    EXPECT_EQ(r->cover_image, fake.base() + "/release/" + kMbid + "/front");
    EXPECT_EQ(r->country, "XE");
    EXPECT_EQ(r->web_page, fake.base() + "/release/" + kMbid);
    EXPECT_EQ(r->year, 2003);

    const std::vector<PerformerCredit> performers{
        {"Pianist", "piano"}, {"Strings Person", "violin and viola"}, {"Singer", std::nullopt}};
    const std::vector<model::ReleaseDisc> discs = {
        {{ReleaseTrack{"First", "Pianist (piano); Strings Person (violin and viola); Singer", performers, "",
                       "Composer Person", ""},
          ReleaseTrack{"Second", "", {}, "", "", ""}, ReleaseTrack{"Third", "", {}, "", "", ""}},
         1},
        {{ReleaseTrack{"Second Disc", "", {}, "", "", ""}}, 2},
    };
    EXPECT_EQ(r->discs, discs);
}

TEST(MusicBrainz, ReleaseAnswersOfTheWrongShapeAndFailedLookups) {
    // release_from_answer decodes answer text with no network access. It takes the id and the
    // cover and web bases as arguments, so shape errors can be tested directly.
    auto decode = [](const Json& answer) {
        return musicbrainz::release_from_answer(answer.dump(), kMbid, "https://caa.example", "https://web.example");
    };
    // An empty answer is valid. The web page stays empty, but the cover address is still built
    // from the id passed in.
    auto empty = decode(Json::object());
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->web_page, "");
    EXPECT_EQ(empty->cover_image, "https://caa.example/release/" + kMbid + "/front");
    EXPECT_TRUE(empty->discs.empty());
    // Nulls for barcode, country, catalog number and track title all read as empty strings.
    auto nulls = decode({{"barcode", nullptr}, {"country", nullptr}, {"label-info", {{{"catalog-number", nullptr}}}},
                         {"media", {{{"position", 1}, {"tracks", {{{"position", 1}, {"title", nullptr}}}}}}}});
    ASSERT_TRUE(nulls) << nulls.error();
    EXPECT_EQ(nulls->album_catalog, "");
    EXPECT_EQ(nulls->disc_catalog, "");
    ASSERT_EQ(nulls->discs.size(), 1u);
    EXPECT_EQ(nulls->discs[0].tracks.at(0).title, "");

    // Each error names the JSON path to the bad value, the expected type and the type found.
    const std::pair<Json, std::string> bad[] = {
        {{{"barcode", 724355}}, "response.barcode: expected a string, found number"},
        {{{"media", {{{"position", -1}}}}},
         "response.media[0].position: expected an unsigned whole number up to 4294967295, found -1"},
        {{{"media", {{{"tracks", {{{"recording", {{"relations", {{{"artist", "Name"}}}}}}}}}}}}},
         "response.media[0].tracks[0].recording.relations[0].artist: expected an object, found string"},
        {{{"media", {{{"tracks", {{{"title", true}}}}}}}},
         "response.media[0].tracks[0].title: expected a string, found boolean"},
    };
    for (const auto& [answer, error] : bad) {
        auto r = decode(answer);
        ASSERT_FALSE(r) << answer.dump();
        EXPECT_EQ(r.error(), "unexpected MusicBrainz response: " + error);
    }

    // Nesting far beyond any real answer is refused before the readers walk it.
    std::string deep = "{\"media\": [{\"tracks\": [{\"recording\": {\"relations\": [";
    // Each repetition opens three levels (an object, the work object and its relations array), and
    // the prefix opens seven, so the text nests 127 levels. Json::accept confirms it is valid, so
    // the refusal comes from the depth limit, not from syntax.
    for (int i = 0; i < 40; ++i) deep += "{\"type\": \"performance\", \"work\": {\"relations\": [";
    for (int i = 0; i < 40; ++i) deep += "]}}";
    deep += "]}}]}]}";
    ASSERT_TRUE(Json::accept(deep));
    auto too_deep = musicbrainz::release_from_answer(deep, kMbid, "c", "w");
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), "unexpected MusicBrainz response: values nested deeper than 64 levels");

    FakeWebService fake;
    ScopedEnvs env(fake.env());
    // An address with no id is refused before any request, with the same text as a 404.
    auto nothing = musicbrainz::fetch_release("https://musicbrainz.example/release/");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), "MusicBrainz found nothing for that request");
    EXPECT_TRUE(fake.requests().empty());
    // The fake has no route for this path and answers 404, which maps to the same "found nothing"
    // text.
    auto missing = musicbrainz::fetch_release(kMbid);  // the fake answers 404
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "MusicBrainz found nothing for that request");
    EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
