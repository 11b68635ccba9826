// The edit plan's vocabulary: one MetadataEdit per change, applied in plan order to the disc
// model. Indices are plain numbers: an area is the 0-based index of an audio area in the model's
// area list, a track counts from 1 within its area, a locale is the 0-based index of a text
// channel of the Master TOC (0..7).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sacd/charset.h"
#include "sacd/genre.h"
#include "sacd/master_field.h"
#include "sacd/track_text.h"

namespace sacd::edit {

// Which text records RepairAliasedPositions de-aliases.
enum class RepairScope : std::uint8_t {
    MasterTextOnly,  // every Master Text channel
    TrackTextArea,   // the Track Text of the edit's area
    All,             // both, every area
};

namespace edits {

// Alternatives are in tag order: the variant index is the edit's tag (0..17).
struct SetMasterTextField { std::uint8_t locale = 0; MasterField field = MasterField::AlbumTitle; std::string value; };
struct SetMasterTextPhonetic { std::uint8_t locale = 0; MasterField field = MasterField::AlbumTitlePhonetic; std::string value; };
struct SetAlbumSet { std::uint16_t size = 0, sequence = 0; };
struct SetAlbumCatalogNumber { std::string value; };
struct SetDiscCatalogNumber { std::string value; };
struct SetAlbumGenre { Genre4 genres{}; };
struct SetDiscGenre { Genre4 genres{}; };
struct SetDiscDate { std::uint16_t year = 0; std::uint8_t month = 0, day = 0; };
struct SetTrackField {
    std::uint8_t area = 0, track = 0, locale = 0;
    TrackField field = TrackField::Title;
    std::string value;
};
struct SetTrackPhonetic {
    std::uint8_t area = 0, track = 0, locale = 0;
    TrackField field = TrackField::TitlePhonetic;
    std::string value;
};
struct SetTrackIsrc { std::uint8_t area = 0, track = 0; std::optional<std::string> isrc; };  // nothing clears
struct SetTrackGenre { std::uint8_t area = 0, track = 0; GenreCode genre{}; };
struct AddLocale { std::array<std::uint8_t, 2> language{}; CharSet charset = CharSet::Value::Iso646; };
struct RemoveLocale { std::uint8_t locale = 0; };
struct RepairAliasedPositions { RepairScope scope = RepairScope::All; std::uint8_t area = 0; };
struct RepairStandard {};
struct EnsureTrackText {};
struct NormalizeToStandard {};

}  // namespace edits

struct MetadataEdit {
    using Value = std::variant<edits::SetMasterTextField, edits::SetMasterTextPhonetic, edits::SetAlbumSet,
                               edits::SetAlbumCatalogNumber, edits::SetDiscCatalogNumber, edits::SetAlbumGenre,
                               edits::SetDiscGenre, edits::SetDiscDate, edits::SetTrackField, edits::SetTrackPhonetic,
                               edits::SetTrackIsrc, edits::SetTrackGenre, edits::AddLocale, edits::RemoveLocale,
                               edits::RepairAliasedPositions, edits::RepairStandard, edits::EnsureTrackText,
                               edits::NormalizeToStandard>;
    Value value;

    template <class K>
    MetadataEdit(K kind) : value(std::move(kind)) {}

    // 0 for SetMasterTextField ... 17 for NormalizeToStandard.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
    // The kind's name, e.g. "SetTrackPhonetic".
    std::string_view kind_name() const;

    template <class K>
    const K* as() const { return std::get_if<K>(&value); }
    template <class K>
    K* as() { return std::get_if<K>(&value); }
};

}  // namespace sacd::edit
