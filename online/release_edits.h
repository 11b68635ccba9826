// A fetched release as edits of one disc: album texts, catalog numbers, date, and the track texts
// of every audio area, matched by title or by position. Also the performer trimming that lets
// credits with instruments give way when an area's track text does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "online/model.h"
#include "sacd/describe/description.h"
#include "sacd/edit/metadata_edit.h"
#include "sacd/edit_error.h"

namespace online {

// Plan position of a performer edit taken from the release -> that track's performer credits.
using CreditBook = std::map<std::size_t, std::vector<model::PerformerCredit>>;

// The book with every position moved up by `n`: `n` edits were put in front of the plan.
CreditBook shift_credit_indices(const CreditBook& book, std::size_t n);

struct ReleaseEdits {
    std::vector<sacd::edit::MetadataEdit> edits;  // every text edit on locale 0
    std::vector<std::string> notices;             // finished lines, in the selected language
    CreditBook credits;                           // positions within `edits`
};

// The release disc numbered `disc_number`, or nothing.
const model::ReleaseDisc* release_disc(const model::ReleaseInfo& release, std::uint32_t disc_number);

// The matching key of a track title: `area_match::norm` without a leading track number ("01. Intro"
// and "intro" agree); the whole normalised text when nothing would remain of it.
std::string title_key(std::string_view title);

// The release's edits for the disc `disc_number` of the release, given the image's description (its
// audio areas and their track titles). Never fails: what cannot be stored is left out with a notice.
ReleaseEdits map_release(const model::ReleaseInfo& release, std::uint32_t disc_number,
                         const sacd::describe::DiscDescription& description);

// Whether a failed plan failed because an area's track text does not fit even its largest block.
bool track_text_does_not_fit(const sacd::EditError& error);

struct TrimmedTrack {
    std::uint8_t area = 0, track = 0;
    friend bool operator==(const TrimmedTrack&, const TrimmedTrack&) = default;
};

// Shortens one performer text taken from the release to its names only: the longest (in UTF-8
// bytes; ties: lower area, then lower track) among those not in `trimmed` whose names-only form
// differs. Records its position in `trimmed`; nothing when no such performer is left.
std::optional<TrimmedTrack> trim_longest_performer(std::vector<sacd::edit::MetadataEdit>& plan,
                                                   const CreditBook& credits, std::set<std::size_t>& trimmed);

}  // namespace online
