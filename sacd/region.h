// A region of the image: either a range of the source file left uninterpreted, or a record the
// program understands and re-emits. The regions of a disc, in order, partition the whole image.
//
// Two kinds of place must never be confused. A region's *source range* says where its bytes
// come from in the image it was read from; only uninterpreted ranges (and the copied part of a
// streamed tail) have one. Its *position* in a layout says where it goes; positions are never
// stored, they follow from the sizes of the regions before it (region_lsns).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sacd/area_toc.h"
#include "sacd/image.h"
#include "sacd/isrc_genre_list.h"
#include "sacd/master_text.h"
#include "sacd/master_toc.h"
#include "sacd/track_list.h"
#include "sacd/track_text.h"

namespace sacd {

// Kinds of uninterpreted ranges.
enum class RangeKind : std::uint8_t {
    PreMaster = 0,
    MasterToc = 1,
    MasterText = 2,
    MasterTextReserved = 3,
    Manufacturer = 4,
    MasterTocMirror = 5,
    AreaToc = 6,
    Trl1 = 7,
    Trl2 = 8,
    Igl = 9,
    AccessList = 10,
    TrackText = 11,
    AreaTocList = 12,
    AreaTocPadding = 13,
    Audio = 14,
    Tail = 15,
    WholeFile = 16,
};

// "pre-master", "master TOC", ..., "whole file".
std::string_view range_kind_label(RangeKind kind);

// Bytes of the source image, by byte offset and length.
struct SourceRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

namespace regions {

struct Untyped {
    SourceRange source;
    RangeKind kind = RangeKind::AreaTocPadding;
    // Why import left a range of a kind it types (a Master TOC, an Area TOC, a list) untyped,
    // why a walk of an Area TOC block stopped here, or why the disc was not recognised (on the
    // "whole file" range). Empty for the kinds import never types: the kind says why.
    std::string reason;

    std::uint64_t size() const { return source.length; }
};
struct MasterTocRecord {
    MasterToc record;
};
struct MasterTextRecord {
    MasterText record;
    std::uint8_t copy = 0;  // 0 primary, 1 and 2 the mirrors
    std::uint8_t slot = 0;  // text channel 0..7
};
struct AreaTocRecord {
    AreaToc record;
};
struct Trl1Record {
    Trl1 record;
};
struct Trl2Record {
    Trl2 record;
};
struct IglRecord {
    IsrcGenreList record;
};
struct TrackTextRecord {
    TrackText record;
};
// Bytes the edit engine holds in memory in place of a source range whose content it changed
// or copied (manufacturer-sector mirrors, rewritten Access Lists, a rewritten file-system head).
struct OwnedBytes {
    Bytes bytes;
    RangeKind kind = RangeKind::AreaTocPadding;
};
// The part of a grown image after its last area: a rewritten file-system window, then a range
// copied from the source image.
struct StreamedTail {
    Bytes window;
    SourceRange source;
};

}  // namespace regions

struct Region {
    using Value = std::variant<regions::Untyped, regions::MasterTocRecord, regions::MasterTextRecord,
                               regions::AreaTocRecord, regions::Trl1Record, regions::Trl2Record, regions::IglRecord,
                               regions::TrackTextRecord, regions::OwnedBytes, regions::StreamedTail>;
    Value value;

    // A region of variant T built in place from T's fields (records are large: this saves copies).
    template <class T, class... Fields>
    static Region of(Fields&&... fields) {
        // Compilers without parenthesised aggregate initialisation (the fuzzing clang) build the
        // record first and move it in.
        if constexpr (std::is_constructible_v<T, Fields&&...>)
            return Region{Value(std::in_place_type<T>, std::forward<Fields>(fields)...)};
        else
            return Region{Value(std::in_place_type<T>, T{std::forward<Fields>(fields)...})};
    }

    static Region untyped(std::uint64_t source_offset, std::uint64_t length, RangeKind kind, std::string reason = {}) {
        return Region{regions::Untyped{SourceRange{source_offset, length}, kind, std::move(reason)}};
    }

    // Size in bytes: 2048 for the one-sector records, 4096 for the ISRC and genre list, the block
    // length for Track Text, the vector's length for owned bytes, window plus range for a
    // streamed tail, the source length for an untyped range.
    std::uint64_t size() const;
    // "audio", "master TOC (typed)", ...
    std::string_view kind_label() const;

    template <class T>
    const T* as() const { return std::get_if<T>(&value); }
    template <class T>
    T* as() { return std::get_if<T>(&value); }
    // The range kind of an untyped range or owned bytes; nothing for typed records.
    std::optional<RangeKind> range_kind() const;
    bool is_untyped(RangeKind kind) const {
        auto* u = as<regions::Untyped>();
        return u && u->kind == kind;
    }
    // A typed Area TOC or an untyped "area TOC" range: where an Area TOC block starts.
    bool is_area_toc() const { return as<regions::AreaTocRecord>() || is_untyped(RangeKind::AreaToc); }
    // Where the region's bytes lie in the source image: an untyped range's source range, or the
    // copied part of a streamed tail. Nothing for regions whose bytes the model holds.
    std::optional<SourceRange> source() const;
};

// The first region of `list` holding a record of variant T (regions::AreaTocRecord, ...).
template <class T>
const T* first_of(std::span<const Region> list) {
    for (const Region& r : list)
        if (auto* t = r.template as<T>()) return t;
    return nullptr;
}
template <class T>
T* first_of(std::span<Region> list) {
    for (Region& r : list)
        if (auto* t = r.template as<T>()) return t;
    return nullptr;
}

// The position service. A region's LSN in a list laid out from LSN 0 is the sum of the sizes
// of the regions before it (summed in bytes) divided by 2048; one LSN per region, in order.
std::vector<std::uint64_t> region_lsns(std::span<const Region> regions);
// The index of the region that starts exactly at byte lsn x 2048 of a list laid out from LSN 0,
// or nothing when no region starts there.
std::optional<std::size_t> region_at_lsn(std::span<const Region> regions, std::uint64_t lsn);

}  // namespace sacd
