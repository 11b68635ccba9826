// HTTP access through the fake web service: status and transport failures, headers, the token
// rule, the MusicBrainz allow-list and request spacing, the body cap and lossy UTF-8.
#include "online/discogs.h"
#include "i18n/i18n.h"
#include "online/http.h"
#include "online/musicbrainz.h"
#include "tests/support/fake_web_service.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using online::discogs::http_get;
using online::musicbrainz::GetFailure;
using testsupport::FakeWebService;
using testsupport::ScopedEnvs;
using Json = nlohmann::json;

// The same English text is expected for every transport failure below: a closed port, a connection
// dropped before any answer, a timeout and a refused TLS handshake.
constexpr const char* kUnreachable = "could not reach Discogs - check your internet connection";

// Turns success into a fixed marker string, so an unexpected success shows up as a readable
// mismatch in EXPECT_EQ rather than as a failed access to error().
std::string get_error(const std::string& url, std::string_view token = "") {
    auto r = http_get(url, token);
    return r ? "(success)" : r.error();
}

// The fake listens on two addresses, and each recorded request carries its listener index.
// Statuses with fixed messages map to them, while any other status is reported with its reason
// phrase, whether standard (500) or custom (503).
TEST(Http, DiscogsStatusesBecomeTheirMessages) {
    FakeWebService fake({"127.0.0.1", "127.0.0.2"});
    ScopedEnvs env(fake.env());
    const std::pair<Json, std::string> cases[] = {
        {{{"status", 401}}, "Discogs rejected the request - check your API token"},
        {{{"status", 403}}, "Discogs rejected the request - check your API token"},
        {{{"status", 404}}, "Discogs found nothing for that request"},
        {{{"status", 429}}, "Discogs rate limit reached - wait a minute and retry"},
        {{{"status", 500}}, "Discogs request failed: the server answered with status 500 Internal Server Error"},
        {{{"status", 503}, {"reason", "Down For Repairs"}},
         "Discogs request failed: the server answered with status 503 Down For Repairs"},
        {{{"status", 302}, {"headers", {{"Location", fake.base(1) + "/moved"}}}},
         "Discogs request failed: the server answered with status 302 Found"},
    };
    // Each answer() call replaces the route for /x, so every request in the loop meets exactly one
    // case.
    for (const auto& [answer, message] : cases) {
        fake.answer("/x", answer);
        EXPECT_EQ(get_error(fake.base() + "/x", "tok"), message) << answer.dump();
    }
    const auto requests = fake.requests();
    // One recorded request per case shows that no status, not even 429 or 503, triggers a retry.
    EXPECT_EQ(requests.size(), std::size(cases));  // nothing retried
    // The 302 case's Location points at listener 1, so a request from listener 1 in this list
    // would mean the redirect had been followed.
    EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [](const Json& r) { return r["listener"] == 0; }))
        << "the redirect was followed";

    // Error texts are picked in the language active when the error is produced. LANG is reset so
    // later tests see English.
    i18n::LANG = true;
    fake.answer("/x", {{"status", 429}});
    EXPECT_EQ(get_error(fake.base() + "/x"), "превышен лимит запросов к Discogs - подождите минуту и повторите");
    i18n::LANG = false;
}

TEST(Http, NoResponseIsTheConnectionMessage) {
    // Destroying the service at the end of this block closes its port, leaving a base address
    // where nothing listens.
    std::string dead_base;
    {
        FakeWebService gone;
        dead_base = gone.base();
    }
    FakeWebService fake;
    auto env_vars = fake.env();
    // A 300 ms timeout makes the 1.5 s delayed answer below fail quickly instead of waiting for
    // the default.
    env_vars["VELMORA_HTTP_TIMEOUT_MS"] = "300";
    ScopedEnvs env(env_vars);

    EXPECT_EQ(get_error(dead_base + "/x"), kUnreachable);
    // The connection closes before any status line is sent.
    fake.answer("/x", {{"close", "before"}});
    EXPECT_EQ(get_error(fake.base() + "/x"), kUnreachable);
    fake.answer("/x", {{"delay", 1.5}, {"json", Json::object()}});
    EXPECT_EQ(get_error(fake.base() + "/x"), kUnreachable);

    // A body cut short is a reading error, told apart from an unreachable service. The short
    // timeout above only served the delayed answer; a loaded machine may need longer here.
    testsupport::ScopedEnv patient("VELMORA_HTTP_TIMEOUT_MS", "20000");
    // The status line and headers arrive, so http_get succeeds. Only body_text, reading the body
    // that ends early, reports the failure.
    fake.answer("/x", {{"close", "mid-body"}, {"body", "{\"results\": []"}});
    auto cut = http_get(fake.base() + "/x", "");
    ASSERT_TRUE(cut);
    auto text = online::http::body_text(std::move(*cut));
    ASSERT_FALSE(text);
    EXPECT_FALSE(text.error().empty());
    EXPECT_NE(text.error(), kUnreachable);
}

// Both clients must fail the handshake against the fake's HTTPS listener. The Discogs path reports
// the connection message and the MusicBrainz path a Transport failure.
TEST(Http, TlsPeersAreCheckedAgainstTheSystemStore) {
    FakeWebService fake({"127.0.0.1"}, FakeWebService::Scheme::Https);
    ScopedEnvs env(fake.env());
    // rfind with position 0 only matches at the start, so this is a prefix check that the fake
    // really serves HTTPS.
    ASSERT_EQ(fake.base().rfind("https://", 0), 0u);
    fake.answer("/x", {{"json", Json::object()}});
    EXPECT_EQ(get_error(fake.base() + "/x", "tok"), kUnreachable);
    auto mb = online::musicbrainz::mb_get_raw(fake.base() + "/x");
    ASSERT_FALSE(mb);
    EXPECT_EQ(mb.error().kind, GetFailure::Kind::Transport);
    EXPECT_TRUE(fake.requests().empty());  // no request got through the refused handshake
}

// The padded answer has exactly kMaxBodyBytes bytes and is accepted. One byte more is refused with
// the reading layer's own error text, not a parse error.
TEST(Http, BodiesAreCappedAtTenMebibytesAndReadAsLossyUtf8) {
    FakeWebService fake;
    ScopedEnvs env(fake.env());
    const Json hits = {{"results", {{{"id", 7}, {"title", "T"}}}}};
    fake.answer("/database/search", {{"json", hits}, {"pad_to", online::http::kMaxBodyBytes}});
    auto exact = online::discogs::run_search({}, "tok");
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), 1u);

    fake.answer("/database/search", {{"json", hits}, {"pad_to", online::http::kMaxBodyBytes + 1}});
    auto over = online::discogs::run_search({}, "tok");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "response too big for into_string");

    // body_latin1 makes the fake send the text in a single-byte encoding, so the two non-ASCII
    // characters arrive as bytes that are not valid UTF-8. The reader replaces each one with
    // U+FFFD instead of failing.
    fake.answer("/database/search",
                {{"body_latin1", "{\"results\": [{\"id\": 1, \"title\": \"Caf\u00E9 \u00FF!\"}]}"}});
    auto lossy = online::discogs::run_search({}, "tok");
    ASSERT_TRUE(lossy) << lossy.error();
    EXPECT_EQ(lossy->at(0).title, "Caf\uFFFD \uFFFD!");
}

TEST(Http, HeadersAndTheTokenGoOnlyToTheDiscogsHost) {
    FakeWebService fake({"127.0.0.1", "127.0.0.2"});
    ScopedEnvs env(fake.env());
    fake.answer("/x", {{"json", Json::object()}});
    // Listener 1 uses the same scheme and port kind on another address. The token must not follow
    // the request there.
    ASSERT_TRUE(http_get(fake.base(0) + "/x", " secret-token "));
    ASSERT_TRUE(http_get(fake.base(1) + "/x", " secret-token "));  // same port kind, another host
    ASSERT_TRUE(online::musicbrainz::mb_get_raw(fake.base(0) + "/x"));

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(testsupport::header(requests[0], "User-Agent"), "Velmora/2.4.0");
    // The token is sent exactly as given, surrounding spaces included.
    EXPECT_EQ(testsupport::header(requests[0], "Authorization"), "Discogs token= secret-token ");
    EXPECT_EQ(requests[1]["listener"], 1);
    EXPECT_EQ(testsupport::header(requests[1], "User-Agent"), "Velmora/2.4.0");
    EXPECT_FALSE(testsupport::has_header(requests[1], "Authorization"));
    // MusicBrainz requests carry their own User-Agent form and never an Authorization header.
    EXPECT_EQ(testsupport::header(requests[2], "User-Agent"), "velmora/2.4.0 ( support@velmora.example )");
    EXPECT_FALSE(testsupport::has_header(requests[2], "Authorization"));
    // The token text may appear in the first recorded request only. &r == &requests[0] is true for
    // that element alone.
    for (const auto& r : requests) EXPECT_EQ(r.dump().find("secret-token") != std::string::npos, &r == &requests[0]);
}

// mb_get_raw accepts only URLs under the configured MusicBrainz base. It refuses the other
// listener, the public service, a file URL, and a URL where the configured base is followed by '@'
// so the actual host is 127.0.0.2. None of these may reach the network.
TEST(Http, MusicBrainzRefusesOtherHostsWithoutTraffic) {
    FakeWebService fake({"127.0.0.1", "127.0.0.2"});
    ScopedEnvs env(fake.env());
    for (const std::string& url : {fake.base(1) + "/ws/2/release/", std::string("https://musicbrainz.org/ws/2/"),
                                  std::string("file:///etc/passwd"), fake.base(0) + "@127.0.0.2/"}) {
        auto r = online::musicbrainz::mb_get_raw(url);
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().kind, GetFailure::Kind::RefusedAddress);
        // A refused address is reported to the user with the same text as an unreachable service.
        EXPECT_EQ(online::musicbrainz::map_get_error(r.error()),
                  "could not reach MusicBrainz - check your internet connection");
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST(Http, MusicBrainzFailuresBecomeTheirMessages) {
    using K = GetFailure::Kind;
    // TLS and transport failures share one message. 404, 429 and 503 have fixed texts, and any
    // other status uses the failure's detail text.
    const std::pair<GetFailure, std::string> table[] = {
        {{K::Tls, 0, "x"}, "could not reach MusicBrainz - check your internet connection"},
        {{K::Transport, 0, "x"}, "could not reach MusicBrainz - check your internet connection"},
        {{K::Status, 404, "x"}, "MusicBrainz found nothing for that request"},
        {{K::Status, 429, "x"}, "MusicBrainz rate limit reached - wait a minute and retry"},
        {{K::Status, 503, "x"}, "MusicBrainz is busy - wait a moment and retry"},
        {{K::Status, 500, "the server answered with status 500"},
         "MusicBrainz request failed: the server answered with status 500"},
    };
    for (const auto& [failure, message] : table) EXPECT_EQ(online::musicbrainz::map_get_error(failure), message);

    // Through the service: a status and a redirect, which is not followed.
    FakeWebService fake({"127.0.0.1", "127.0.0.2"});
    ScopedEnvs env(fake.env());
    // set_routes replaces every route at once. Each route matches on its path and answers with the
    // given status and headers.
    fake.set_routes({{"routes",
                      {{{"path", "/busy"}, {"status", 503}},
                       {{"path", "/moved"}, {"status", 307}, {"headers", {{"Location", fake.base(0) + "/busy"}}}}}}});
    auto busy = online::musicbrainz::mb_get_raw(fake.base() + "/busy");
    ASSERT_FALSE(busy);
    EXPECT_EQ(online::musicbrainz::map_get_error(busy.error()), "MusicBrainz is busy - wait a moment and retry");
    auto moved = online::musicbrainz::mb_get_raw(fake.base() + "/moved");
    ASSERT_FALSE(moved);
    // A redirect comes back as a status failure carrying 307, and its Location is never requested.
    EXPECT_EQ(moved.error().status, 307);
    EXPECT_EQ(online::musicbrainz::map_get_error(moved.error()),
              "MusicBrainz request failed: the server answered with status 307 Temporary Redirect");
    EXPECT_EQ(fake.requests().size(), 2u);
}

// One call runs first, then two threads call at once. The spacing must hold across threads, so the
// three requests need two gaps of at least a second.
TEST(Http, MusicBrainzRequestsStartOneSecondApartFromAnyThread) {
    FakeWebService fake;
    ScopedEnvs env(fake.env());
    fake.answer("/ws/2/release/", {{"json", {{"releases", Json::array()}}}});
    const std::string url = fake.base() + "/ws/2/release/";
    ASSERT_TRUE(online::musicbrainz::mb_get_raw(url));
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { (void)online::musicbrainz::mb_get_raw(url); });
    for (auto& t : threads) t.join();

    std::vector<double> starts;
    // "t" is the time the server recorded for each arrival, in seconds. Sorting removes the order
    // in which the two threads happened to run.
    for (const auto& r : fake.requests()) starts.push_back(r["t"].get<double>());
    ASSERT_EQ(starts.size(), 3u);
    std::sort(starts.begin(), starts.end());
    // Arrival times on the server. The client's start instants are at least one second apart;
    // the margin absorbs scheduling delays of a loaded machine, while requests sent without
    // spacing would arrive milliseconds apart.
    EXPECT_GE(starts[1] - starts[0], 0.9);
    EXPECT_GE(starts[2] - starts[1], 0.9);
}

}  // namespace
