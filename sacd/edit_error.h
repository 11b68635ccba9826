// The edit engine's error. Records use it for their setters and emitters, so it lives with the
// records and depends on none of them. Its messages are English only, whatever the language switch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "sacd/image.h"

namespace sacd {

struct EditError;

// Why the engine could not make room for grown Track Text or lay a disc out anew. Messages are
// English only.
struct ReflowError {
    struct DiscNotTyped {};
    struct TooManyAreas { std::uint64_t count = 0; };
    struct AreaTocBPresent {};
    struct StructureNotTyped { std::string what; std::uint32_t area = 0; };
    struct MirrorSyncFailed { std::string text; };
    struct MalformedLayout { std::string text; };
    struct PostconditionFailed { std::vector<std::string> issues; };
    struct TrackList3Present { std::uint32_t area = 0; };
    struct TrailingListOutOfBounds { std::uint32_t area = 0; };
    struct AreaTocTooLarge { std::uint32_t area = 0; std::uint32_t length = 0; };
    struct PostAudioAreaPresent {};
    struct NonEmptyTail {};
    struct FsTransform { FsError error; };
    struct AccessListPresent { std::uint32_t area = 0; };
    struct AccessListReadFailed { std::string text; };

    using Value = std::variant<DiscNotTyped, TooManyAreas, AreaTocBPresent, StructureNotTyped, MirrorSyncFailed,
                               MalformedLayout, PostconditionFailed, TrackList3Present, TrailingListOutOfBounds,
                               AreaTocTooLarge, PostAudioAreaPresent, NonEmptyTail, FsTransform, AccessListPresent,
                               AccessListReadFailed>;
    Value value;

    template <class K>
    ReflowError(K kind) : value(std::move(kind)) {}

    template <class K>
    const K* as() const { return std::get_if<K>(&value); }

    // The fixed message with its values filled in.
    std::string message() const;
    // "AreaTocTooLarge { area: 0, length: 79 }": the kind's name and its fields.
    std::string debug() const;
};

namespace edit_errors {

struct FieldTooLong { std::string field; std::uint64_t actual_bytes = 0, limit_bytes = 0; };
struct RepairExceedsHeapBudget { std::uint64_t used = 0, budget = 0; };
struct AliasedPositionsRequireRepairFirst { std::vector<std::uint16_t> aliased_offsets; };
struct CharacterNotInCharset { std::string field; char32_t character = 0; std::uint8_t charset_code = 0; };
struct InvalidIsrc { std::string value; };
struct InvalidAlbumSet { std::uint16_t size = 0, sequence = 0; };
struct InvalidDate { std::uint16_t year = 0; std::uint8_t month = 0, day = 0; };
struct InvalidGenre4 { std::string reason; };
struct LocaleNotYetTyped { std::uint8_t locale = 0; };
struct LocaleOutOfRange { std::uint8_t locale = 0; std::uint8_t n_text_channels = 0; };
struct TrackOutOfRange { std::uint32_t track = 0, n_tracks = 0; };
struct AreaOutOfRange { std::uint32_t area = 0, n_areas = 0; };
struct DiscNotTyped {};
struct RequiredRegionMissing { std::string what; };
struct WireOpFieldMismatch { std::string op, field; bool expected_phonetic = false; };
struct WireOpTrackFieldMismatch { std::string op, field; bool expected_phonetic = false; };
struct IsoMissing { std::string path; };
struct PlanEditFailed { std::size_t index = 0; std::shared_ptr<const EditError> source; };
struct LocaleLimitReached { std::uint8_t current = 0; };
struct CannotRemoveLastLocale {};
struct InvalidCharSet { std::uint8_t char_set_code = 0; };
struct LocaleAlreadyExists { std::uint8_t language[2] = {0, 0}; std::uint8_t char_set_code = 0; };
struct OpaqueTrackTextBlocksLocaleEdit { std::uint32_t area = 0; };
struct EmptyTextChannelsRequireNormalizeFirst { std::uint32_t area = 0; };
struct Sacd { std::string message; };
// The Track Text growth step (or a relayout after a new Track Text block) failed.
struct Reflow { ReflowError error; };

}  // namespace edit_errors

struct EditError {
    using Value = std::variant<edit_errors::FieldTooLong, edit_errors::RepairExceedsHeapBudget,
                               edit_errors::AliasedPositionsRequireRepairFirst, edit_errors::CharacterNotInCharset,
                               edit_errors::InvalidIsrc, edit_errors::InvalidAlbumSet, edit_errors::InvalidDate,
                               edit_errors::InvalidGenre4, edit_errors::LocaleNotYetTyped,
                               edit_errors::LocaleOutOfRange, edit_errors::TrackOutOfRange,
                               edit_errors::AreaOutOfRange, edit_errors::DiscNotTyped,
                               edit_errors::RequiredRegionMissing, edit_errors::WireOpFieldMismatch,
                               edit_errors::WireOpTrackFieldMismatch, edit_errors::IsoMissing,
                               edit_errors::PlanEditFailed, edit_errors::LocaleLimitReached,
                               edit_errors::CannotRemoveLastLocale, edit_errors::InvalidCharSet,
                               edit_errors::LocaleAlreadyExists, edit_errors::OpaqueTrackTextBlocksLocaleEdit,
                               edit_errors::EmptyTextChannelsRequireNormalizeFirst, edit_errors::Sacd,
                               edit_errors::Reflow>;
    Value value;

    template <class K>
    EditError(K kind) : value(std::move(kind)) {}

    template <class K>
    const K* as() const { return std::get_if<K>(&value); }

    // The fixed message with its values filled in.
    std::string message() const;
    // The debug form that messages quoting an error use: the kind's name, then its named fields
    // as `{ name: value, ... }`, or its one unnamed value in parentheses (Sacd, IsoMissing,
    // Reflow), e.g. `RequiredRegionMissing { what: "MasterToc copy #2 (LSN 520)" }`.
    std::string debug() const;
    // The error inside any PlanEditFailed wrapping.
    const EditError& innermost() const;
};

}  // namespace sacd
