/*
 * Applies one metadata edit to the disc model. apply_in_place refuses a disc that is not
 * recognised and, for every edit but NormalizeToStandard, a disc with a non-standard area, then
 * runs dispatch on a copy of the model. dispatch sends each edit kind to its handler. The field
 * handlers check the area, locale and track indexes, take the character set from the text-channel
 * block the TOC declares, change the primary record and then copy it onto its mirrors. Only when
 * all of this succeeds does the copy replace the caller's model, so a failing mirror copy also
 * leaves the disc as it was.
 */
#include "sacd/edit/apply.h"

#include <algorithm>
#include <string>

#include "platform/overloaded.h"
#include "sacd/edit/mirrors.h"
#include "sacd/edit/model_access.h"
#include "sacd/edit/text_channels.h"

namespace sacd::edit {

namespace {

using Status = platform::Result<void, EditError>;
using platform::err;
using std::to_string;

// The character set of entry `locale` of a 40-byte text-channel block: the entry must be
// declared (below N) and lie in the block, and its code must name one of the seven sets.
platform::Result<CharSet, EditError> declared_charset(std::span<const std::uint8_t> block, std::uint8_t locale,
                                                      const std::string& where) {
    // An empty block counts as zero declared channels, so every locale is refused rather than
    // reading block[0].
    const std::uint8_t n = block.empty() ? 0 : block[0];
    // Each channel entry takes 4 bytes from byte 8: locale 2 starts at byte 16 and its code is at
    // byte 18. In a 40-byte block locale 7 still fits (8+28+4 = 40), but locale 8 would need 44
    // bytes.
    const std::size_t entry = 8 + 4 * std::size_t{locale};
    if (locale >= n || entry + 4 > block.size())
        return err(EditError(edit_errors::LocaleOutOfRange{locale, n}));
    const std::uint8_t code = block[entry + 2];
    // Code 0 and codes 8..255 are refused, and the message names where the code was found.
    if (code < 1 || code > 7)
        return err(sacd_error("unknown or spec-reserved Character_Set_Code " + to_string(code) + " on " + where));
    return CharSet::from_disc_code(code);
}

// Changes the primary Master TOC, then copies it onto its mirrors.
template <class Change>
Status change_master_toc(Disc& disc, Change&& change) {
    MasterToc* toc = master_toc_mut(disc);
    if (!toc) return err(missing_region("MasterToc primary (LSN 510)"));
    // A failed change returns before the mirror copy, so the mirrors are never synced from a
    // half-changed primary.
    if (Status changed = change(*toc); !changed) return changed;
    return sync_master_toc_mirrors_from_primary(disc);
}

template <class Edit>
Status set_master_text(Disc& disc, const Edit& e, bool phonetic_op) {
    // The op's phonetic flag must match the field's kind: a non-phonetic op naming a phonetic
    // field is refused, and so is the reverse.
    if (is_phonetic(e.field) != phonetic_op)
        return err(EditError(edit_errors::WireOpFieldMismatch{std::string(MetadataEdit(e).kind_name()),
                                                              std::string(master_field_name(e.field)), phonetic_op}));
    // The character set is derived first, so a locale the Master TOC does not declare fails here
    // before the text record is looked up.
    auto charset = derive_master_charset(disc, e.locale);
    if (!charset) return err(std::move(charset).error());
    auto text = disc.master_text_mut(e.locale);
    if (!text) return err(std::move(text).error());
    if (Status set = (*text)->set_field(e.field, e.value, *charset); !set) return set;
    return sync_full_master_text_block_from_primary(disc);
}

// The track's entry with every item of `code` removed and, for a non-empty text, a new item
// of that type put before the first item of a greater type, so that items ordered by type
// stay ordered. An empty text on a track without an entry leaves the slot empty.
std::optional<TrackEntry> entry_with(const TrackEntry* old, std::uint8_t code, const std::optional<Bytes>& text) {
    // With no old entry and no new text there is nothing to remove or add, so the slot stays empty
    // instead of getting an entry with no items.
    if (!old && !text) return std::nullopt;
    TrackEntry entry = old ? *old : TrackEntry{};
    std::erase_if(entry.items, [&](const TrackItem& item) { return item.type == code; });
    if (text) {
        // Items [1,3,5] with code 4 give [1,3,4,5]; with code 3 the old 3 is erased first, giving
        // [1,5], and the new one goes before 5. When no item has a greater type, the iterator is
        // end() and the item is appended.
        auto at = std::find_if(entry.items.begin(), entry.items.end(),
                               [&](const TrackItem& item) { return item.type > code; });
        entry.items.insert(at, TrackItem{code, 0x20, *text});
    }
    return entry;
}

Status apply_set_track_text(Disc& disc, std::uint8_t area, std::uint8_t track, std::uint8_t locale, TrackField field,
                            const std::string& value) {
    auto charset = derive_area_charset(disc.areas, area, locale);
    if (!charset) return err(std::move(charset).error());
    DiscArea& a = disc.areas[area];
    const AreaToc* toc = area_toc_mut(a);
    if (!toc) return err(missing_region("AreaToc (TOC-1)"));
    // Tracks are numbered from 1, and index below is track-1; track 0 is refused and reported
    // against the Area TOC's track count.
    if (track == 0) return err(EditError(edit_errors::TrackOutOfRange{0, toc->track_count}));
    TrackText* text = track_text_mut(a);
    if (!text) return err(missing_region("TrackText (TOC-1)"));
    // The locale must be below both the declared channel count and the number of per-locale entry
    // lists, so the entries[locale] read below stays in range.
    if (locale >= text->n_text_channels || locale >= text->entries.size())
        return err(EditError(edit_errors::LocaleOutOfRange{locale, text->n_text_channels}));
    const std::size_t index = track - 1u;
    if (index >= text->entries[locale].size())
        return err(EditError(edit_errors::TrackOutOfRange{track, static_cast<std::uint32_t>(text->entries[locale].size())}));
    // The derived character set is stored for the locale so that the record's set matches the
    // bytes encoded below; a charsets list too short for the locale is left as it is.
    if (locale < text->charsets.size()) text->charsets[locale] = *charset;

    std::optional<Bytes> encoded;
    // An empty value leaves `encoded` empty, which makes entry_with drop every item of this
    // field's type.
    if (!value.empty()) {
        const std::string label = "TrackText." + std::string(track_field_name(field));
        auto bytes = charset->encode(value, label);
        if (!bytes) return err(std::move(bytes).error());
        // A zero byte would end the text early when read back; only U+0000 encodes to one.
        if (std::find(bytes->begin(), bytes->end(), 0) != bytes->end())
            return err(EditError(edit_errors::CharacterNotInCharset{label, U'\0', charset->disc_code()}));
        encoded = std::move(bytes).value();
    }
    auto entry = entry_with(text->entry(locale, index), track_field_code(field), encoded);
    // replace_entry may still refuse the entry; in that case TOC-2 is not synced and
    // apply_in_place discards the copy.
    if (Status replaced = text->replace_entry(locale, index, std::move(entry)); !replaced) return replaced;
    return sync_toc_2_track_text_from_primary(disc, area);
}

template <class Edit>
Status set_track_text(Disc& disc, const Edit& e, bool phonetic_op) {
    // The same phonetic check as for the Master Text, reported with the track field's name.
    if (is_phonetic(e.field) != phonetic_op)
        return err(EditError(edit_errors::WireOpTrackFieldMismatch{std::string(MetadataEdit(e).kind_name()),
                                                                   std::string(track_field_name(e.field)),
                                                                   phonetic_op}));
    return apply_set_track_text(disc, e.area, e.track, e.locale, e.field, e.value);
}

// The area's TOC-1 ISRC and genre list, checked for the area index.
platform::Result<IsrcGenreList*, EditError> igl_of(Disc& disc, std::uint8_t area) {
    // The area is checked here because igl_mut indexes disc.areas directly.
    if (area >= disc.areas.size())
        return err(EditError(edit_errors::AreaOutOfRange{area, static_cast<std::uint32_t>(disc.areas.size())}));
    IsrcGenreList* igl = igl_mut(disc.areas[area]);
    if (!igl) return err(missing_region("IsrcGenreList (TOC-1) in Area"));
    return igl;
}

// A list longer than 255 entries reports 255: with 300 ISRCs, track 300 is refused as out of
// range.
std::uint32_t capped_count(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 255)); }

Status set_track_isrc(Disc& disc, const edits::SetTrackIsrc& e) {
    auto igl = igl_of(disc, e.area);
    if (!igl) return err(std::move(igl).error());
    const std::uint32_t count = capped_count((*igl)->isrcs.size());
    if (e.track == 0 || e.track > count) return err(EditError(edit_errors::TrackOutOfRange{e.track, count}));
    // An absent ISRC is passed to isrc_bytes as an empty string, and any error it returns is
    // passed on unchanged.
    auto code = IsrcGenreList::isrc_bytes(e.isrc.value_or(std::string()));
    if (!code) return err(std::move(code).error());
    (*igl)->isrcs[e.track - 1u] = *code;
    return sync_toc_2_igl_from_primary(disc, e.area);
}

Status set_track_genre(Disc& disc, const edits::SetTrackGenre& e) {
    auto igl = igl_of(disc, e.area);
    if (!igl) return err(std::move(igl).error());
    const std::uint32_t count = capped_count((*igl)->genres.size());
    // Track 0 is checked before the genre and the upper bound after it, so a track past the end
    // with an invalid genre reports the genre error.
    if (e.track == 0) return err(EditError(edit_errors::TrackOutOfRange{e.track, count}));
    // A lone code obeys the first two rules of a genre set; alone it cannot break the third.
    if (Status valid = validate_genre4(Genre4{e.genre, {}, {}, {}}); !valid) return valid;
    if (e.track > count) return err(EditError(edit_errors::TrackOutOfRange{e.track, count}));
    (*igl)->genres[e.track - 1u] = GenreCode{e.genre.table, 0, e.genre.index};
    return sync_toc_2_igl_from_primary(disc, e.area);
}

// Every MetadataEdit alternative has its own lambda here; only the aliased-positions repair gets
// `notes`, where it adds its summary.
Status dispatch(Disc& disc, const MetadataEdit& edit, ApplyNotes& notes) {
    return std::visit(
        platform::Overloaded{
            [&](const edits::SetMasterTextField& e) { return set_master_text(disc, e, false); },
            [&](const edits::SetMasterTextPhonetic& e) { return set_master_text(disc, e, true); },
            [&](const edits::SetAlbumSet& e) {
                // Each Master TOC edit goes through change_master_toc, so its mirrors are
                // re-copied from the primary after every successful setter.
                return change_master_toc(disc, [&](MasterToc& t) { return t.set_album_set(e.size, e.sequence); });
            },
            [&](const edits::SetAlbumCatalogNumber& e) {
                return change_master_toc(disc, [&](MasterToc& t) { return t.set_album_catalog_number(e.value); });
            },
            [&](const edits::SetDiscCatalogNumber& e) {
                return change_master_toc(disc, [&](MasterToc& t) { return t.set_disc_catalog_number(e.value); });
            },
            [&](const edits::SetAlbumGenre& e) {
                return change_master_toc(disc, [&](MasterToc& t) { return t.set_album_genre(e.genres); });
            },
            [&](const edits::SetDiscGenre& e) {
                return change_master_toc(disc, [&](MasterToc& t) { return t.set_disc_genre(e.genres); });
            },
            [&](const edits::SetDiscDate& e) {
                return change_master_toc(disc, [&](MasterToc& t) { return t.set_disc_date(e.year, e.month, e.day); });
            },
            [&](const edits::SetTrackField& e) { return set_track_text(disc, e, false); },
            [&](const edits::SetTrackPhonetic& e) { return set_track_text(disc, e, true); },
            [&](const edits::SetTrackIsrc& e) { return set_track_isrc(disc, e); },
            [&](const edits::SetTrackGenre& e) { return set_track_genre(disc, e); },
            [&](const edits::AddLocale& e) { return apply_add_locale(disc, e); },
            [&](const edits::RemoveLocale& e) { return apply_remove_locale(disc, e); },
            [&](const edits::RepairAliasedPositions& e) { return apply_repair_aliased_positions(disc, e, notes); },
            [&](const edits::RepairStandard&) { return apply_repair_standard(disc); },
            [&](const edits::EnsureTrackText&) { return apply_ensure_track_text(disc); },
            [&](const edits::NormalizeToStandard&) { return apply_normalize_to_standard(disc); },
        },
        edit.value);
}

}  // namespace

std::string RepairSummary::line() const {
    return "repair: de-aliased " + to_string(slots) + " slot(s) (" + to_string(master_records) +
           " MasterText cell(s), " + to_string(track_records) + " TrackText cell(s)); TOC-2 mirrors normalized across " +
           to_string(areas) + " area(s)";
}

platform::Result<void, EditError> apply_in_place(Disc& disc, const MetadataEdit& edit, ApplyNotes* notes) {
    // An unrecognised disc has no typed records to edit, so every edit is refused before any copy
    // is made.
    if (disc.is_not_recognised()) return err(EditError(edit_errors::DiscNotTyped{}));
    // NormalizeToStandard is exempt because it is the edit the
    // EmptyTextChannelsRequireNormalizeFirst error asks for.
    if (!edit.as<edits::NormalizeToStandard>()) {
        if (auto area = first_non_standard_area(disc.areas))
            return err(EditError(edit_errors::EmptyTextChannelsRequireNormalizeFirst{static_cast<std::uint32_t>(*area)}));
    }
    // The edit runs on a copy, which replaces the model only when the whole edit succeeded.
    Disc working = disc;
    // Notes collect in a local list and reach the caller's only after success, so `notes` is
    // unchanged on failure as well.
    ApplyNotes edit_notes;
    if (Status applied = dispatch(working, edit, edit_notes); !applied) return applied;
    disc = std::move(working);
    // Repairs are appended after any already held, so summaries stay in plan order across calls.
    if (notes) notes->repairs.insert(notes->repairs.end(), edit_notes.repairs.begin(), edit_notes.repairs.end());
    return {};
}

platform::Result<CharSet, EditError> derive_master_charset(const Disc& disc, std::uint8_t locale) {
    const MasterToc* toc = disc.master_toc();
    if (!toc) return err(missing_region("MasterToc primary (LSN 510)"));
    // The Master TOC's text-channel block decides the set, and the message names the locale.
    return declared_charset(toc->text_channels, locale, "master locale " + to_string(locale));
}

platform::Result<CharSet, EditError> derive_area_charset(std::span<const DiscArea> areas, std::uint8_t area,
                                                         std::uint8_t locale) {
    if (area >= areas.size())
        return err(EditError(edit_errors::AreaOutOfRange{area, static_cast<std::uint32_t>(areas.size())}));
    // Only the TOC-1 Area TOC is consulted, after the area index has been checked.
    const AreaToc* toc = areas[area].area_toc();
    if (!toc) return err(missing_region("AreaToc (TOC-1)"));
    return declared_charset(toc->text_channels, locale,
                            "area " + to_string(area) + " locale " + to_string(locale));
}

}  // namespace sacd::edit
