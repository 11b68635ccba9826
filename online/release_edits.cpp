/*
 * Turns a fetched release into a plan of metadata edits for one disc image: album artist, title,
 * date and catalog numbers, then the text fields of each area track matched to a release track.
 * Tracks are matched by title in two passes, a strict key and then a loose one, with each release
 * track used at most once. When an area has no titles at all, tracks pair up by position.
 * Performer edits that carry credit lists are recorded in a CreditBook by plan position, so
 * trim_longest_performer can later shorten them one at a time when an area's track text does not
 * fit.
 */
#include "online/release_edits.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "i18n/i18n.h"
#include "online/credits.h"
#include "online/release_messages.h"
#include "sacd/charset.h"

namespace online {

namespace {

using model::ReleaseInfo;
using model::ReleaseTrack;
using sacd::TrackField;
using sacd::edit::MetadataEdit;
namespace edits = sacd::edit::edits;

// A catalog number is stored as printable ASCII only.
bool storable_catalog(std::string_view value) {
    // Any character that ISO 646 cannot encode rejects the whole value.
    return sacd::CharSet(sacd::CharSet::Value::Iso646).unencodable_chars(value).empty();
}

// For each area track, the release track it takes, if any. Titles decide when the area has any;
// otherwise tracks pair up by position.
std::vector<std::optional<std::size_t>> match_tracks(const std::vector<std::string>& titles,
                                                     const std::vector<ReleaseTrack>& release) {
    // Each area track maps to at most one release track, and each release track is taken at most
    // once across both passes.
    std::vector<std::optional<std::size_t>> mapped(titles.size());
    const bool titled =
        std::any_of(titles.begin(), titles.end(), [](const std::string& t) { return !sacd::area_match::norm(t).empty(); });
    // Example: three untitled area tracks and two release tracks map 0 to 0 and 1 to 1, and the
    // third stays unmatched.
    if (!titled) {
        for (std::size_t i = 0; i < titles.size() && i < release.size(); ++i) mapped[i] = i;
        return mapped;
    }
    std::vector<bool> taken(release.size(), false);
    // One matching pass with the given key. Tracks matched by an earlier pass are skipped, empty
    // keys never match, and among equal keys the first release track not yet taken wins.
    auto pass = [&](auto key_of) {
        std::vector<std::string> release_keys;
        for (const ReleaseTrack& track : release) release_keys.push_back(key_of(track.title));
        for (std::size_t i = 0; i < titles.size(); ++i) {
            if (mapped[i]) continue;
            const std::string key = key_of(titles[i]);
            if (key.empty()) continue;
            for (std::size_t j = 0; j < release.size(); ++j) {
                if (taken[j] || release_keys[j] != key) continue;
                taken[j] = true;
                mapped[i] = j;
                break;
            }
        }
    };
    // Strict keys run first, so titles that agree closely claim their tracks before the loose keys
    // can pair them differently.
    pass([](std::string_view t) { return title_key(t); });
    pass([](std::string_view t) { return sacd::area_match::norm_for_match_loose(t); });
    return mapped;
}

// Emits one SetTrackField for each non-empty text, in a fixed field order. The credit list is
// keyed by the position the performer edit is about to take, so it has to be recorded before the
// push_back.
void add_track_edits(std::uint8_t area, std::uint8_t track, const ReleaseTrack& source, ReleaseEdits& out) {
    const std::pair<TrackField, const std::string*> fields[] = {
        {TrackField::Title, &source.title},           {TrackField::Performer, &source.performer},
        {TrackField::Songwriter, &source.songwriter}, {TrackField::Composer, &source.composer},
        {TrackField::Arranger, &source.arranger},
    };
    for (const auto& [field, value] : fields) {
        if (value->empty()) continue;
        if (field == TrackField::Performer && !source.performer_credits.empty())
            out.credits[out.edits.size()] = source.performer_credits;
        out.edits.push_back(edits::SetTrackField{area, track, 0, field, *value});
    }
}

}  // namespace

// Every key grows by the same n, so the order of the book is unchanged.
CreditBook shift_credit_indices(const CreditBook& book, std::size_t n) {
    CreditBook shifted;
    for (const auto& [position, credits] : book) shifted.emplace(position + n, credits);
    return shifted;
}

const model::ReleaseDisc* release_disc(const ReleaseInfo& release, std::uint32_t disc_number) {
    auto found = std::find_if(release.discs.begin(), release.discs.end(),
                              [&](const model::ReleaseDisc& disc) { return disc.number == disc_number; });
    return found == release.discs.end() ? nullptr : &*found;
}

// A title that normalizes to nothing but a track number keeps its whole normalized text as its
// key, so it can still match.
std::string title_key(std::string_view title) {
    const std::string normed = sacd::area_match::norm(title);
    const std::string_view rest = sacd::area_match::strip_track_number(normed);
    return rest.empty() ? normed : std::string(rest);
}

// Album edits come first, then track edits in area order; when the disc is missing, only the album
// part is returned. Areas with an index above 255, and tracks numbered 0 or above 255, are
// skipped, because edits address them by a single byte.
ReleaseEdits map_release(const ReleaseInfo& release, std::uint32_t disc_number,
                         const sacd::describe::DiscDescription& description) {
    ReleaseEdits out;
    if (!release.artist.empty())
        out.edits.push_back(edits::SetMasterTextField{0, sacd::MasterField::AlbumArtist, release.artist});
    if (!release.title.empty())
        out.edits.push_back(edits::SetMasterTextField{0, sacd::MasterField::AlbumTitle, release.title});
    if (release.year != 0) out.edits.push_back(edits::SetDiscDate{release.year, 0, 0});
    // A value that cannot be stored gets no edit; a notice naming the value is added instead.
    auto catalog = [&](const std::string& value, MetadataEdit edit) {
        if (value.empty()) return;
        if (storable_catalog(value))
            out.edits.push_back(std::move(edit));
        else
            out.notices.push_back(i18n::trf(release_msg::kKeptCatalog, {{"value", value}}));
    };
    catalog(release.album_catalog, edits::SetAlbumCatalogNumber{release.album_catalog});
    catalog(release.disc_catalog, edits::SetDiscCatalogNumber{release.disc_catalog});

    const model::ReleaseDisc* disc = release_disc(release, disc_number);
    if (!disc) return out;
    for (const sacd::describe::AreaDescription& area : description.areas) {
        if (area.index > std::numeric_limits<std::uint8_t>::max()) continue;
        std::vector<std::string> titles;
        // An untitled area track contributes an empty title, which never matches by key.
        for (const auto& track : area.tracks) titles.push_back(track.title.value_or(""));
        const auto mapped = match_tracks(titles, disc->tracks);
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            const std::uint64_t number = area.tracks[i].index;
            if (!mapped[i] || number == 0 || number > std::numeric_limits<std::uint8_t>::max()) continue;
            add_track_edits(static_cast<std::uint8_t>(area.index), static_cast<std::uint8_t>(number),
                            disc->tracks[*mapped[i]], out);
        }
    }
    return out;
}

// Looks through wrapped errors to the innermost one; only a FieldTooLong on the TrackText block
// counts.
bool track_text_does_not_fit(const sacd::EditError& error) {
    auto* too_long = error.innermost().as<sacd::edit_errors::FieldTooLong>();
    return too_long && too_long->field == "TrackText.block";
}

// Passes over positions beyond the plan's end, already-trimmed positions, non-performer edits, and
// edits whose names-only form equals the current value, so repeated calls keep making progress
// until none is left. Example: two 40-byte performers in areas 1 and 0 pick the one in area 0.
std::optional<TrimmedTrack> trim_longest_performer(std::vector<MetadataEdit>& plan, const CreditBook& credits,
                                                   std::set<std::size_t>& trimmed) {
    struct Pick {
        std::size_t position = 0;
        edits::SetTrackField* edit = nullptr;
        std::string names_only;
    };
    std::optional<Pick> best;
    for (const auto& [position, list] : credits) {
        if (position >= plan.size() || trimmed.count(position)) continue;
        auto* edit = plan[position].as<edits::SetTrackField>();
        if (!edit || edit->field != TrackField::Performer) continue;
        std::string names_only = format_performer_names_only(list);
        if (names_only == edit->value) continue;
        const bool better = !best || edit->value.size() > best->edit->value.size() ||
                            (edit->value.size() == best->edit->value.size() &&
                             std::pair(edit->area, edit->track) < std::pair(best->edit->area, best->edit->track));
        if (better) best = Pick{position, edit, std::move(names_only)};
    }
    if (!best) return std::nullopt;
    // The edit is changed in place inside plan; the pointer stays valid because the plan is never
    // resized here.
    best->edit->value = std::move(best->names_only);
    trimmed.insert(best->position);
    return TrimmedTrack{best->edit->area, best->edit->track};
}

}  // namespace online
