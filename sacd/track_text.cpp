/*
 * Reads, checks, writes and re-lays out a SACDTTxt block: a signature, a channel-major table of
 * 16-bit big-endian positions with one cell per (channel, track), then a heap of entries. An entry
 * is a count byte and three header bytes followed by items; each item is a type byte, a second
 * byte and its text, ended by a terminator unit of the channel's width and padded to 4 bytes.
 * parse splits the block into table gap, heap, trailing bytes and padding so that emit can put
 * each back in place. emit rejects any entry that no longer matches the heap bytes. Edits to
 * entries therefore go through replace_entry, repack, push_locale or remove_locale, all of which
 * rebuild the heap with repack_into_vec and commit only on success.
 */
#include "sacd/track_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/bytes.h"

namespace sacd {

namespace {

using platform::err;
using std::to_string;

// Rounds up to a multiple of 4, so 5 gives 8 and 8 stays 8.
std::uint64_t round_up_4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// Two item header bytes, the text and one terminator unit, padded to 4. A 3-byte single-byte text
// gives 2 + 3 + 1 = 6, rounded to 8.
std::uint64_t item_len(std::size_t text_len, std::size_t unit) { return round_up_4(2 + std::uint64_t{text_len} + unit); }

bool valid_block_len(std::uint64_t len) {
    return len % kSectorSize == 0 && len >= kSectorSize && len <= TrackText::kMaxBlockLen;
}

// Width of the terminator unit: two zero bytes in a double-byte set, one otherwise.
std::size_t unit_of(CharSet charset) { return charset.is_double_byte() ? 2 : 1; }

// Offset of the position cell of (channel, track) from the block start.
std::uint64_t cell_offset(std::uint64_t channel, std::uint64_t track, std::uint64_t tracks) {
    // Channel-major order. With 3 tracks, channel 1 track 2 is cell 5, at kTableOffset + 10.
    return TrackText::kTableOffset + 2 * (channel * tracks + track);
}

std::uint64_t table_end(std::uint64_t channels, std::uint64_t tracks) {
    return TrackText::kTableOffset + 2 * channels * tracks;
}

// Reports a broken model invariant rather than a user input error.
EditError internal(std::string text) { return EditError(edit_errors::Sacd{std::move(text)}); }

// One entry read from a block at a position.
struct EntryRead {
    // Bad: the entry or an item's text is cut off by the block end. Overflow: the summed length
    // would pass 64 bits. PastEnd: every item was read, but the padded length reaches past the
    // block end.
    enum class Status { Ok, Bad, Overflow, PastEnd };
    Status status = Status::Bad;
    TrackEntry entry;
    std::uint64_t encoded_len = 0;
};

// Reads the entry at `pos`, each item's text ending at its terminator unit. Every offset is
// checked against the block end before it is used.
EntryRead read_entry_at(std::span<const std::uint8_t> block, std::size_t pos, std::size_t unit) {
    // The status starts as Bad, so every early return below reports Bad.
    EntryRead r;
    const std::size_t end = block.size();
    // Needs room for the count byte and the three header bytes.
    if (pos > end || end - pos < 4) return r;
    const std::size_t count = block[pos];
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(pos) + 1, 3, r.entry.header.begin());
    r.entry.items.reserve(count);
    std::uint64_t len = 4;
    std::size_t at = pos + 4;
    for (std::size_t i = 0; i < count; ++i) {
        // Each item's type and second byte must lie inside the block.
        if (at > end || end - at < 2) return r;
        TrackItem item;
        item.type = block[at];
        item.second = block[at + 1];
        const std::size_t text_start = at + 2;
        std::size_t text_end = text_start;
        for (;;) {
            // Checking that a whole unit remains keeps block[text_end + 1] in range for
            // double-byte text.
            if (end - text_end < unit) return r;  // text runs past the block end
            // Terminators are looked for only at unit boundaries counted from the text start, so a
            // zero pair straddling two double-byte characters does not end the text.
            if (block[text_end] == 0 && (unit == 1 || block[text_end + 1] == 0)) break;
            text_end += unit;
        }
        // The stored text excludes the terminator unit but includes any padding zero of an odd
        // double-byte text.
        item.text.assign(block.begin() + static_cast<std::ptrdiff_t>(text_start),
                         block.begin() + static_cast<std::ptrdiff_t>(text_end));
        // n includes the padding after the terminator, which is why the total may reach past the
        // block even though the text did not.
        const std::uint64_t n = item_len(item.text.size(), unit);
        if (len > std::numeric_limits<std::uint64_t>::max() - n) {
            r.status = EntryRead::Status::Overflow;
            return r;
        }
        len += n;
        // `at` may now lie beyond the block (never by more than one item); the next item's
        // check catches it.
        at += static_cast<std::size_t>(n);
        r.entry.items.push_back(std::move(item));
    }
    r.encoded_len = len;
    r.status = len > end - pos ? EntryRead::Status::PastEnd : EntryRead::Status::Ok;
    return r;
}

// The text as laid out in a channel with terminator units of `unit` bytes: a double-byte text
// of odd length gains the zero byte that pads it to whole units. Nothing when the text holds a
// terminator unit of its own and would read back cut short.
std::optional<Bytes> stored_text(const Bytes& text, std::size_t unit) {
    // Adds the padding zero first so that the terminator scan below sees the text exactly as it
    // will be read back. For example, the double-byte text 41 42 00 becomes 41 42 00 00, whose
    // second unit is a terminator, so the result is nothing.
    Bytes out = text;
    if (unit == 2 && out.size() % 2 != 0) out.push_back(0);
    for (std::size_t i = 0; i < out.size(); i += unit)
        if (out[i] == 0 && (unit == 1 || out[i + 1] == 0)) return std::nullopt;
    return out;
}

}  // namespace

// Same formula as read_entry_at, so for an entry it read, this equals the EntryRead's encoded_len.
std::uint64_t TrackEntry::encoded_len(std::size_t unit) const {
    std::uint64_t len = 4;
    for (const auto& item : items) len += item_len(item.text.size(), unit);
    return len;
}

// Returns the first item of that type; later items with the same type are never found.
const TrackItem* TrackEntry::find(std::uint8_t type) const {
    for (const auto& item : items)
        if (item.type == type) return &item;
    return nullptr;
}

// Builds a block with every slot empty, an empty heap, a zeroed gap from the table end to
// first_entry_offset, and the rest as padding.
platform::Result<TrackText, EditError> TrackText::make_empty(std::vector<CharSet> charsets, std::uint8_t track_count,
                                                             std::uint32_t block_len,
                                                             std::uint32_t first_entry_offset) {
    if (charsets.size() > kMaxChannels)
        return err(internal("TrackText::make_empty: " + to_string(charsets.size()) +
                            " locales exceed the maximum of " + to_string(kMaxChannels)));
    if (!valid_block_len(block_len))
        return err(internal("TrackText::make_empty: block_len " + to_string(block_len) +
                            " is not 1..=32 whole sectors"));
    const std::uint64_t table = table_end(charsets.size(), track_count);
    // first_entry_offset may equal block_len, which leaves no room at all for entries until the
    // block grows.
    if (first_entry_offset % 4 != 0 || first_entry_offset < table || first_entry_offset > block_len)
        return err(internal("TrackText::make_empty: first_entry_offset " + to_string(first_entry_offset) +
                            " must be a multiple of 4 between the position-table end " + to_string(table) +
                            " and block_len " + to_string(block_len)));
    TrackText text;
    text.n_text_channels = static_cast<std::uint8_t>(charsets.size());
    text.track_count = track_count;
    text.entries.assign(charsets.size(), TrackTextChannel(track_count));
    text.charsets = std::move(charsets);
    text.table_gap.assign(first_entry_offset - table, 0);
    text.first_entry_offset = first_entry_offset;
    text.block_len = block_len;
    text.padding_len = block_len - first_entry_offset;
    return text;
}

// The channel count and character sets come from the caller. The block checks only its own length
// and signature.
platform::Result<TrackText, SacdError> TrackText::parse(std::span<const std::uint8_t> block,
                                                        std::uint8_t n_text_channels, std::uint8_t track_count,
                                                        std::span<const CharSet> charsets) {
    const std::size_t len = block.size();
    if (!valid_block_len(len))
        return err(SacdError::malformed("SACDTTxt block is " + to_string(len) +
                                        " bytes - must be 1..=32 whole sectors (spec §3.2.6)"));
    // Reading the signature is in bounds because the block is at least one sector.
    if (std::memcmp(block.data(), kSignature.data(), kSignature.size()) != 0)
        return err(SacdError::malformed("missing SACDTTxt magic"));
    if (charsets.size() != n_text_channels)
        return err(SacdError::malformed("SACDTTxt charsets.len() = " + to_string(charsets.size()) +
                                        " but n_text_channels = " + to_string(n_text_channels) +
                                        " (every locale needs its declared Character_Set_Code)"));

    TrackText text;
    text.n_text_channels = n_text_channels;
    text.track_count = track_count;
    text.charsets.assign(charsets.begin(), charsets.end());
    text.block_len = static_cast<std::uint32_t>(len);
    text.entries.assign(n_text_channels, TrackTextChannel(track_count));

    const std::uint64_t table = table_end(n_text_channels, track_count);
    // Starts at the maximum so that the min below picks the lowest entry position.
    std::uint64_t first = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t heap_end = 0;
    for (std::size_t c = 0; c < n_text_channels; ++c) {
        const std::size_t unit = unit_of(charsets[c]);
        for (std::size_t t = 0; t < track_count; ++t) {
            const std::uint64_t cell = cell_offset(c, t, track_count);
            // The table may be longer than the block; cells beyond its end read as empty.
            const std::uint32_t pos = cell + 2 <= len ? platform::read_u16_be(block.data() + cell) : 0;
            // A zero cell means the slot has no entry.
            if (pos == 0) continue;
            const std::string where = "locale " + to_string(c) + " track " + to_string(t);
            if (pos < table)
                return err(SacdError::malformed("SACDTTxt entry for " + where +
                                                " points inside the position-table region (pos = " + to_string(pos) +
                                                ", table ends at " + to_string(table) + ")"));
            // Entries start on 4-byte boundaries inside the block.
            if (pos % 4 != 0 || pos >= len) return err(SacdError::malformed("bad SACDTTxt entry for " + where));
            EntryRead read = read_entry_at(block, pos, unit);
            switch (read.status) {
                case EntryRead::Status::Bad:
                    return err(SacdError::malformed("bad SACDTTxt entry for " + where));
                case EntryRead::Status::Overflow:
                    return err(SacdError::malformed("SACDTTxt entry for " + where + " has overflowing encoded length"));
                case EntryRead::Status::PastEnd:
                    return err(SacdError::malformed("SACDTTxt entry for " + where + " encoded_len rounds past block end (pos " +
                                                    to_string(pos) + " + encoded_len " + to_string(read.encoded_len) +
                                                    " > " + to_string(len) + ")"));
                case EntryRead::Status::Ok:
                    break;
            }
            // Slots may share or overlap positions. The heap runs from the lowest start to the
            // furthest end and is kept byte for byte, including any bytes between entries.
            first = std::min<std::uint64_t>(first, pos);
            heap_end = std::max(heap_end, pos + read.encoded_len);
            text.entries[c][t] = TrackSlot{pos, std::move(read.entry)};
        }
    }

    // With no entries, the heap is taken to start at kEmptyHeapStart, so everything from the table
    // end up to there becomes table gap.
    if (heap_end == 0) {
        if (len < kEmptyHeapStart)
            return err(SacdError::malformed("SACDTTxt block is " + to_string(len) +
                                            " bytes - too small for the empty-block heap start 0x1000 (spec §3.2.6: "
                                            "1..=32 sectors)"));
        first = kEmptyHeapStart;
        heap_end = kEmptyHeapStart;
    }
    // A table that reaches past the empty-block heap start (only possible with more than 8
    // channels) is refused even when entries follow it: once its entries were emptied, the block
    // could no longer be read back.
    const std::uint64_t heap_start_limit = std::min<std::uint64_t>(first, kEmptyHeapStart);
    if (table > heap_start_limit)
        return err(SacdError::malformed("SACDTTxt position table for " + to_string(n_text_channels) + " locale(s) x " +
                                        to_string(track_count) + " track(s) ends at " + to_string(table) +
                                        ", past the heap start " + to_string(heap_start_limit)));

    // Zero bytes after the heap count as padding, and the non-zero bytes before them are kept as
    // trailing. For a 4096-byte block with heap_end 300 and last non-zero byte 399, trailing is
    // 100 bytes and padding is 3696, which adds back up to 4096.
    std::size_t last_nonzero = len;  // one past the last non-zero byte
    while (last_nonzero > heap_end && block[last_nonzero - 1] == 0) --last_nonzero;
    const auto at = [&](std::uint64_t offset) { return block.begin() + static_cast<std::ptrdiff_t>(offset); };
    text.first_entry_offset = static_cast<std::uint32_t>(first);
    text.table_gap.assign(at(table), at(first));
    text.heap.assign(at(first), at(heap_end));
    text.trailing.assign(at(heap_end), at(last_nonzero));
    text.padding_len = static_cast<std::uint32_t>(len - last_nonzero);
    return text;
}

// nullptr both for a slot outside the grid and for an empty slot.
const TrackEntry* TrackText::entry(std::size_t channel, std::size_t track) const {
    if (channel >= entries.size() || track >= entries[channel].size() || !entries[channel][track]) return nullptr;
    return &entries[channel][track]->entry;
}

// A channel without a known character set is treated as single-byte.
std::size_t TrackText::unit(std::size_t channel) const {
    return channel < charsets.size() ? unit_of(charsets[channel]) : 1;
}

// Decodes with the charset the caller passes, not necessarily the one stored for the channel. A
// missing item returns the output with only its coordinates and charset filled in.
TrackFieldText TrackText::read_entry_field_decoded(std::size_t channel, std::size_t track, TrackField field,
                                                   CharSet charset) const {
    TrackFieldText out;
    out.channel = channel;
    out.track = track;
    out.charset = charset;
    out.field = field;
    const TrackEntry* e = entry(channel, track);
    const TrackItem* item = e ? e->find(track_field_code(field)) : nullptr;
    if (!item) return out;
    std::span<const std::uint8_t> bytes(item->text);
    // An odd-length double-byte text is stored with a zero byte before its terminator unit;
    // that byte is padding, not a character (no double-byte set has a zero trail byte).
    if (charset.is_double_byte() && !bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
    out.kind = TrackFieldText::Kind::Clean;
    if (auto decoded = decode_special_string(bytes, 0, charset)) out.text = std::move(*decoded);
    // The double-byte decoders put U+FFFD where they met malformed input.
    if (charset.is_double_byte() && out.text.find("\xEF\xBF\xBD") != std::string::npos)
        out.kind = TrackFieldText::Kind::Lossy;
    return out;
}

platform::Result<Bytes, EditError> TrackText::emit() const {
    const std::size_t n = n_text_channels, tracks = track_count;
    // The checks repeat the layout rules parse and repack keep, because the fields are public and
    // may have been set by hand.
    if (entries.size() != n || charsets.size() != n)
        return err(internal("TrackText: entries.len() = " + to_string(entries.size()) + " and charsets.len() = " +
                            to_string(charsets.size()) + " must both equal n_text_channels = " + to_string(n)));
    for (std::size_t c = 0; c < n; ++c)
        if (entries[c].size() != tracks)
            return err(internal("TrackText: locale " + to_string(c) + " holds " + to_string(entries[c].size()) +
                                " track slots but track_count = " + to_string(tracks)));
    if (!valid_block_len(block_len))
        return err(internal("TrackText: block_len = " + to_string(block_len) + " is not 1..=32 whole sectors"));
    if (first_entry_offset < kTableOffset)
        return err(internal("TrackText: first_entry_offset = " + to_string(first_entry_offset) +
                            " is less than the 8-byte magic — position-table region cannot start before byte 8"));
    if ((first_entry_offset - kTableOffset) / 2 < std::uint64_t{n} * tracks)
        return err(internal("TrackText: position table for " + to_string(n) + " locale(s) x " + to_string(tracks) +
                            " track(s) does not fit before first_entry_offset = " + to_string(first_entry_offset)));
    const std::uint64_t table = table_end(n, tracks);
    if (table + table_gap.size() != first_entry_offset)
        return err(internal("TrackText: table_gap is " + to_string(table_gap.size()) +
                            " bytes but the position table ends at " + to_string(table) +
                            " and first_entry_offset = " + to_string(first_entry_offset)));
    // Summed in 64 bits so that large field values cannot wrap around and pass the check.
    const std::uint64_t total = std::uint64_t{first_entry_offset} + heap.size() + trailing.size() + padding_len;
    if (total != block_len)
        return err(internal("TrackText: first_entry_offset " + to_string(first_entry_offset) + " + heap " +
                            to_string(heap.size()) + " + trailing " + to_string(trailing.size()) + " + padding " +
                            to_string(padding_len) + " = " + to_string(total) + " but block_len = " +
                            to_string(block_len)));
    // A table cell holds only 16 bits.
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t t = 0; t < tracks; ++t)
            if (entries[c][t] && entries[c][t]->position > 0xFFFF)
                return err(internal("TrackText: locale " + to_string(c) + " track " + to_string(t) + " position " +
                                    to_string(entries[c][t]->position) + " exceeds 0xFFFF"));

    // The buffer starts zero-filled, so empty cells and the padding at the end stay zero.
    Bytes block(block_len, 0);
    std::memcpy(block.data(), kSignature.data(), kSignature.size());
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t t = 0; t < tracks; ++t)
            if (entries[c][t])
                platform::write_u16_be(block.data() + cell_offset(c, t, tracks),
                                       static_cast<std::uint16_t>(entries[c][t]->position));
    // Table gap, heap and trailing bytes go back in the order parse split them. The trailing bytes
    // follow the heap directly, so after a repack they move with its new end.
    std::copy(table_gap.begin(), table_gap.end(), block.begin() + static_cast<std::ptrdiff_t>(table));
    std::copy(heap.begin(), heap.end(), block.begin() + first_entry_offset);
    std::copy(trailing.begin(), trailing.end(),
              block.begin() + static_cast<std::ptrdiff_t>(first_entry_offset + heap.size()));

    // The heap is the source of the written entries; an entry changed in the model without a
    // repack would otherwise be dropped without a word.
    const std::uint64_t heap_end = first_entry_offset + heap.size();
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t t = 0; t < tracks; ++t) {
            const auto& slot = entries[c][t];
            if (!slot) continue;
            // An entry must start aligned inside the heap.
            bool matches = slot->position % 4 == 0 && slot->position >= first_entry_offset && slot->position < heap_end;
            if (matches) {
                EntryRead read = read_entry_at(block, slot->position, unit_of(charsets[c]));
                // Re-reads the entry from the bytes just written, using the channel's unit, and
                // compares it with the model. Aliased slots pass because they read the same bytes.
                matches = read.status == EntryRead::Status::Ok && slot->position + read.encoded_len <= heap_end &&
                          read.entry == slot->entry;
            }
            if (!matches)
                return err(internal("TrackText: entry for locale " + to_string(c) + " track " + to_string(t) +
                                    " does not match the heap bytes at position " + to_string(slot->position) +
                                    " - entries were changed without a repack"));
        }
    }
    return block;
}

// Builds new entries and a new heap without touching the object. Entries are laid out contiguously
// in channel-then-track order, and slots that shared a position each get their own copy.
platform::Result<TrackTextRepack, EditError> TrackText::repack_into_vec(
    const std::vector<TrackTextChannel>& entries, std::span<const CharSet> charsets,
    const std::optional<TrackTextReplacement>& replacement, std::uint32_t first_entry_offset,
    std::uint32_t preserved_trailing_len, std::uint32_t block_len) {
    if (charsets.size() != entries.size())
        return err(internal("TrackText repack invariant: charsets.len() = " + to_string(charsets.size()) +
                            " but entries.len() = " + to_string(entries.size()) +
                            " (per-locale charset table must match the entries grid)"));
    // Summed in 64 bits so that the two 32-bit values cannot wrap around.
    if (std::uint64_t{first_entry_offset} + preserved_trailing_len > block_len)
        return err(internal("TrackText layout invariant violated: first_entry_offset (" + to_string(first_entry_offset) +
                            ") + preserved_trailing_len (" + to_string(preserved_trailing_len) +
                            ") exceeds block_len (" + to_string(block_len) + ")"));
    // Entries laid out from here inherit the alignment, since every entry length is a multiple of
    // 4.
    if (first_entry_offset % 4 != 0)
        return err(internal("TrackText repack: first_entry_offset " + to_string(first_entry_offset) +
                            " is not a multiple of 4 - entries must start on 4-byte boundaries"));
    if (replacement &&
        (replacement->channel >= entries.size() || replacement->track >= entries[replacement->channel].size()))
        return err(internal("TrackText repack: replacement slot locale " + to_string(replacement->channel) +
                            " track " + to_string(replacement->track) + " lies outside the entries grid"));

    // The entries as they will be stored, with the replacement applied.
    TrackTextRepack out;
    out.entries.resize(entries.size());
    std::uint64_t needed = 0;
    for (std::size_t c = 0; c < entries.size(); ++c) {
        const std::size_t unit = unit_of(charsets[c]);
        out.entries[c].resize(entries[c].size());
        for (std::size_t t = 0; t < entries[c].size(); ++t) {
            const bool replaced = replacement && replacement->channel == c && replacement->track == t;
            // A replacement holding no entry empties its slot.
            const TrackEntry* source = replaced ? (replacement->entry ? &*replacement->entry : nullptr)
                                                : (entries[c][t] ? &entries[c][t]->entry : nullptr);
            if (!source) continue;
            const std::string where = "locale " + to_string(c) + " track " + to_string(t);
            // The item count is stored in one byte.
            if (source->items.size() > 0xFF)
                return err(internal("TrackText repack: " + where + " holds " + to_string(source->items.size()) +
                                    " items - an entry stores at most 255"));
            // The position is set during layout below; only the header is copied here, and the
            // items are rebuilt with stored text.
            TrackSlot slot{0, TrackEntry{source->header, {}}};
            for (const auto& item : source->items) {
                auto text = stored_text(item.text, unit);
                if (!text)
                    return err(internal("TrackText repack: an item text of " + where +
                                        " holds a terminator unit and would read back cut short"));
                slot.entry.items.push_back(TrackItem{item.type, item.second, std::move(*text)});
            }
            needed += slot.entry.encoded_len(unit);
            out.entries[c][t] = std::move(slot);
        }
    }
    // The heap gets the space between first_entry_offset and the preserved trailing bytes. For
    // example, a 2048-byte block with offset 64 and 16 trailing bytes has 1968 bytes, and entries
    // needing 200 leave 1768 bytes of padding.
    const std::uint64_t budget = std::uint64_t{block_len} - first_entry_offset - preserved_trailing_len;
    if (needed > budget) return err(EditError(edit_errors::FieldTooLong{"TrackText.block", needed, budget}));

    out.heap.reserve(needed);
    for (std::size_t c = 0; c < out.entries.size(); ++c) {
        const std::size_t unit = unit_of(charsets[c]);
        for (auto& slot : out.entries[c]) {
            if (!slot) continue;
            // Each slot's position is the offset where its bytes begin.
            slot->position = static_cast<std::uint32_t>(first_entry_offset + out.heap.size());
            out.heap.push_back(static_cast<std::uint8_t>(slot->entry.items.size()));
            out.heap.insert(out.heap.end(), slot->entry.header.begin(), slot->entry.header.end());
            for (const auto& item : slot->entry.items) {
                const std::size_t start = out.heap.size();
                out.heap.push_back(item.type);
                out.heap.push_back(item.second);
                out.heap.insert(out.heap.end(), item.text.begin(), item.text.end());
                // Zero-fills the terminator and the padding. A 3-byte single-byte text fills 5
                // bytes and is extended to 8.
                out.heap.resize(start + item_len(item.text.size(), unit), 0);  // terminator and padding
            }
        }
    }
    // The unused budget becomes padding, so the block length is unchanged.
    out.padding_len = static_cast<std::uint32_t>(budget - needed);
    return out;
}

// All slots are re-laid out, not only the replaced one, and first_entry_offset and the trailing
// length stay as they are. On failure nothing changes.
platform::Result<void, EditError> TrackText::replace_entry(std::size_t channel, std::size_t track,
                                                           std::optional<TrackEntry> entry) {
    auto repacked = repack_into_vec(entries, charsets, TrackTextReplacement{channel, track, std::move(entry)},
                                    first_entry_offset, static_cast<std::uint32_t>(trailing.size()), block_len);
    if (!repacked) return err(std::move(repacked).error());
    entries = std::move(repacked->entries);
    heap = std::move(repacked->heap);
    padding_len = repacked->padding_len;
    return {};
}

// Needed after editing entries directly, since emit refuses entries that differ from the heap
// bytes.
platform::Result<void, EditError> TrackText::repack() {
    auto repacked = repack_into_vec(entries, charsets, std::nullopt, first_entry_offset,
                                    static_cast<std::uint32_t>(trailing.size()), block_len);
    if (!repacked) return err(std::move(repacked).error());
    entries = std::move(repacked->entries);
    heap = std::move(repacked->heap);
    padding_len = repacked->padding_len;
    return {};
}

// Counts slots of one channel that share a position with an earlier slot of that channel.
// Positions 100, 100, 200, 100 give 2; sharing across channels is not counted.
std::size_t TrackText::aliased_slot_count(std::size_t channel) const {
    if (channel >= entries.size()) return 0;
    const auto& slots = entries[channel];
    std::size_t count = 0;
    for (std::size_t t = 0; t < slots.size(); ++t) {
        if (!slots[t]) continue;
        for (std::size_t earlier = 0; earlier < t; ++earlier) {
            if (slots[earlier] && slots[earlier]->position == slots[t]->position) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The new bytes become padding at the end. The heap and positions stay put, and the same length is
// accepted.
platform::Result<void, EditError> TrackText::grow_to(std::uint32_t new_len) {
    if (new_len % kSectorSize != 0)
        return err(internal("grow_to: " + to_string(new_len) + " is not a whole sector multiple"));
    if (new_len > kMaxBlockLen)
        return err(internal("grow_to: " + to_string(new_len / kSectorSize) + " sectors exceeds the Track_Text max of " +
                            to_string(kMaxBlockLen / kSectorSize) + " (spec §3.2.6)"));
    if (new_len < block_len)
        return err(internal("grow_to: " + to_string(new_len) + " is smaller than the current block_len " +
                            to_string(block_len) + " (grow only)"));
    padding_len += new_len - block_len;
    block_len = new_len;
    return {};
}

namespace {

// Lays out `channels` (with their `sets`) from `offset` and makes them the block's; all or nothing.
platform::Result<void, EditError> adopt_channels(TrackText& text, std::vector<TrackTextChannel> channels,
                                                 std::vector<CharSet> sets, std::uint32_t offset) {
    // Commits entries, heap, padding, charsets and offset only after the repack succeeds.
    // n_text_channels and table_gap are left to the caller.
    auto repacked = TrackText::repack_into_vec(channels, sets, std::nullopt, offset,
                                               static_cast<std::uint32_t>(text.trailing.size()), text.block_len);
    if (!repacked) return err(std::move(repacked).error());
    text.entries = std::move(repacked->entries);
    text.heap = std::move(repacked->heap);
    text.padding_len = repacked->padding_len;
    text.charsets = std::move(sets);
    text.first_entry_offset = offset;
    return {};
}

}  // namespace

platform::Result<void, EditError> TrackText::push_locale(CharSet charset) {
    if (entries.size() != n_text_channels)
        return err(internal("TrackText::push_locale: entries.len() = " + to_string(entries.size()) +
                            " but n_text_channels = " + to_string(n_text_channels)));
    if (charsets.size() != n_text_channels)
        return err(internal("TrackText::push_locale: charsets.len() = " + to_string(charsets.size()) +
                            " but n_text_channels = " + to_string(n_text_channels)));
    if (n_text_channels >= kMaxChannels) return err(EditError(edit_errors::LocaleLimitReached{n_text_channels}));
    // End of the table once it has one more channel's cells.
    const std::uint64_t need = table_end(n_text_channels + 1u, track_count);
    if (need > first_entry_offset) {
        // The larger table reaches into the entries: they are laid out again behind it, so that a
        // disc whose table leaves no room can still take a language. FieldTooLong when the block
        // cannot hold them there.
        auto grown_entries = entries;
        grown_entries.emplace_back(track_count);
        auto grown_charsets = charsets;
        grown_charsets.push_back(charset);
        // For example, with 10 tracks a third channel needs kTableOffset + 60. The entries then
        // start at that end rounded up to 4, and the 0 to 2 bytes left over become the gap.
        const auto new_offset = static_cast<std::uint32_t>(round_up_4(need));
        // A failed re-layout leaves the block unchanged, since adopt_channels commits nothing on
        // failure.
        if (auto r = adopt_channels(*this, std::move(grown_entries), std::move(grown_charsets), new_offset); !r) return r;
        table_gap.assign(new_offset - need, std::uint8_t{0});
        ++n_text_channels;
        return {};
    }
    // The new table cells take the front of the gap.
    const std::size_t cells = std::min<std::size_t>(2u * track_count, table_gap.size());
    table_gap.erase(table_gap.begin(), table_gap.begin() + static_cast<std::ptrdiff_t>(cells));
    entries.emplace_back(track_count);
    charsets.push_back(charset);
    ++n_text_channels;
    return {};
}

platform::Result<void, EditError> TrackText::remove_locale(std::uint8_t channel) {
    if (channel >= n_text_channels)
        return err(EditError(edit_errors::LocaleOutOfRange{channel, n_text_channels}));
    if (entries.size() != n_text_channels || charsets.size() != n_text_channels)
        return err(internal("TrackText::remove_locale: entries.len() = " + to_string(entries.size()) +
                            " and charsets.len() = " + to_string(charsets.size()) +
                            " must both equal n_text_channels = " + to_string(n_text_channels)));
    // Works on copies so that a failed re-layout leaves the block unchanged.
    auto kept_entries = entries;
    auto kept_charsets = charsets;
    kept_entries.erase(kept_entries.begin() + channel);
    kept_charsets.erase(kept_charsets.begin() + channel);
    // Re-laying out from the same offset packs the remaining entries together and drops the
    // removed channel's entries from the heap.
    if (auto r = adopt_channels(*this, std::move(kept_entries), std::move(kept_charsets), first_entry_offset); !r)
        return r;
    // The freed table cells become zero gap bytes; first_entry_offset stays where it is.
    table_gap.insert(table_gap.begin(), 2u * track_count, std::uint8_t{0});
    --n_text_channels;
    return {};
}

}  // namespace sacd
