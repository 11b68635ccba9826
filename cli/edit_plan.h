// The edit command's arguments and the edit plan they make. Nothing here prints or touches a
// file: command-line errors come back as the text that follows "edit: " (the command ends with
// status 2), warnings as finished lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "platform/result.h"
#include "sacd/disc.h"
#include "sacd/edit/metadata_edit.h"
#include "sacd/genre.h"
#include "sacd/track_text.h"

namespace cli::edit {

using sacd::edit::MetadataEdit;

// A command-line error: the message after "edit: ", in the selected language.
template <class T>
using ArgResult = platform::Result<T, std::string>;

// A track selector: one track (1..255) or every track of the area.
struct TrackSel {
    std::optional<std::uint8_t> number;  // nothing means "all"

    bool all() const { return !number; }
    friend bool operator==(const TrackSel&, const TrackSel&) = default;
};

enum class OnlineSource { None, Discogs, MusicBrainz };

// An option that names no track, with its values as given, replayed in order by build_cli_plan.
struct CliToken {
    std::string option;
    std::vector<std::string> values;

    friend bool operator==(const CliToken&, const CliToken&) = default;
};

struct TrackTextRequest {
    std::string area;  // stereo, mch or an area number, resolved against the disc later
    TrackSel track;
    sacd::TrackField field = sacd::TrackField::Title;
    std::string value;
    std::uint8_t locale = 0;  // the --locale in force when the option was read
};

struct TrackGenreRequest {
    std::string area;
    TrackSel track;
    std::uint16_t genre_index = 0;  // in the General Genre Table
};

struct IsrcRequest {
    std::string area;
    TrackSel track;
    std::optional<std::string> code;  // nothing clears
};

struct EditArgs {
    std::optional<std::string> path;
    std::optional<std::string> backup;  // --backup: the folder for the backup
    std::optional<std::string> output;  // --output: the new image
    bool normalize = false;
    bool repair_standard = false;
    OnlineSource source = OnlineSource::None;
    std::string release;     // the value of --from-discogs / --from-musicbrainz
    std::uint32_t disc = 1;  // --disc
    std::vector<CliToken> tokens;
    std::vector<TrackTextRequest> track_texts;
    std::vector<std::string> album_genres, disc_genres;
    std::vector<TrackGenreRequest> track_genres;
    std::vector<IsrcRequest> isrcs;
};

// The argument after `index` (which moves to it), whatever it looks like; `name` is the display
// form of the missing value in the error.
ArgResult<std::string> edit_value(std::span<const std::string> args, std::size_t& index, std::string_view name);

// The argument pass: every option read and checked as far as it can be without the disc.
ArgResult<EditArgs> parse_edit_args(const CommandArgs& args);

// "all" in any letter case, or a number 1..255 with an optional leading "+".
ArgResult<TrackSel> parse_track_token(std::string_view text, std::string_view option);

// "stereo" / "mch" (the first area of that kind) or a 0-based area number.
ArgResult<std::uint8_t> resolve_area(const sacd::Disc& disc, std::string_view text);

// The track numbers a selector names in an area: "all" gives 1..track count of its Area TOC
// (none without a typed Area TOC); a number gives itself, checked later by the engine.
std::vector<std::uint8_t> expand_track_sel(const sacd::Disc& disc, std::uint8_t area, TrackSel track);

// One to four General Genre Table names, used slots first.
ArgResult<sacd::Genre4> build_genre4(std::span<const std::string> names);

// The options that name no track, replayed in order into edits.
ArgResult<std::vector<MetadataEdit>> build_cli_plan(std::span<const CliToken> tokens);

// Appends the per-family edits: track texts, album genres, disc genres, track genres, ISRCs.
ArgResult<void> append_family_edits(const sacd::Disc& disc, const EditArgs& args, std::vector<MetadataEdit>& plan);

struct PlanFinish {
    std::size_t inserted_at_front = 0;  // edits put before the existing ones
    bool normalize_added = false;
};

// The last rules of plan assembly: RepairStandard at the end, the automatic text channel
// (EnsureTrackText and AddLocale "en" Iso646 at the front when needed), NormalizeToStandard
// first of all.
PlanFinish finish_plan(const sacd::Disc& disc, bool repair_standard, bool normalize, std::vector<MetadataEdit>& plan);

// One complete warning line ("edit: warning: ...") per character of a text edit that its
// channel's character set cannot store, following the plan's channel changes; at most
// `kMaxCharWarnings`, then one line saying how many more were found.
inline constexpr std::size_t kMaxCharWarnings = 20;
std::vector<std::string> unencodable_char_warnings(const sacd::Disc& disc, std::span<const MetadataEdit> plan);

}  // namespace cli::edit
