// import_iso: recognition, the fixed master area, the walk of each area, the typing pass and
// the split into the Disc model. Pointers and signatures come from the parsed records; every
// range that stays untyped, and every image that is not recognised, keeps the reason.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "sacd/disc.h"

namespace sacd {

namespace {

constexpr std::uint64_t kS = kSectorSize;

using std::to_string;

// A region under construction: LSN-based while laying out, with its kind.
struct Flat {
    std::uint64_t first_lsn;
    std::uint64_t sectors;
    RangeKind kind;
    std::string reason;
};

// What stopped the import; it becomes the reason of the "whole file" range.
struct Refusal {
    std::string reason;
};

bool has_signature(const Sector& s, std::string_view sig) { return std::memcmp(s.data(), sig.data(), 8) == 0; }

Disc not_recognised(const std::string& path, std::uint64_t size, std::string reason) {
    Disc d;
    d.source_path = path;
    d.regions.push_back(Region::untyped(0, size, RangeKind::WholeFile, std::move(reason)));
    return d;
}

std::string area_name(const AreaTocEntry& a) { return a.multichannel ? "the multichannel area" : "the stereo area"; }

// The kind and length a list sector announces by its signature; nothing for any other sector.
struct ListStart {
    RangeKind kind;
    std::uint64_t sectors;  // 0: the Track Text, which runs up to the block's Track Text extent
};
std::optional<ListStart> list_start(const Sector& s) {
    if (has_signature(s, Trl1::kSignature)) return ListStart{RangeKind::Trl1, 1};
    if (has_signature(s, Trl2::kSignature)) return ListStart{RangeKind::Trl2, 1};
    if (has_signature(s, "SACD_ACC")) return ListStart{RangeKind::AccessList, 32};
    if (has_signature(s, IsrcGenreList::kSignature)) return ListStart{RangeKind::Igl, 2};
    if (has_signature(s, TrackText::kSignature)) return ListStart{RangeKind::TrackText, 0};
    return std::nullopt;
}

// Why a walk stopped at a sector: nothing for plain padding (a zero signature).
std::string walk_stop_reason(const std::optional<Sector>& s, std::uint64_t lsn) {
    if (!s) return "sector at LSN " + to_string(lsn) + " cannot be read";
    if (std::all_of(s->begin(), s->begin() + 8, [](std::uint8_t b) { return b == 0; })) return {};
    return "sector at LSN " + to_string(lsn) + " holds no known list signature";
}

// Walks one Area TOC block from sector f up to (not including) `end`, with the pointers of the
// area's TOC-1, then splits the trailing padding at the list pointers.
void walk_block(ByteSource& image, std::uint64_t f, std::uint64_t end, const AreaToc& toc1,
                std::vector<Flat>& out) {
    const std::size_t block_start = out.size();
    const std::uint64_t extent_end = f + toc1.track_text_extent();
    out.push_back(Flat{f, 1, RangeKind::AreaToc, {}});
    std::uint64_t cur = f + 1;
    while (cur < end) {
        auto sector = image.sector(cur);
        std::optional<ListStart> list = sector ? list_start(*sector) : std::nullopt;
        if (!list) {
            out.push_back(Flat{cur, end - cur, RangeKind::AreaTocPadding, walk_stop_reason(sector, cur)});
            break;
        }
        std::uint64_t len = list->sectors;
        if (list->kind == RangeKind::TrackText) len = extent_end > cur ? extent_end - cur : 1;
        len = std::min(len, end - cur);
        out.push_back(Flat{cur, len, list->kind, {}});
        cur += len;
    }

    // Split a trailing padding range at the list pointers: lists become "area TOC list" ranges.
    const std::vector<std::uint16_t> list_ptrs = toc1.lists_after_track_text();
    if (out.size() <= block_start + 1 || list_ptrs.empty()) return;
    if (out.back().kind != RangeKind::AreaTocPadding) return;
    const Flat last = std::move(out.back());
    out.pop_back();
    const std::uint64_t lo = last.first_lsn, hi = last.first_lsn + last.sectors;
    auto clamp = [&](std::uint64_t v) { return std::clamp(v, lo, hi); };
    auto push = [&](std::uint64_t a, std::uint64_t b, RangeKind kind) {
        // The walk's reason stays with the piece that starts where it stopped, unless a list
        // pointer names that piece (the pointer then says what it is).
        const bool stop = a == lo && kind == RangeKind::AreaTocPadding;
        out.push_back(Flat{a, b - a, kind, stop ? last.reason : std::string()});
    };
    std::uint64_t cursor = lo;
    for (std::size_t i = 0; i < list_ptrs.size(); ++i) {
        const std::uint64_t a = std::max(cursor, clamp(f + list_ptrs[i]));
        const std::uint64_t b = clamp(f + (i + 1 < list_ptrs.size() ? list_ptrs[i + 1] : toc1.toc_length));
        if (a > cursor) push(cursor, a, RangeKind::AreaTocPadding);
        if (b > a) {
            push(a, b, RangeKind::AreaTocList);
            cursor = b;
        } else {
            cursor = a;
        }
    }
    if (cursor < hi) push(cursor, hi, RangeKind::AreaTocPadding);
}

// Lays out the whole image as ranges; a refusal when it cannot be partitioned.
platform::Result<std::vector<Flat>, Refusal> lay_out(ByteSource& image, const MasterToc& primary,
                                                     std::uint64_t total_sectors) {
    using platform::err;
    std::vector<Flat> flat;
    for (const MasterRange& m : kMasterRanges) flat.push_back(Flat{m.first_lsn, m.sectors, m.kind, {}});
    std::uint64_t p = kFirstAreaLsn;

    const std::vector<AreaTocEntry> areas = primary.declared_areas();
    for (std::size_t n = 0; n < areas.size(); ++n) {
        const AreaTocEntry& area = areas[n];
        const std::uint64_t toc1_lsn = area.toc1_lsn, toc2_lsn = area.toc2_lsn;
        if (toc1_lsn < p)
            return err(Refusal{area_name(area) + "'s TOC-1 (LSN " + to_string(toc1_lsn) +
                               ") lies before the end of the structures ahead of it (LSN " + to_string(p) + ")"});
        if (toc1_lsn > p) flat.push_back(Flat{p, toc1_lsn - p, RangeKind::AreaTocPadding, {}});

        auto head = image.sector(toc1_lsn);
        if (!head) return err(Refusal{area_name(area) + "'s TOC-1 (LSN " + to_string(toc1_lsn) + ") cannot be read"});
        auto toc1 = AreaToc::parse(*head);
        if (!toc1)
            return err(Refusal{area_name(area) + "'s TOC-1 (LSN " + to_string(toc1_lsn) + "): " +
                               toc1.error().display()});
        const std::uint64_t s = toc1->audio_lsn_start, e = toc1->audio_lsn_end;
        if (!(toc1_lsn < s && s <= toc2_lsn && e < toc2_lsn && e + 1 >= s))
            return err(Refusal{area_name(area) + "'s audio LSNs " + to_string(s) + ".." + to_string(e) +
                               " do not lie between its TOC-1 (LSN " + to_string(toc1_lsn) + ") and TOC-2 (LSN " +
                               to_string(toc2_lsn) + ")"});

        walk_block(image, toc1_lsn, s, *toc1, flat);
        flat.push_back(Flat{s, e - s + 1, RangeKind::Audio, {}});
        if (e + 1 < toc2_lsn) flat.push_back(Flat{e + 1, toc2_lsn - (e + 1), RangeKind::AreaTocPadding, {}});

        std::uint64_t end;
        if (n + 1 < areas.size()) {
            end = areas[n + 1].toc1_lsn;
            if (end <= toc2_lsn)
                return err(Refusal{area_name(areas[n + 1]) + "'s TOC-1 (LSN " + to_string(end) + ") does not lie after " +
                                   area_name(area) + "'s TOC-2 (LSN " + to_string(toc2_lsn) + ")"});
        } else {
            end = std::min(total_sectors, toc2_lsn + (s - toc1_lsn));
            if (end <= toc2_lsn)
                return err(Refusal{area_name(area) + "'s TOC-2 (LSN " + to_string(toc2_lsn) +
                                   ") lies at or beyond the end of the image (" + to_string(total_sectors) +
                                   " sectors)"});
        }
        walk_block(image, toc2_lsn, end, *toc1, flat);
        p = end;
    }
    if (p < total_sectors) flat.push_back(Flat{p, total_sectors - p, RangeKind::Tail, {}});

    std::uint64_t sum = 0;
    for (const Flat& r : flat) sum += r.sectors;
    if (sum != total_sectors)
        return err(Refusal{"the structures cover " + to_string(sum) + " sectors but the image has " +
                           to_string(total_sectors)});
    return flat;
}

// Typing state carried from one range to the next.
struct TypingState {
    std::optional<std::uint8_t> master_channels;  // fixed by the first Master TOC copy that parses
    bool block_typed = false;                     // the current block's Area TOC parsed
    std::uint8_t track_count = 0;
    std::uint8_t area_channels = 0;
    std::vector<CharSet> area_charsets;
};

std::string sectors_text(std::uint64_t n) { return to_string(n) + (n == 1 ? " sector" : " sectors"); }

// Reads the range, parses it and appends the region `wrap` makes of the record; false, with the
// reason the range stays untyped, when it cannot be read or parsed. A one-sector record is read
// straight into a sector buffer.
template <class Parse, class Wrap>
bool push_typed(ByteSource& image, const Flat& r, std::string& reason, Parse&& parse, Wrap&& wrap,
                std::vector<Region>& out) {
    auto push = [&](std::span<const std::uint8_t> bytes) {
        auto parsed = parse(bytes);
        if (!parsed) {
            reason = parsed.error().display();
            return false;
        }
        out.push_back(wrap(std::move(parsed).value()));
        return true;
    };
    if (r.sectors == 1) {
        if (auto sector = image.sector(r.first_lsn)) return push(*sector);
    } else if (auto block = image.sectors(r.first_lsn, static_cast<std::uint32_t>(r.sectors))) {
        return push(*block);
    }
    reason = "its sectors cannot be read";
    return false;
}

// The typed region of a list record.
template <class Record>
Region region_of(Record&& record) {
    using R = std::decay_t<Record>;
    if constexpr (std::is_same_v<R, Trl1>) return Region::of<regions::Trl1Record>(std::move(record));
    else if constexpr (std::is_same_v<R, Trl2>) return Region::of<regions::Trl2Record>(std::move(record));
    else if constexpr (std::is_same_v<R, IsrcGenreList>) return Region::of<regions::IglRecord>(std::move(record));
    else return Region::of<regions::TrackTextRecord>(std::move(record));
}

// One range of the typing pass: appends the typed region where the record parses, otherwise the
// range with the reason.
void type_one(ByteSource& image, const Flat& r, std::size_t index, TypingState& state,
              std::vector<Region>& out) {
    std::string reason;
    bool typed = false;
    // Lists are typed only inside a block whose Area TOC parsed, and only at their own size.
    auto in_typed_block = [&](std::uint64_t sectors_min, std::uint64_t sectors_max) {
        if (!state.block_typed) {
            reason = "its block's Area TOC is not typed";
            return false;
        }
        if (r.sectors < sectors_min || r.sectors > sectors_max) {
            reason = "the range is " + sectors_text(r.sectors) + ", the list needs " +
                     (sectors_min == sectors_max ? sectors_text(sectors_min)
                                                 : to_string(sectors_min) + " to " + sectors_text(sectors_max));
            return false;
        }
        return true;
    };
    auto as_list = [](auto&& record) { return region_of(std::move(record)); };

    switch (r.kind) {
        case RangeKind::MasterToc:
            typed = push_typed(
                image, r, reason, MasterToc::parse,
                [&](MasterToc&& toc) {
                    if (!state.master_channels) state.master_channels = toc.text_channel_count();
                    return Region::of<regions::MasterTocRecord>(std::move(toc));
                },
                out);
            break;
        case RangeKind::MasterText: {
            if (!state.master_channels || index >= kMasterRanges.size()) {
                reason = "no Master TOC copy before it is typed";
                break;
            }
            const MasterRange& m = kMasterRanges[index];
            typed = push_typed(
                image, r, reason,
                [&](std::span<const std::uint8_t> s) { return MasterText::parse(s, *state.master_channels, m.slot); },
                [&](MasterText&& text) { return Region::of<regions::MasterTextRecord>(std::move(text), m.copy, m.slot); },
                out);
            break;
        }
        case RangeKind::AreaToc:
            state.block_typed = false;
            typed = push_typed(
                image, r, reason, AreaToc::parse,
                [&](AreaToc&& toc) {
                    state.block_typed = true;
                    state.track_count = toc.track_count;
                    state.area_channels = toc.text_channel_count();
                    state.area_charsets = toc.channel_charsets();
                    return Region::of<regions::AreaTocRecord>(std::move(toc));
                },
                out);
            break;
        case RangeKind::Trl1:
            if (!in_typed_block(1, 1)) break;
            typed = push_typed(
                image, r, reason, [&](std::span<const std::uint8_t> s) { return Trl1::parse(s, state.track_count); },
                as_list, out);
            break;
        case RangeKind::Trl2:
            if (!in_typed_block(1, 1)) break;
            typed = push_typed(
                image, r, reason, [&](std::span<const std::uint8_t> s) { return Trl2::parse(s, state.track_count); },
                as_list, out);
            break;
        case RangeKind::Igl:
            if (!in_typed_block(2, 2)) break;
            typed = push_typed(
                image, r, reason,
                [&](std::span<const std::uint8_t> s) { return IsrcGenreList::parse(s, state.track_count); }, as_list,
                out);
            break;
        case RangeKind::TrackText:
            if (!in_typed_block(1, TrackText::kMaxBlockLen / kS)) break;
            typed = push_typed(
                image, r, reason,
                [&](std::span<const std::uint8_t> s) {
                    return TrackText::parse(s, state.area_channels, state.track_count, state.area_charsets);
                },
                as_list, out);
            break;
        default:
            // Kinds import never types keep the walk's reason, if it gave one.
            reason = r.reason;
            break;
    }
    if (!typed) out.push_back(Region::untyped(r.first_lsn * kS, r.sectors * kS, r.kind, std::move(reason)));
}

// The typing pass: turns ranges into records where they parse.
std::vector<Region> type_regions(ByteSource& image, const std::vector<Flat>& flat) {
    std::vector<Region> out;
    out.reserve(flat.size());
    TypingState state;
    for (std::size_t i = 0; i < flat.size(); ++i) type_one(image, flat[i], i, state, out);
    return out;
}

// Splits the typed flat list into the disc-level regions, the areas and the tail.
platform::Result<Disc, Refusal> split(const std::string& path, std::vector<Region> all) {
    using platform::err;
    Disc disc;
    disc.source_path = path;
    std::size_t i = 0;
    // Moves the regions from i up to the first one `stop` accepts into `list`. Regions hold
    // records of a few KiB: reserving first spares moving them again as the list grows.
    auto take_until = [&](std::vector<Region>& list, auto&& stop) {
        std::size_t end = i;
        while (end < all.size() && !stop(all[end])) ++end;
        list.reserve(list.size() + (end - i));
        while (i < end) list.push_back(std::move(all[i++]));
    };
    auto is_area_toc = [](const Region& r) { return r.is_area_toc(); };
    auto is_audio = [](const Region& r) { return r.is_untyped(RangeKind::Audio); };
    auto ends_block = [](const Region& r) {
        return r.is_area_toc() || r.is_untyped(RangeKind::Audio) || r.is_untyped(RangeKind::Tail);
    };

    take_until(disc.regions, is_area_toc);
    if (disc.regions.size() < kMasterRanges.size())
        return err(Refusal{"fewer than " + to_string(kMasterRanges.size()) + " regions lie before the first Area TOC"});
    while (i < all.size() && all[i].is_area_toc()) {
        const std::string area = "area " + to_string(disc.areas.size());
        DiscArea a;
        take_until(a.toc1, is_audio);
        if (i >= all.size()) return err(Refusal{area + " has no audio range after its TOC-1"});
        a.audio = std::move(*all[i++].as<regions::Untyped>());
        take_until(a.gap, ends_block);
        if (i >= all.size() || !all[i].is_area_toc()) return err(Refusal{area + " has no Area TOC after its audio"});
        a.toc2.push_back(std::move(all[i++]));
        take_until(a.toc2, ends_block);
        disc.areas.push_back(std::move(a));
    }
    if (i < all.size()) {
        std::uint64_t start = 0, length = 0;
        bool first = true;
        for (; i < all.size(); ++i) {
            auto* u = all[i].as<regions::Untyped>();
            if (!u) return err(Refusal{"a typed record follows the last area"});
            if (first) start = u->source.offset, first = false;
            length += u->source.length;
        }
        disc.tail = Region::untyped(start, length, RangeKind::Tail);
    }
    if (disc.areas.empty()) return err(Refusal{"the Master TOC declares no area"});
    return disc;
}

}  // namespace

platform::Result<Disc, SacdError> import_iso(const std::string& path) {
    auto image = ByteSource::open(path);
    if (!image) return platform::err(SacdError::io(image.error()));
    return import_image(*image, path);
}

platform::Result<OpenedImage, SacdError> open_image(const std::string& path) {
    auto image = ByteSource::open(path);
    if (!image) return platform::err(SacdError::io(image.error()));
    auto disc = import_image(*image, path);
    if (!disc) return platform::err(std::move(disc).error());
    return OpenedImage{std::move(image).value(), std::move(disc).value()};
}

platform::Result<Disc, SacdError> import_image(ByteSource& image, const std::string& path) {
    const std::uint64_t size = image.size();

    // Recognition.
    if (size % kS != 0)
        return not_recognised(path, size, "the image size " + to_string(size) + " is not a whole number of sectors");
    if (size < kMinImageBytes)
        return not_recognised(path, size,
                              "the image (" + to_string(size) + " bytes) is smaller than the master area (" +
                                  to_string(kMinImageBytes) + " bytes)");
    auto sector = image.sector(kMasterTocLsn);
    if (!sector) return not_recognised(path, size, "the Master TOC (LSN 510) cannot be read");
    auto primary = MasterToc::parse(*sector);
    if (!primary) return not_recognised(path, size, "the Master TOC (LSN 510): " + primary.error().display());

    auto flat = lay_out(image, *primary, size / kS);
    if (!flat) return not_recognised(path, size, std::move(flat).error().reason);
    auto disc = split(path, type_regions(image, *flat));
    if (!disc) return not_recognised(path, size, std::move(disc).error().reason);
    return std::move(disc).value();
}

}  // namespace sacd
