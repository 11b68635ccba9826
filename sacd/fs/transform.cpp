/*
 * Rewrites an image's ISO 9660 / UDF bridge so its sector addresses match a relaid disc.
 * transform_bridge_into imports the source image again and builds an LsnMap: its old side is the
 * relaid disc resized back to the source's Track Text, head and tail, and its new side is the
 * relaid disc. It then collects every pointer and checksum site and takes the head and tail
 * windows from the source disc. It trims the tail to the part that holds sites and requires every
 * site to lie in one of the two windows. Finally it patches copies of both windows: first the
 * remapped site values, then fresh UDF tag CRCs and checksums.
 */
#include "sacd/fs/transform.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf.h"

namespace sacd::fs {

using platform::err;

namespace {

std::string str(std::uint64_t v) { return std::to_string(v); }

// Whether [at, at + len) lies wholly inside the window.
bool inside(std::uint64_t at, std::uint64_t len, Window w) {
    // Rejects a start before the window and an end that would overflow before comparing ends. With
    // window {2048, 4096}, at 6140 len 4 ends at 6144 and fits, but len 5 does not.
    if (at < w.offset || len > UINT64_MAX - at) return false;
    return at + len <= w.offset + w.length;
}

// Only the start is tested; a site that starts in the window but runs past it is caught later by
// write_u32's check against the buffer size.
bool starts_in(std::uint64_t at, Window w) { return at >= w.offset && at - w.offset < w.length; }

bool has_id_at(ByteSource& source, std::uint64_t lsn, std::initializer_list<const char*> ids) {
    // Byte 0 of the sector is skipped and the next five bytes are compared with each identifier; a
    // failed read counts as no match.
    auto bytes = source.read_at(lsn_offset(lsn) + 1, 5);
    if (!bytes) return false;
    return std::any_of(ids.begin(), ids.end(), [&](const char* id) { return std::memcmp(bytes->data(), id, 5) == 0; });
}

FsResult<void> write_u32(Bytes& buffer, std::uint64_t rel, std::uint32_t value, bool big_endian) {
    // rel is relative to the window start, so the four bytes must fit the region copy, not the
    // image.
    if (rel > UINT64_MAX - 4) return layout_error("3c: write offset overflow");
    if (rel + 4 > buffer.size())
        return layout_error("3c: write at " + str(rel) + ".." + str(rel + 4) + " past region buffer");
    if (big_endian) platform::write_u32_be(buffer.data() + rel, value);
    else platform::write_u32_le(buffer.data() + rel, value);
    return {};
}

FsResult<void> apply_pointer_sites(Bytes& buffer, Window w, const CollectedSites& sites, const LsnMap& map) {
    for (const PointerSite& site : sites.sites) {
        auto value = new_value(site, map, sites.partition_start);
        if (!value) return err(std::move(value).error());
        // The value is still computed for ByteLength sites, so a value that does not fit u32 fails
        // the window, but their bytes are never rewritten.
        if (site.kind == SiteValueKind::ByteLength) continue;
        // Sites are collected over the whole image, so each window rewrites only the sites that
        // start inside it and skips the others.
        const bool first = starts_in(site.offset, w);
        switch (site.encoding) {
            case SiteEncoding::Le32:
            case SiteEncoding::Be32:
                if (first)
                    if (auto r = write_u32(buffer, site.offset - w.offset, *value, site.encoding == SiteEncoding::Be32); !r)
                        return r;
                break;
            case SiteEncoding::Both32: {
                // Both32 keeps a little-endian copy at offset and a big-endian copy at offset2. If
                // only one copy lay in this window, patching it would leave the two copies
                // disagreeing, so that case is an error.
                const bool second = starts_in(site.offset2, w);
                if (!first && !second) break;
                if (first != second)
                    return layout_error("3c: both-byte field straddles the region buffer boundary (site " + site.label + ")");
                if (auto r = write_u32(buffer, site.offset - w.offset, *value, false); !r) return r;
                if (auto r = write_u32(buffer, site.offset2 - w.offset, *value, true); !r) return r;
                break;
            }
        }
    }
    return {};
}

FsResult<void> recompute_checksums(Bytes& buffer, Window w, const BridgeSites& sites) {
    // The source byte just past the region copy; a checksummed body must end by here.
    const std::uint64_t end = w.offset + buffer.size();
    for (const ChecksumSite& c : sites.checksums) {
        if (c.tag > UINT64_MAX - 16) return layout_error("3c: checksum tag end overflows u64");
        // A tag is re-sealed only when all 16 of its bytes lie in the window. The body must then
        // lie in the copy too, or its CRC could not be computed.
        if (!inside(c.tag, 16, w)) continue;
        if (c.body < w.offset) return layout_error("3c: checksum body offset precedes region base");
        if (c.crc_length > UINT64_MAX - c.body) return layout_error("3c: checksum body range overflow");
        if (c.body + c.crc_length > end) return layout_error("3c: checksum body range past region buffer");
        const std::uint64_t tag = c.tag - w.offset;
        if (tag + 10 > buffer.size()) return layout_error("3c: CRC slot past region buffer");
        if (tag + 16 > buffer.size()) return layout_error("3c: tag range past region buffer");
        // The descriptor CRC over the already remapped body goes into tag bytes 8..9 first. The
        // tag checksum is then computed over the 16 tag bytes and written at byte 4, so it covers
        // the new CRC.
        const std::uint16_t crc = descriptor_crc(std::span<const std::uint8_t>(buffer).subspan(c.body - w.offset, c.crc_length));
        platform::write_u16_le(buffer.data() + tag + 8, crc);
        buffer[tag + 4] = tag_checksum(std::span<const std::uint8_t>(buffer).subspan(tag, 16));
    }
    return {};
}

// A disc's regions in image order: the disc-level regions, then per area its TOC-1 list, audio,
// gap and TOC-2 list, then the tail. (The edit engine's layout lists them the same way; this
// library sits below the engine and cannot use it.)
std::vector<Region> image_order(const Disc& disc) {
    std::vector<Region> out = disc.regions;
    for (const DiscArea& a : disc.areas) {
        out.insert(out.end(), a.toc1.begin(), a.toc1.end());
        out.push_back(Region{a.audio});
        out.insert(out.end(), a.gap.begin(), a.gap.end());
        out.insert(out.end(), a.toc2.begin(), a.toc2.end());
    }
    // The tail, when present, is the last region in image order.
    if (disc.tail) out.push_back(*disc.tail);
    return out;
}

// The relaid disc as it was before it grew: each area's Track Text (both copies) as long as the
// source's (0 where the source had none), and the source's head and tail. Only the sizes matter:
// it is laid out, never written.
Disc with_source_sizes(Disc relaid, const Disc& source) {
    for (std::size_t i = 0; i < relaid.areas.size(); ++i) {
        // An area beyond the source's count gets length 0, just like a source area without a Track
        // Text record.
        const auto* was = i < source.areas.size()
                              ? first_of<regions::TrackTextRecord>(std::span<const Region>(source.areas[i].toc1))
                              : nullptr;
        const std::uint32_t block_len = was ? was->record.block_len : 0;
        // Both TOC copies get the same length, so the old side of the map places each copy where
        // the source had it.
        for (std::vector<Region>* list : {&relaid.areas[i].toc1, &relaid.areas[i].toc2})
            if (auto* t = first_of<regions::TrackTextRecord>(std::span<Region>(*list))) t->record.block_len = block_len;
    }
    // The head and tail go back to the source's sizes, so only Track Text growth shifts positions
    // between the two sides of the map.
    if (!relaid.regions.empty() && !source.regions.empty()) relaid.regions.front() = source.regions.front();
    relaid.tail = source.tail;
    return relaid;
}

}  // namespace

bool classify(ByteSource& source) {
    // An ISO 9660 primary descriptor at sector 16 is enough. Otherwise, sectors 16 through 31 are
    // searched for a UDF volume recognition identifier.
    if (has_id_at(source, 16, {"CD001"})) return true;
    for (std::uint64_t lsn = 16; lsn <= 31; ++lsn)
        if (has_id_at(source, lsn, {"BEA01", "NSR02", "NSR03", "TEA01"})) return true;
    return false;
}

FsResult<bool> source_is_bridge(const platform::Path& image) {
    auto source = ByteSource::open(image);
    // An image that cannot be opened is an error, not a plain "no bridge" result.
    if (!source) return err(FsError::read_failure(source.error().text));
    return classify(*source);
}

FsResult<CollectedSites> collect_bridge_sites(ByteSource& source) {
    CollectedSites out;
    // The site order is ISO 9660, then UDF volume, then UDF files. partition_start is set before
    // the UDF calls that receive out. The volume scan covers source.size() / kSectorSize whole
    // sectors, so a partial last sector is left out.
    if (auto r = iso9660_sites(source, out.sites); !r) return err(std::move(r).error());
    auto anchor = Avdp::parse_at(source, kPrimaryAnchorLsn);
    if (!anchor) return err(std::move(anchor).error());
    auto p = udf_partition_start(source, *anchor);
    if (!p) return err(std::move(p).error());
    out.partition_start = *p;
    if (auto r = udf_volume_sites(source, source.size() / kSectorSize, out); !r) return err(std::move(r).error());
    if (auto r = udf_file_sites(source, *anchor, out); !r) return err(std::move(r).error());
    return out;
}

FsResult<std::uint32_t> new_value(const PointerSite& site, const LsnMap& map, std::uint32_t partition_start) {
    std::uint64_t v = site.value;
    switch (site.kind) {
        case SiteValueKind::AbsoluteLsn: {
            auto lsn = map.remap_lsn(site.value);
            if (!lsn) return err(std::move(lsn).error());
            v = *lsn;
            break;
        }
        case SiteValueKind::PartitionBlock: {
            // A u32 block plus a u32 start always fits 64 bits.
            auto lsn = map.remap_lsn(std::uint64_t{site.value} + partition_start);
            if (!lsn) return err(std::move(lsn).error());
            // A remapped LSN before the start would make the relative value underflow.
            if (*lsn < partition_start) return layout_error("3c: remapped block precedes the partition start");
            v = *lsn - partition_start;
            break;
        }
        case SiteValueKind::ByteLength: break;
        case SiteValueKind::BlockCount:
            // A block count grows by the map's total growth, e.g. 500 blocks plus growth 12 gives
            // 512.
            if (map.growth > UINT64_MAX - v) return layout_error("3c: length-blocks + growth overflow");
            v += map.growth;
            break;
    }
    if (v > UINT32_MAX) return layout_error("3c: remapped value " + str(v) + " does not fit u32 (site " + site.label + ")");
    return static_cast<std::uint32_t>(v);
}

FsResult<Window> head_region(const Disc& source) {
    if (source.regions.empty()) return layout_error("3c: disc has no master regions");
    const auto* head = source.regions.front().as<regions::Untyped>();
    // Only an opaque PreMaster region starting at byte 0 is accepted; its source range becomes the
    // head window.
    if (!head || head->kind != RangeKind::PreMaster) return layout_error("3c: master[0] is not an opaque PreMaster region");
    if (head->source.offset != 0) return layout_error("3c: head PreMaster region starts at byte " + str(head->source.offset) + " not 0");
    return Window{0, head->source.length};
}

FsResult<Window> tail_region(const Disc& source) {
    if (!source.tail) return layout_error("3c: disc has no tail region - nothing to transform");
    const auto* tail = source.tail->as<regions::Untyped>();
    // The tail window is the opaque Tail region's source range.
    if (!tail || tail->kind != RangeKind::Tail) return layout_error("3c: tail region is not an opaque Tail");
    return Window{tail->source.offset, tail->source.length};
}

FsResult<FsTail> bounded_fs_tail(const BridgeSites& sites, Window tail, std::uint64_t file_length) {
    if (tail.length > UINT64_MAX - tail.offset) return layout_error("3c: tail start + length overflows u64");
    const std::uint64_t tail_end = tail.offset + tail.length;
    std::uint64_t fs_end = tail.offset;
    bool overflow = false;
    // Only ranges starting inside the tail extend fs_end. An overflow is recorded and reported
    // once the loop ends.
    auto consider = [&](std::uint64_t at, std::uint64_t len) {
        if (!starts_in(at, tail)) return;
        if (len > UINT64_MAX - at) overflow = true;
        else fs_end = std::max(fs_end, at + len);
    };
    for (const PointerSite& s : sites.sites) {
        consider(s.offset, 4);
        if (s.encoding == SiteEncoding::Both32) consider(s.offset2, 4);
    }
    for (const ChecksumSite& c : sites.checksums) {
        consider(c.tag, 16);
        consider(c.body, c.crc_length);
    }
    if (overflow) return layout_error("3c: tail site end overflows u64");
    if (fs_end > UINT64_MAX - (kSectorSize - 1)) return layout_error("3c: tail FS-end round-up overflows u64");
    // fs_end is rounded up to a sector boundary and capped at the tail's end; F is the end of the
    // patched part. For example, a last site ending 10 bytes past a boundary puts F at the next
    // boundary.
    const std::uint64_t f = std::min(tail_end, (fs_end + kSectorSize - 1) / kSectorSize * kSectorSize);
    if (f < tail.offset) return layout_error("3c: bounded FS-tail length underflow");
    if (f > file_length) return layout_error("3c: padding length underflow (fs_end past file length)");
    // The padding is the source bytes from F to the end of the file, which are copied unchanged.
    return FsTail{Window{tail.offset, f - tail.offset}, file_length - f};
}

FsResult<void> coverage_guard(const BridgeSites& sites, Window head, Window fs_tail) {
    auto covered = [&](std::uint64_t at, std::uint64_t len) { return inside(at, len, head) || inside(at, len, fs_tail); };
    for (const PointerSite& s : sites.sites) {
        // A single-copy site repeats its offset, so it is simply checked twice.
        for (std::uint64_t at : {s.offset, s.encoding == SiteEncoding::Both32 ? s.offset2 : s.offset}) {
            // Each 4-byte field must fit wholly inside the head or wholly inside the FS tail; one
            // that straddles both fails.
            if (!covered(at, 4))
                return layout_error("3c: pointer site " + s.label + " at byte " + str(at) +
                                    " falls outside the head and tail FS regions (unexpected mid-disc FS reference)");
        }
    }
    for (const ChecksumSite& c : sites.checksums)
        if (!covered(c.tag, 16) || !covered(c.body, c.crc_length))
            return layout_error("3c: checksum site (tag at byte " + str(c.tag) +
                                ") falls outside the head and tail FS regions");
    return {};
}

FsResult<Bytes> transform_window(ByteSource& source, Window window, const CollectedSites& sites, const LsnMap& map) {
    if (window.length > UINT64_MAX - window.offset) return layout_error("3c: region base + length overflows u64");
    auto bytes = source.read_at(window.offset, window.length);
    if (!bytes) return err(std::move(bytes).error());
    const bool partition_relative = std::any_of(sites.sites.begin(), sites.sites.end(), [](const PointerSite& s) {
        return s.kind == SiteValueKind::PartitionBlock;
    });
    // Partition-relative values are rebased on the source's partition start. This is only sound if
    // that start maps to itself, so when any PartitionBlock site exists and the start moved, the
    // transform refuses.
    if (partition_relative) {
        auto moved = map.remap_lsn(sites.partition_start);
        if (!moved) return err(std::move(moved).error());
        if (*moved != sites.partition_start)
            return layout_error("3c: UDF partition start moved under relayout (" + str(sites.partition_start) + " -> " +
                                str(*moved) + "); partition-relative remap would use a stale base - refusing");
    }
    // Pointer sites are written before checksums, so each recomputed CRC covers the remapped
    // values.
    if (auto r = apply_pointer_sites(*bytes, window, sites, map); !r) return err(std::move(r).error());
    if (auto r = recompute_checksums(*bytes, window, sites); !r) return err(std::move(r).error());
    return bytes;
}

FsResult<TransformedBridge> transform_bridge_windows(ByteSource& source, const CollectedSites& sites, const LsnMap& map,
                                                     Window head, Window tail) {
    // The bounds and coverage checks run before any window is read, so a stray site fails before
    // the window copies are made.
    auto fs_tail = bounded_fs_tail(sites, tail, source.size());
    if (!fs_tail) return err(std::move(fs_tail).error());
    if (auto r = coverage_guard(sites, head, fs_tail->window); !r) return err(std::move(r).error());
    auto head_bytes = transform_window(source, head, sites, map);
    if (!head_bytes) return err(std::move(head_bytes).error());
    auto tail_bytes = transform_window(source, fs_tail->window, sites, map);
    if (!tail_bytes) return err(std::move(tail_bytes).error());
    return TransformedBridge{std::move(head_bytes).value(), std::move(tail_bytes).value(),
                             fs_tail->window.offset + fs_tail->window.length, fs_tail->padding};
}

FsResult<TransformedBridge> transform_bridge(ByteSource& source, const LsnMap& map, const Disc& source_disc) {
    auto sites = collect_bridge_sites(source);
    if (!sites) return err(std::move(sites).error());
    auto head = head_region(source_disc);
    if (!head) return err(std::move(head).error());
    auto tail = tail_region(source_disc);
    if (!tail) return err(std::move(tail).error());
    return transform_bridge_windows(source, *sites, map, *head, *tail);
}

FsResult<void> install_transformed_bridge(Disc& relaid, TransformedBridge bridge) {
    if (relaid.regions.empty()) return layout_error("relaid disc has no master regions");
    // The patched head replaces the first disc-level region as owned bytes, still of kind
    // PreMaster.
    relaid.regions.front() = Region{regions::OwnedBytes{std::move(bridge.head), RangeKind::PreMaster}};
    // The new tail streams the patched FS bytes, then copies padding bytes of the source starting
    // at F.
    relaid.tail = Region{regions::StreamedTail{std::move(bridge.fs_tail), SourceRange{bridge.fs_tail_end, bridge.padding}}};
    return {};
}

FsResult<Disc> transform_bridge_into(const platform::Path& source_image, Disc relaid) {
    const std::string reimport = "re-import of source for FS remap failed: ";
    auto opened = open_image(source_image.string());
    if (!opened) return layout_error(reimport + opened.error().display());
    const Disc& source_disc = opened->disc;
    if (source_disc.is_not_recognised()) return layout_error(reimport + std::string(source_disc.not_recognised_reason()));
    // relaid is passed by value to with_source_sizes, so the copy is resized and relaid stays as
    // laid out. The map runs from source positions to relaid positions.
    auto map = build_lsn_map(image_order(with_source_sizes(relaid, source_disc)), image_order(relaid));
    if (!map) return err(std::move(map).error());

    // The sites are read from the re-imported image, and the windows come from its own disc.
    auto bridge = transform_bridge(opened->source, *map, source_disc);
    if (!bridge) return err(std::move(bridge).error());
    if (auto r = install_transformed_bridge(relaid, std::move(bridge).value()); !r) return err(std::move(r).error());
    return relaid;
}

}  // namespace sacd::fs
