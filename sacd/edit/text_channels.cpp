// The text-channel kinds and the repairs (AddLocale, RemoveLocale, EnsureTrackText,
// NormalizeToStandard, RepairAliasedPositions, RepairStandard).
#include "sacd/edit/text_channels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sacd/edit/mirrors.h"
#include "sacd/edit/model_access.h"
#include "sacd/edit/reflow.h"

namespace sacd::edit {

namespace {

using Status = platform::Result<void, EditError>;
using platform::err;
using std::to_string;

using ChannelBlock = std::array<std::uint8_t, MasterToc::kTextChannelsSize>;
// Master TOC and Area TOC blocks share the one ChannelBlock type, so the same helpers can edit
// either; the build stops here if the two sizes ever differ.
static_assert(MasterToc::kTextChannelsSize == AreaToc::kTextChannelsSize);

// Upper bound on entries per block: append_channel refuses to add at this count, and channel_entry
// treats any index at or past it as outside the block.
constexpr std::size_t kMaxChannels = MasterToc::kMaxTextChannels;
// An empty Track Text is read from a block that holds only the signature: its entries would
// start at 4096, so it takes three sectors.
constexpr std::size_t kNewTrackTextBytes = 3 * kSectorSize;

// Each entry is 4 bytes (two language bytes, the character-set code, a reserved byte) and they
// follow the block's first 8 bytes, whose byte 0 is the count. Channel 0 starts at 8 and channel 2
// at 16. entry_offset(n) is also the end of the first n entries, which apply_remove_locale uses as
// a copy bound.
std::size_t entry_offset(std::size_t channel) { return 8 + 4 * channel; }

// Appends a channel entry (language and character-set code; the entry's reserved byte is left
// as it is) to a text-channel block and counts it.
Status append_channel(ChannelBlock& block, const std::array<std::uint8_t, 2>& language, std::uint8_t code) {
    // Byte 0 holds the entry count, so the new entry goes at index n, directly after the existing
    // ones.
    const std::uint8_t n = block[0];
    // A full block is refused before any byte is written, so on failure the block is unchanged.
    if (n >= kMaxChannels) return err(EditError(edit_errors::LocaleLimitReached{n}));
    std::uint8_t* entry = block.data() + entry_offset(n);
    entry[0] = language[0];
    entry[1] = language[1];
    entry[2] = code;
    // The count is raised only after the entry's bytes are in place.
    block[0] = static_cast<std::uint8_t>(n + 1);
    return {};
}

// Entry `channel` of a block, its bytes; a channel beyond the block reads as two spaces in the
// Iso646 set.
TextChannel channel_entry(const ChannelBlock& block, std::size_t channel) {
    // Only indexes at or past kMaxChannels take this path; an index below that but past the stored
    // count still reads whatever bytes the block holds there.
    if (channel >= kMaxChannels) return TextChannel{{0x20, 0x20}, 1, 0};
    const std::uint8_t* entry = block.data() + entry_offset(channel);
    return TextChannel{{entry[0], entry[1]}, entry[2], entry[3]};
}

// The reserved byte is not compared, so entries that differ only there count as the same channel.
// The duplicate checks in apply_add_locale and apply_ensure_track_text rely on this.
bool same_channel(const TextChannel& a, const TextChannel& b) {
    return a.language == b.language && a.charset_code == b.charset_code;
}

// Every area must have a typed TOC-1 Area TOC.
Status require_area_tocs(Disc& disc) {
    // Stops at the first area whose TOC-1 Area TOC is not typed. Callers run this before the loops
    // that dereference area_toc() and area_toc_mut() without a check.
    for (DiscArea& area : disc.areas)
        if (!area_toc_mut(area)) return err(missing_region("AreaToc (TOC-1)"));
    return {};
}

// Copies every area's TOC-1 Area TOC, and its Track Text when it has one, onto TOC-2.
Status sync_area_mirrors(Disc& disc) {
    // TOC-1 is the source: each area's TOC-2 Area TOC is overwritten from it, then its TOC-2 Track
    // Text, but only when TOC-1 has a typed Track Text. The first area that fails stops the sweep.
    for (std::size_t i = 0; i < disc.areas.size(); ++i) {
        if (Status s = sync_toc_2_area_toc_from_primary(disc, i); !s) return s;
        if (track_text_mut(disc.areas[i]))
            if (Status s = sync_toc_2_track_text_from_primary(disc, i); !s) return s;
    }
    return {};
}

// After a Track Text block was created, the area's TOC blocks are longer and everything behind
// them moves: every stored position is computed anew.
Status lay_out_anew(Disc& disc) {
    // relocate_then_relayout returns a new model instead of changing disc in place. On failure the
    // error is wrapped as Reflow and disc keeps the model it had before this step.
    auto relaid = relocate_then_relayout(disc);
    if (!relaid) return err(EditError(edit_errors::Reflow{std::move(relaid).error()}));
    disc = std::move(relaid).value();
    return {};
}

// Appends a channel to an area's Track Text, or creates the block with that channel when the
// area has tracks but no Track Text. Sets `created` when a block was created.
Status add_track_text_channel(DiscArea& area, CharSet charset, bool& created) {
    // An existing typed Track Text just gains one channel. `created` is left as it was, so a block
    // created for an earlier area in the same loop still triggers the relayout.
    if (TrackText* text = track_text_mut(area)) return text->push_locale(charset);
    // Callers have already passed require_area_tocs, so the typed Area TOC exists here.
    const std::uint8_t tracks = area_toc_mut(area)->track_count;
    // An area without tracks gets no Track Text; it only receives the channel entry in its Area
    // TOC.
    if (tracks == 0) return {};
    if (Status made = create_track_text_from_absent(area, charset, tracks); !made) return made;
    created = true;
    return {};
}

// Where a new Track Text goes in a TOC block: the index and sector offset of the first padding
// range, or the end of the block.
struct InsertionPoint {
    // Position in the block's region list where the new Track Text region is inserted.
    std::size_t index = 0;
    // Sum of the sector lengths of all regions before `index`, which is the new block's sector
    // offset within the TOC block.
    std::uint64_t sector = 0;
};

// Walks the block from its start and sums sector counts until the first untyped AreaTocPadding
// region. For example, regions of 1, 1, 1 and 2 sectors before the padding give index 4 and sector
// 5. Without any padding, index is block.size() and sector is the whole block length.
platform::Result<InsertionPoint, EditError> track_text_insertion_point(const std::vector<Region>& block) {
    InsertionPoint point;
    for (; point.index < block.size(); ++point.index) {
        const Region& r = block[point.index];
        if (r.is_untyped(RangeKind::AreaTocPadding)) break;
        // A region that is not a whole number of sectors would make the offset meaningless, so it
        // is an error instead of being rounded.
        if (r.size() % kSectorSize != 0)
            return err(sacd_error("track_text_insertion_point: region length " + to_string(r.size()) +
                                  " is not a whole number of sectors"));
        point.sector += r.size() / kSectorSize;
    }
    return point;
}

// Lists stored at or behind `from` (sectors from the Area TOC) move back by `sectors`.
void shift_lists_behind(AreaToc& toc, std::uint16_t from, std::uint16_t sectors) {
    // Zero pointers stay zero; any other pointer at or past `from` grows by `sectors`. With from 5
    // and sectors 3, a list at 5 moves to 8 and a list at 4 stays where it is.
    for (std::uint16_t* ptr : {&toc.list_ptr_a, &toc.list_ptr_b, &toc.track_weblink_list_ptr, &toc.list_ptr_c,
                               &toc.set_of_playlists_ptr})
        if (*ptr != 0 && *ptr >= from) *ptr = static_cast<std::uint16_t>(*ptr + sectors);
}

// A Track Text without any entry is read with its heap at 4096, so a shorter block that lost
// its last entry (its channels with text were removed) could not be read back: the area's
// Track Text would turn opaque and refuse every later text edit. One entry without items, at
// the first slot, keeps it readable and shows no text.
Status keep_readable(TrackText& text) {
    // Nothing to do when the block already reaches the default heap start, or when it has no
    // entries or no tracks.
    if (text.block_len >= TrackText::kEmptyHeapStart || text.entries.empty() || text.track_count == 0) return {};
    // A single filled slot in any channel keeps the block readable as it is.
    for (const TrackTextChannel& channel : text.entries)
        for (const auto& slot : channel)
            if (slot) return {};
    // Otherwise channel 0, track 0 gets an empty TrackEntry.
    return text.replace_entry(0, 0, TrackEntry{});
}

constexpr const char* kTooManyAreas =
    " areas - exceeds the u8 iteration limit (255); spec §2.2 caps at 2 areas (Stereo + Multichannel). Refusing to "
    "run ";

// Refuses any Disc with more than 255 areas; `what` names the refused operation in the message.
Status check_area_count(const Disc& disc, const char* what) {
    if (disc.areas.size() > 255)
        return err(sacd_error("Disc has " + to_string(disc.areas.size()) + kTooManyAreas + what +
                              " on a structurally-broken Disc"));
    return {};
}

}  // namespace

// All checks run before any change: an insertion point in each block, the same sector in both,
// that sector being 5 or 37, and typed Area TOCs in both. Only after that are pointers and region
// lists changed, so a failure leaves the area as it was.
platform::Result<void, EditError> create_track_text_from_absent(DiscArea& area, CharSet charset, std::uint8_t tracks) {
    if (track_text_mut(area)) return err(sacd_error("create_track_text_from_absent: area already has a Track_Text"));
    auto at1 = track_text_insertion_point(area.toc1);
    if (!at1) return err(std::move(at1).error());
    if (at1->sector != 5 && at1->sector != 37)
        return err(sacd_error("cannot create Track_Text: area layout puts it at sector offset " + to_string(at1->sector) +
                              ", but spec §3.2.1.3.1 allows only 5 or 37"));
    auto at2 = track_text_insertion_point(area.toc2);
    if (!at2) return err(std::move(at2).error());
    // TOC-2 must mirror TOC-1, so a new block at a different offset in each would make the two
    // copies differ.
    if (at2->sector != at1->sector)
        return err(sacd_error("cannot create Track_Text: TOC-2 mirror layout (offset " + to_string(at2->sector) +
                              ") diverges from TOC-1 (offset " + to_string(at1->sector) + ")"));
    AreaToc* toc1 = area_toc_mut(area);
    if (!toc1) return err(missing_region("AreaToc (TOC-1)"));
    AreaToc* toc2 = record_in<regions::AreaTocRecord>(area.toc2);
    if (!toc2) return err(missing_region("AreaToc (TOC-2 mirror)"));

    // The new block is all zero except for the signature at its start.
    Bytes block(kNewTrackTextBytes, 0);
    std::memcpy(block.data(), TrackText::kSignature.data(), TrackText::kSignature.size());
    const CharSet sets[] = {charset};
    // The typed Track Text is built by parsing that block with one channel and `tracks` tracks. A
    // parse failure is reported as an internal error.
    auto text = TrackText::parse(block, 1, tracks, sets);
    if (!text) return err(sacd_error("new_empty: " + text.error().display()));

    // at1->sector was checked to be 5 or 37, so it fits in 16 bits.
    const auto ptr = static_cast<std::uint16_t>(at1->sector);
    // 3, because kNewTrackTextBytes is exactly three sectors.
    constexpr auto kNewSectors = static_cast<std::uint16_t>(kNewTrackTextBytes / kSectorSize);
    for (AreaToc* toc : {toc1, toc2}) {
        // Lists behind the insertion point move back by the new block; their pointers follow.
        shift_lists_behind(*toc, ptr, kNewSectors);
        // Both copies get the same pointer, because at2->sector was checked to equal at1->sector.
        toc->track_text_ptr = ptr;
    }
    // TOC-2 receives a copy of the parsed block first, because the TOC-1 insert below moves the
    // value out of `text`.
    area.toc2.insert(area.toc2.begin() + static_cast<std::ptrdiff_t>(at2->index),
                     Region::of<regions::TrackTextRecord>(*text));
    area.toc1.insert(area.toc1.begin() + static_cast<std::ptrdiff_t>(at1->index),
                     Region::of<regions::TrackTextRecord>(std::move(text).value()));
    return {};
}

platform::Result<void, EditError> apply_add_locale(Disc& disc, const edits::AddLocale& e) {
    MasterToc* toc = master_toc_mut(disc);
    if (!toc) return err(missing_region("MasterToc primary (LSN 510)"));
    // n is both the current count and the index the new channel will take.
    const std::uint8_t n = toc->text_channel_count();
    if (n >= kMaxChannels) return err(EditError(edit_errors::LocaleLimitReached{n}));
    const std::uint8_t code = e.charset.disc_code();
    // The Other character set has no known code to write, so it is refused and the error carries
    // the code it would have had.
    if (e.charset.value() == CharSet::Value::Other) return err(EditError(edit_errors::InvalidCharSet{code}));
    const TextChannel wanted{e.language, code, 0};
    // The new language and character-set pair is compared against every existing Master TOC entry.
    for (std::size_t i = 0; i < n; ++i)
        if (same_channel(channel_entry(toc->text_channels, i), wanted))
            return err(EditError(edit_errors::LocaleAlreadyExists{{e.language[0], e.language[1]}, code}));
    if (Status s = require_area_tocs(disc); !s) return s;
    for (std::size_t i = 0; i < disc.areas.size(); ++i) {
        const DiscArea& area = disc.areas[i];
        // Dereferenced directly, because require_area_tocs has just checked every area.
        const AreaToc& at = *area.area_toc();
        // An area with tracks, declared channels and a Track Text pointer, but no typed Track
        // Text, could not be extended. The whole edit is refused before anything changes.
        if (at.track_count > 0 && !area.track_text() && at.text_channel_count() > 0 && at.track_text_ptr != 0)
            return err(EditError(edit_errors::OpaqueTrackTextBlocksLocaleEdit{static_cast<std::uint32_t>(i)}));
    }

    // From here on the model is changed, and any later step can fail part way through.
    if (Status s = append_channel(toc->text_channels, e.language, code); !s) return s;
    // The Master TOC mirrors take the new entry before the Master Text slots are reset.
    if (Status s = sync_master_toc_mirrors_from_primary(disc); !s) return s;
    // Slot n is reset to an empty Master Text in each of the kMasterCopies copies.
    for (std::uint8_t copy = 0; copy < kMasterCopies; ++copy) {
        MasterText* slot = disc.master_text_copy_mut(n, copy);
        if (!slot) return err(missing_region("MasterText slot for new locale"));
        *slot = MasterText{};
    }

    // Set by any area that received a new Track Text block; one relayout at the end covers all of
    // them.
    bool created = false;
    for (DiscArea& area : disc.areas) {
        // Every Area TOC gets the same entry at the same index as the Master TOC, which keeps
        // channel indexes aligned across the disc.
        if (Status s = append_channel(area_toc_mut(area)->text_channels, e.language, code); !s) return s;
        if (Status s = add_track_text_channel(area, e.charset, created); !s) return s;
    }
    // The disc must now report exactly one more channel: 2 channels before means 3 after.
    if (const std::uint8_t got = disc.master_text_channel_count(); got != n + 1)
        return err(sacd_error("add_locale post-condition violated: expected master_text_channel_count = " +
                              to_string(n + 1) + " (= old " + to_string(n) + " + 1) but got " + to_string(got)));
    // Only channel n is synced across the Master Text copies; the other channels did not change.
    if (Status s = sync_master_text_channel_from_primary(disc, n); !s) return s;
    if (Status s = sync_area_mirrors(disc); !s) return s;
    // The layout is recomputed only when a block was created, because only then did a TOC block
    // grow.
    return created ? lay_out_anew(disc) : Status{};
}

platform::Result<void, EditError> apply_remove_locale(Disc& disc, const edits::RemoveLocale& e) {
    MasterToc* toc = master_toc_mut(disc);
    // A missing Master TOC counts as zero channels, so it is refused below as removing the last
    // locale.
    const std::uint8_t n = toc ? toc->text_channel_count() : 0;
    // Checked before the shift below, whose byte offsets are derived from n.
    if (n > kMaxChannels)
        return err(sacd_error("MasterToc.text_channels[0] = " + to_string(n) +
                              " exceeds spec §1.7.2.8.1 (sacd_spec_p2_audio.txt:6276) maximum of 8 - disc state is "
                              "malformed; refusing to operate on a possibly-corrupt count"));
    // At least one channel must remain, so a disc with a single channel is refused.
    if (n < 2) return err(EditError(edit_errors::CannotRemoveLastLocale{}));
    if (e.locale >= n) return err(EditError(edit_errors::LocaleOutOfRange{e.locale, n}));
    if (Status s = require_area_tocs(disc); !s) return s;
    // Unlike apply_add_locale, any area with tracks and no typed Track Text blocks removal,
    // whatever its channel count or pointer.
    for (std::size_t i = 0; i < disc.areas.size(); ++i)
        if (disc.areas[i].area_toc()->track_count > 0 && !disc.areas[i].track_text())
            return err(EditError(edit_errors::OpaqueTrackTextBlocksLocaleEdit{static_cast<std::uint32_t>(i)}));

    // The later entries move down by one; the freed last entry is zeroed.
    ChannelBlock& block = toc->text_channels;
    // With n = 4 and locale 1, entries 2 and 3 (offsets 16 to 24) move to offsets 12 to 20, the
    // entry at offset 20 is zeroed, and the count becomes 3.
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(entry_offset(e.locale + 1u)),
              block.begin() + static_cast<std::ptrdiff_t>(entry_offset(n)),
              block.begin() + static_cast<std::ptrdiff_t>(entry_offset(e.locale)));
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(entry_offset(n - 1u)), 4, 0);
    block[0] = static_cast<std::uint8_t>(n - 1);
    if (Status s = sync_master_toc_mirrors_from_primary(disc); !s) return s;

    // In each copy the Master Texts of the later channels move down one slot; the old last slot
    // is left empty.
    for (std::uint8_t copy = 0; copy < kMasterCopies; ++copy) {
        // Each slot takes the next slot's text and that source is emptied. With n = 3 and locale
        // 0, slot 0 takes slot 1, slot 1 takes slot 2, and slot 2 ends empty.
        for (std::uint8_t slot = e.locale; slot + 1 < n; ++slot) {
            MasterText* dest = disc.master_text_copy_mut(slot, copy);
            if (!dest) return err(missing_region("MasterText slot for locale shift (dest)"));
            MasterText* source = disc.master_text_copy_mut(static_cast<std::uint8_t>(slot + 1), copy);
            if (!source) return err(missing_region("MasterText slot for locale shift (source)"));
            *dest = std::move(*source);
            *source = MasterText{};
        }
        // When the removed channel is the last one, the loop above does nothing, so its slot is
        // emptied here.
        if (e.locale + 1 == n) {
            MasterText* last = disc.master_text_copy_mut(e.locale, copy);
            if (!last) return err(missing_region("MasterText slot for locale shift (freed last)"));
            *last = MasterText{};
        }
    }

    for (DiscArea& area : disc.areas) {
        // Each Area TOC drops the same index as the Master TOC, so indexes stay aligned.
        if (Status s = area_toc_mut(area)->text_channels_remove(e.locale); !s) return s;
        if (TrackText* text = track_text_mut(area)) {
            if (Status s = text->remove_locale(e.locale); !s) return s;
            // Runs after each removal, so a Track Text whose remaining channels hold no text can
            // still be parsed.
            if (Status s = keep_readable(*text); !s) return s;
        }
    }
    if (const std::uint8_t got = disc.master_text_channel_count(); got != n - 1)
        return err(sacd_error("remove_locale post-condition violated: expected master_text_channel_count = " +
                              to_string(n - 1) + " (= old " + to_string(n) + " - 1) but got " + to_string(got)));
    // The shift already ran in every copy; this re-syncs from the primary the channel now at index
    // e.locale.
    if (Status s = sync_master_text_channel_from_primary(disc, e.locale); !s) return s;
    return sync_area_mirrors(disc);
}

platform::Result<void, EditError> apply_ensure_track_text(Disc& disc) {
    MasterToc* toc = master_toc_mut(disc);
    if (!toc) return err(missing_region("MasterToc primary (LSN 510)"));
    // With no master channels, only the mirror sweep at the end runs.
    const std::uint8_t m = toc->text_channel_count();
    bool created = false;
    if (m > 0) {
        std::vector<TextChannel> master;
        // The master entries are copied out as values before the area loop below changes the
        // model.
        for (std::size_t j = 0; j < m; ++j) master.push_back(channel_entry(toc->text_channels, j));
        if (Status s = require_area_tocs(disc); !s) return s;
        for (std::size_t i = 0; i < disc.areas.size(); ++i) {
            const DiscArea& area = disc.areas[i];
            const std::uint8_t n = area.area_toc()->text_channel_count();
            // An opaque Track Text is refused only when the area would need new channels, that is,
            // when it has some channels but fewer than m.
            if (area.area_toc()->track_count > 0 && !area.track_text() && n > 0 && n < m)
                return err(EditError(edit_errors::OpaqueTrackTextBlocksLocaleEdit{static_cast<std::uint32_t>(i)}));
        }
        for (DiscArea& area : disc.areas) {
            // Areas without tracks keep their channels as they are.
            if (area_toc_mut(area)->track_count == 0) continue;
            // Channels are added in master order, starting from the area's current count, so area
            // index j ends up matching master index j.
            for (std::size_t j = area_toc_mut(area)->text_channel_count(); j < m; ++j) {
                // Looked up afresh each time: creating a Track Text inserts into the area's lists.
                AreaToc& at = *area_toc_mut(area);
                const TextChannel& wanted = master[j];
                // The count is clamped so the duplicate scan never reads past kMaxChannels
                // entries.
                const std::size_t current = std::min<std::size_t>(at.text_channel_count(), kMaxChannels);
                for (std::size_t i = 0; i < current; ++i)
                    if (same_channel(channel_entry(at.text_channels, i), wanted))
                        return err(sacd_error(
                            "ensure_area_text_channels: refusing to create a duplicate area text channel (language [" +
                            to_string(wanted.language[0]) + ", " + to_string(wanted.language[1]) +
                            "], char_set code " + to_string(wanted.charset_code) +
                            ") - the area's existing channels are not aligned with the master"));
                if (Status s = append_channel(at.text_channels, wanted.language, wanted.charset_code); !s) return s;
                // The character set is rebuilt from the stored code, so the Track Text channel
                // matches the entry just written.
                if (Status s = add_track_text_channel(area, CharSet::from_disc_code(wanted.charset_code), created); !s)
                    return s;
            }
        }
        // Only areas with tracks must reach m channels; track-less areas were skipped above.
        for (const DiscArea& area : disc.areas) {
            const AreaToc& at = *area.area_toc();
            if (at.track_count > 0 && at.text_channel_count() < m)
                return err(sacd_error("ensure_area_text_channels post-condition violated: area has " +
                                      to_string(at.text_channel_count()) + " text channel(s), expected >= " +
                                      to_string(m)));
        }
    }
    // Runs even when m is 0, so the TOC-2 copies are always brought in line with TOC-1.
    if (Status s = sync_area_mirrors(disc); !s) return s;
    return created ? lay_out_anew(disc) : Status{};
}

platform::Result<void, EditError> apply_normalize_to_standard(Disc& disc) {
    // A disc that needs no normalization is returned untouched.
    if (!needs_text_normalization(disc.areas)) return {};
    // Refused whenever any text exists, so normalizing never discards text.
    if (!disc.all_text_empty())
        return err(sacd_error("this disc is non-standard (it declares text channels with no track-title table) and "
                              "also carries text - it cannot be brought to standard automatically"));
    MasterToc* toc = master_toc_mut(disc);
    if (!toc) return err(missing_region("MasterToc primary (LSN 510)"));
    // Zeroing the whole block sets the count in byte 0 to zero and clears every entry.
    toc->text_channels.fill(0);
    if (Status s = sync_master_toc_mirrors_from_primary(disc); !s) return s;
    // Track Text channels are removed from the last one down, so each index passed to
    // remove_locale is still in range.
    for (std::size_t i = 0; i < disc.areas.size(); ++i) {
        AreaToc* at = area_toc_mut(disc.areas[i]);
        if (!at) continue;  // an untyped block keeps what it holds
        at->text_channels.fill(0);
        // A Track Text keeps one channel per declared channel: it drops its (empty) channels
        // with them, or it would be read back against the wrong number of channels.
        if (TrackText* text = track_text_mut(disc.areas[i]))
            while (text->n_text_channels > 0)
                if (Status s = text->remove_locale(static_cast<std::uint8_t>(text->n_text_channels - 1)); !s) return s;
    }
    if (Status s = sync_area_mirrors(disc); !s) return s;
    // Every typed Master Text region, in every copy, is reset directly, so no Master Text sync is
    // needed afterwards.
    for (Region& r : disc.regions)
        if (auto* text = r.as<regions::MasterTextRecord>()) text->record = MasterText{};
    return {};
}

platform::Result<void, EditError> apply_repair_aliased_positions(Disc& disc, const edits::RepairAliasedPositions& e,
                                                                 ApplyNotes& notes) {
    // Collects every repaired slot from all scopes; it drives both the syncing and the summary
    // below.
    RepairReport report;
    // Character sets are derived for each master channel in order. The first channel whose set
    // cannot be derived stops the repair before repair_master_text_all runs.
    auto repair_master = [&]() -> Status {
        std::vector<CharSet> charsets;
        for (std::uint8_t c = 0; c < disc.master_text_channel_count(); ++c) {
            auto charset = derive_master_charset(disc, c);
            if (!charset) return err(std::move(charset).error());
            charsets.push_back(*charset);
        }
        return disc.repair_master_text_all(charsets, report);
    };
    // e.area is used only by the TrackTextArea scope.
    switch (e.scope) {
        case RepairScope::MasterTextOnly:
            if (Status s = repair_master(); !s) return s;
            break;
        case RepairScope::TrackTextArea:
            if (Status s = disc.repair_track_text_area(e.area, report); !s) return s;
            break;
        case RepairScope::All:
            // The area count is checked before any repair runs.
            if (Status s = check_area_count(disc, "RepairScope::All"); !s) return s;
            if (Status s = repair_master(); !s) return s;
            for (std::size_t i = 0; i < disc.areas.size(); ++i)
                if (Status s = disc.repair_track_text_area(i, report); !s) return s;
            break;
    }
    // A channel can be reported more than once; each one is synced only once.
    std::vector<std::uint8_t> synced;
    for (const auto& repaired : report.master_text) {
        if (std::find(synced.begin(), synced.end(), repaired.channel) != synced.end()) continue;
        synced.push_back(repaired.channel);
        if (Status s = sync_master_text_channel_from_primary(disc, repaired.channel); !s) return s;
    }
    // Checked again here, because the single-scope cases skip the earlier check.
    if (Status s = check_area_count(disc, "repair-time TOC-2 sweep"); !s) return s;
    if (Status s = sync_area_mirrors(disc); !s) return s;
    // One summary per run: slots de-aliased, Master Text and Track Text repair counts, and the
    // number of areas.
    notes.repairs.push_back(RepairSummary{report.total_slots_de_aliased(), report.master_text.size(),
                                          report.track_text.size(), disc.areas.size()});
    return {};
}

platform::Result<void, EditError> apply_repair_standard(Disc& disc) {
    // Rewrites every mirror from its primary and does no checks of its own. The first sync that
    // fails stops the rest.
    if (Status s = sync_master_toc_mirrors_from_primary(disc); !s) return s;
    if (Status s = sync_full_master_text_block_from_primary(disc); !s) return s;
    if (Status s = sync_sacd_man_mirrors_from_primary(disc); !s) return s;
    for (std::size_t i = 0; i < disc.areas.size(); ++i) {
        if (Status s = sync_toc_2_area_toc_from_primary(disc, i); !s) return s;
        // Called for every area, with or without Track Text, unlike in sync_area_mirrors.
        if (Status s = sync_toc_2_track_text_from_primary(disc, i); !s) return s;
        if (Status s = sync_toc_2_igl_from_primary(disc, i); !s) return s;
    }
    return {};
}

}  // namespace sacd::edit
