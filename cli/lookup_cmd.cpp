/*
 * Runs the lookup command: it parses flags and one image path, reads the SACD image's editable
 * metadata, turns it into a Query and searches Discogs or MusicBrainz with it. The hits are
 * printed either as one JSON array or as a count line followed by one numbered line per hit, and
 * all text from the service passes through shown or the JSON escaper first. Usage mistakes and a
 * missing Discogs token return kExitUsage, read or search failures return kExitFailed, and
 * anything else returns 0, an empty result included.
 */
#include <nlohmann/json.hpp>

#include "cli/app.h"
#include "cli/messages.h"
#include "i18n/i18n.h"
#include "online/discogs.h"
#include "online/musicbrainz.h"
#include "online/settings.h"
#include "online/text.h"
#include "sacd/describe/description.h"
#include "sacd/describe/unsafe_text.h"
#include "sacd/disc.h"
#include "sacd/error.h"

namespace cli {

namespace {

using online::model::SearchHit;

// Artist and title may be empty; catalog_numbers holds zero to two distinct trimmed numbers.
struct Query {
    std::string artist, title;
    std::vector<std::string> catalog_numbers;
};

// Only the first master text is used, and its artist and title go in untrimmed. The disc number is
// added only when it is non-empty and differs from the album number after trimming: album " SACD-1
// " and disc "SACD-1" give the single entry "SACD-1".
Query query_of(const sacd::describe::EditableMeta& meta) {
    Query q;
    if (!meta.master_text.empty()) {
        q.artist = meta.master_text.front().album_artist;
        q.title = meta.master_text.front().album_title;
    }
    const std::string album(online::trim(meta.album_catalog));
    const std::string disc(online::trim(meta.disc_catalog));
    if (!album.empty()) q.catalog_numbers.push_back(album);
    if (!disc.empty() && disc != album) q.catalog_numbers.push_back(disc);
    return q;
}

// Answers and status lines come from a web service: control and bidirectional characters in them
// are shown as U+FFFD, as disc texts are, instead of acting on the terminal.
std::string shown(std::string_view text) { return sacd::describe::replace_unsafe_chars(text, "\xEF\xBF\xBD"); }

// Trims first, so a field of blanks also shows as "-".
std::string or_dash(std::string_view text) {
    text = online::trim(text);
    return text.empty() ? "-" : shown(text);
}

// Two blanks and the hit's release page at its source, or nothing.
std::string link_of(const SearchHit& hit) {
    using Page = platform::Result<std::string, std::string>;
    // Inside link_of this lambda hides the file's shown, so the page address is sanitised only by
    // hit_line; a failed release_page gives nothing and its error text is dropped.
    auto shown = [](const Page& page) { return page ? "  " + *page : std::string(); };
    if (online::trim(hit.id).empty()) return "";
    if (hit.source == "discogs") return shown(online::discogs::release_page(hit.id));
    if (hit.source == "musicbrainz") return shown(online::musicbrainz::release_page(hit.id));
    return "";
}

// For a catalog match numbered 3 with id "123", title "X", year 0, no catno, format "SACD",
// country "JP" and is_sacd set, this gives "*3. 123  X  (-)  [-]  SACD JP (SACD)", then the link
// and a line break.
std::string hit_line(const SearchHit& hit, std::size_t number) {
    std::string line(hit.catalog_match ? "*" : " ");
    line += std::to_string(number);
    return line + ". " + shown(hit.id) + "  " + shown(hit.title) +
           "  (" + (hit.year == 0 ? "-" : std::to_string(hit.year)) + ")  [" + or_dash(hit.catno) + "]  " +
           or_dash(hit.format) + " " + or_dash(hit.country) + (hit.is_sacd ? " (SACD)" : "") + shown(link_of(hit)) +
           "\n";
}

std::string hits_json(const std::vector<SearchHit>& hits) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& h : hits) {
        list.push_back({{"id", h.id},
                        {"source", h.source},
                        {"title", h.title},
                        {"catno", h.catno},
                        {"format", h.format},
                        {"country", h.country},
                        {"thumb", h.thumb},
                        {"year", h.year},
                        {"catalog_match", h.catalog_match},
                        {"is_sacd", h.is_sacd}});
    }
    // Indents by two spaces, keeps non-ASCII text as UTF-8 and replaces invalid UTF-8 with U+FFFD
    // instead of throwing; no hits give "[]".
    return sacd::describe::escape_unsafe_chars_in_json(
               list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
           "\n";
}

}  // namespace

int lookup_cmd(const std::vector<std::string>& arguments) {
    const CommandArgs split = split_attached_values(arguments, {"--source", "--discogs-token"});
    const std::vector<std::string>& args = split.items;
    std::string source = "discogs";
    std::optional<std::string> token;
    std::optional<std::string> path;
    bool json = false;
    // A repeated --source or --discogs-token keeps its last value; an empty argument becomes the
    // path, while a lone "-" is an unknown flag.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--source") {
            auto v = flag_value(split, i, "lookup", "--source");
            if (!v) return kExitUsage;
            if (*v != "discogs" && *v != "musicbrainz") {
                fail("lookup", i18n::trf(msg::kBadSource, {{"value", *v}}));
                return kExitUsage;
            }
            source = *v;
        } else if (a == "--discogs-token") {
            auto v = flag_value(split, i, "lookup", "--discogs-token");
            if (!v) return kExitUsage;
            token = *v;
        } else if (a == "--json") {
            json = true;
        } else if (!a.empty() && a[0] == '-') {
            fail("lookup", i18n::trf(msg::kUnknownFlag, {{"arg", a}}));
            return kExitUsage;
        } else if (path) {
            fail("lookup", i18n::trf(msg::kExtraArgument, {{"arg", a}}));
            return kExitUsage;
        } else {
            path = a;
        }
    }
    if (!path) {
        fail_with_usage("lookup", i18n::tr(msg::kNoPath));
        return kExitUsage;
    }
    if (refuse_non_regular_image("lookup", *path)) return kExitFailed;
    auto disc = sacd::import_iso(*path);
    if (!disc) {
        fail("lookup", i18n::tr(msg::kCouldNotReadImage) + ": " + sacd::render_error(disc.error()));
        return kExitFailed;
    }
    if (disc->is_not_recognised()) {
        fail("lookup", i18n::tr(msg::kNotRecognised));
        return kExitFailed;
    }
    const auto meta = sacd::describe::editable_meta(*disc);
    if (!meta) {
        fail("lookup", i18n::tr(msg::kCouldNotReadMetadata));
        return kExitFailed;
    }
    const Query q = query_of(*meta);

    // Starts as an empty success; each branch below replaces it with the search answer.
    platform::Result<std::vector<SearchHit>, std::string> hits = std::vector<SearchHit>{};
    if (source == "musicbrainz") {
        hits = online::musicbrainz::search_releases(q.artist, q.title, q.catalog_numbers);
    } else {
        // A --discogs-token value beats the settings, which are loaded only when no flag was
        // given; a blank flag value fails the check below rather than falling back to the
        // settings.
        const std::string discogs_token = token ? *token : online::settings::load().discogs_token;
        if (online::trim(discogs_token).empty()) {
            fail("lookup", i18n::tr(msg::kDiscogsNeedsToken));
            return kExitUsage;
        }
        hits = online::discogs::search_releases(q.artist, q.title, q.catalog_numbers, discogs_token);
    }
    if (!hits) {
        fail("lookup", shown(hits.error()));
        return kExitFailed;
    }
    // Comes before the empty test, so scripts get "[]" instead of the "Nothing found." sentence.
    if (json) {
        print_out(hits_json(*hits));
        return 0;
    }
    if (hits->empty()) {
        print_out(i18n::tr(msg::kNothingFound) + "\n");
        return 0;
    }
    std::string report = i18n::trf(msg::kReleasesFound, {{"n", hits->size()}}) + "\n";
    for (std::size_t i = 0; i < hits->size(); ++i) report += hit_line((*hits)[i], i + 1);
    print_out(report);
    return 0;
}

}  // namespace cli
