/*
 * Copies the primary disc records onto their mirrors in the in-memory model: the Master TOC, the
 * Master Text (one channel or the whole block), the manufacturer sectors, and each area's TOC-2
 * Area TOC, Track Text and ISRC/genre list. Each function finds the records it needs and reports a
 * missing one before it assigns anything, so a failure returns an error with the model unchanged.
 * The typed records are copied by whole-object assignment. Manufacturer bytes are instead read
 * from the source image file.
 */
#include "sacd/edit/mirrors.h"

#include <string>
#include <vector>

#include "platform/file.h"
#include "sacd/edit/model_access.h"

namespace sacd::edit {

namespace {

using Status = platform::Result<void, EditError>;

// Copy numbers count from 0 (the primary), but the label shows them from 1, so copy 1 of slot 3
// reads "#2" with the LSN that master_text_lsn gives for that copy and slot.
std::string copy_label(std::uint8_t copy, std::uint8_t slot) {
    return "MasterText copy #" + std::to_string(copy + 1) + " (LSN " + std::to_string(master_text_lsn(copy, slot)) + ")";
}

EditError out_of_range_channel(std::uint8_t channel) {
    return sacd_error("Region::MasterText carries out-of-range channel = " + std::to_string(channel) +
                      " (max 7 per spec §3.1.1)");
}

}  // namespace

// All three copies are looked up before either assignment, so a missing copy 3 leaves copy 2
// untouched too.
Status sync_master_toc_mirrors_from_primary(Disc& disc) {
    MasterToc* primary = master_toc_mut(disc, 0);
    if (!primary) return platform::err(missing_region("MasterToc primary (LSN 510)"));
    MasterToc* copy2 = master_toc_mut(disc, 1);
    if (!copy2) return platform::err(missing_region("MasterToc copy #2 (LSN 520)"));
    MasterToc* copy3 = master_toc_mut(disc, 2);
    if (!copy3) return platform::err(missing_region("MasterToc copy #3 (LSN 530)"));
    *copy2 = *primary;
    *copy3 = *primary;
    return {};
}

// The channel bound is checked before any lookup, so channel 8 or above is refused rather than
// addressing a slot past the Master Text block.
Status sync_master_text_channel_from_primary(Disc& disc, std::uint8_t channel) {
    if (channel >= kMasterTextSlots)
        return platform::err(sacd_error("sync_master_text_channel_from_primary: channel = " + std::to_string(channel) +
                                        " exceeds spec §3.1.1 maximum of 8 (channels 0..=7)"));
    MasterText* primary = disc.master_text_copy_mut(channel, 0);
    if (!primary)
        return platform::err(missing_region("MasterText primary for channel " + std::to_string(channel) + " (LSN " +
                                            std::to_string(master_text_lsn(0, channel)) + ")"));
    MasterText* copy2 = disc.master_text_copy_mut(channel, 1);
    if (!copy2) return platform::err(missing_region(copy_label(1, channel)));
    MasterText* copy3 = disc.master_text_copy_mut(channel, 2);
    if (!copy3) return platform::err(missing_region(copy_label(2, channel)));
    *copy2 = *primary;
    *copy3 = *primary;
    return {};
}

Status sync_full_master_text_block_from_primary(Disc& disc) {
    // Any typed Master Text whose slot is 8 or more rejects the whole sync before a single slot is
    // examined.
    for (const Region& r : disc.regions)
        if (auto* t = r.as<regions::MasterTextRecord>(); t && t->slot >= kMasterTextSlots)
            return platform::err(out_of_range_channel(t->slot));
    // A slot beyond the declared channels may be damaged in one copy on an otherwise sound disc;
    // it holds no text, so it is copied where it can be and never blocks an edit.
    const std::uint8_t declared = disc.master_text_channel_count();
    // Every slot is checked first, so that a failure leaves the model as it was.
    for (std::uint8_t slot = 0; slot < kMasterTextSlots && slot < declared; ++slot) {
        if (!disc.master_text_copy_mut(slot, 0)) return platform::err(missing_region("MasterText primary for locale"));
        for (std::uint8_t copy = 1; copy < kMasterCopies; ++copy)
            if (!disc.master_text_copy_mut(slot, copy)) return platform::err(missing_region(copy_label(copy, slot)));
    }
    // The second pass copies every slot with a typed primary, including slots past the declared
    // count, where an absent mirror is skipped. For example, with 2 declared channels, slots 0 and
    // 1 must have all three copies, while slot 5 with only copy 1 present just gets copy 1
    // overwritten.
    for (std::uint8_t slot = 0; slot < kMasterTextSlots; ++slot) {
        const MasterText* primary = disc.master_text_copy_mut(slot, 0);
        if (!primary) continue;
        for (std::uint8_t copy = 1; copy < kMasterCopies; ++copy)
            if (MasterText* mirror = disc.master_text_copy_mut(slot, copy)) *mirror = *primary;
    }
    return {};
}

Status sync_sacd_man_mirrors_from_primary(Disc& disc) {
    // The first untyped manufacturer region in list order is treated as the primary and the rest
    // as its mirrors.
    std::vector<std::size_t> manufacturer;
    for (std::size_t i = 0; i < disc.regions.size(); ++i)
        if (disc.regions[i].is_untyped(RangeKind::Manufacturer)) manufacturer.push_back(i);
    if (manufacturer.empty()) return {};
    // The primary is untyped, so its bytes are not held in the model. They are read from the
    // source image at its recorded offset and length.
    const SourceRange from = disc.regions[manufacturer[0]].as<regions::Untyped>()->source;

    auto fail = [](const std::string& why) {
        return platform::err(
            sacd_error("could not read the source Manuf_Info sector to restore the backup copies: " + why));
    };
    auto file = platform::File::open_read(disc.source_path);
    if (!file) return fail(file.error().text);
    Bytes bytes(from.length);
    std::uint64_t done = 0;
    // read_at may return fewer bytes than asked, so reading resumes where the last read stopped. A
    // zero-byte read means the image ends inside the range. Every failure here returns before the
    // model is touched.
    while (done < bytes.size()) {
        auto n = file->read_at(from.offset + done, bytes.data() + done, bytes.size() - done);
        if (!n) return fail(n.error().text);
        if (*n == 0) return fail("the image ends at byte " + std::to_string(from.offset + done));
        done += *n;
    }
    // Each untyped mirror becomes an owned copy of the bytes just read. Then every owned
    // manufacturer region, including one made by an earlier sync, is refreshed with the same
    // bytes.
    for (std::size_t k = 1; k < manufacturer.size(); ++k)
        disc.regions[manufacturer[k]] = Region{regions::OwnedBytes{bytes, RangeKind::Manufacturer}};
    // Mirrors already held as owned bytes by an earlier copy get the primary's bytes again.
    for (Region& r : disc.regions)
        if (auto* owned = r.as<regions::OwnedBytes>(); owned && owned->kind == RangeKind::Manufacturer) owned->bytes = bytes;
    return {};
}

namespace {

// Reports the requested index together with the area count, both narrowed to 32 bits.
EditError bad_area(const Disc& disc, std::size_t area) {
    return EditError(edit_errors::AreaOutOfRange{static_cast<std::uint32_t>(area),
                                                 static_cast<std::uint32_t>(disc.areas.size())});
}

// Copies the TOC-1 record of a kind onto the TOC-2 record of that kind. Without a TOC-1 record
// there is nothing to copy, unless the record is one every area must have.
template <class Wrapper>
Status sync_area_record(Disc& disc, std::size_t area, const char* source_label, const char* mirror_label,
                        bool source_required) {
    // The index is checked before areas[area] is read.
    if (area >= disc.areas.size()) return platform::err(bad_area(disc, area));
    DiscArea& a = disc.areas[area];
    auto* primary = record_in<Wrapper>(a.toc1);
    if (!primary) {
        // Without a TOC-1 record, only a required kind is an error; an optional one means there is
        // nothing to copy.
        if (source_required) return platform::err(missing_region(source_label));
        return {};
    }
    auto* mirror = record_in<Wrapper>(a.toc2);
    // A mirror is never created: a TOC-1 record without its TOC-2 counterpart is an error.
    if (!mirror) return platform::err(missing_region(mirror_label));
    *mirror = *primary;
    return {};
}

}  // namespace

Status sync_toc_2_area_toc_from_primary(Disc& disc, std::size_t area) {
    // The Area TOC is required, so an area lacking a TOC-1 Area TOC fails here.
    return sync_area_record<regions::AreaTocRecord>(disc, area, "AreaToc (TOC-1)", "AreaToc (TOC-2 mirror)", true);
}

Status sync_toc_2_track_text_from_primary(Disc& disc, std::size_t area) {
    if (area >= disc.areas.size()) return platform::err(bad_area(disc, area));
    DiscArea& a = disc.areas[area];
    // A Track Text's size is its block length: copying a block of another length would move
    // everything behind the TOC-2 copy without a word. The growth steps grow both copies alike.
    const TrackText* primary = record_in<regions::TrackTextRecord>(a.toc1);
    const TrackText* mirror = record_in<regions::TrackTextRecord>(a.toc2);
    // This check applies only when both copies exist; otherwise the shared helper decides. For
    // example, a 4096-byte primary and a 2048-byte mirror return an error and leave the mirror as
    // it was.
    if (primary && mirror && primary->block_len != mirror->block_len)
        return platform::err(sacd_error("TrackText (TOC-2 mirror) of area " + std::to_string(area) + " is " +
                                        std::to_string(mirror->block_len) + " bytes but its TOC-1 primary is " +
                                        std::to_string(primary->block_len) +
                                        " bytes - copying it would move the structures behind it"));
    return sync_area_record<regions::TrackTextRecord>(disc, area, "TrackText (TOC-1)", "TrackText (TOC-2 mirror)",
                                                      false);
}

Status sync_toc_2_igl_from_primary(Disc& disc, std::size_t area) {
    // The ISRC and genre list is optional: an area without a TOC-1 list succeeds without change.
    return sync_area_record<regions::IglRecord>(disc, area, "IsrcGenreList (TOC-1)", "IsrcGenreList (TOC-2 mirror)",
                                                false);
}

}  // namespace sacd::edit
