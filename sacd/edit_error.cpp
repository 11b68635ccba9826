/*
 * Renders every edit and reflow error as two texts: an English message for users and a structured
 * debug form. Four visitors, one per pair of error type and text kind, carry one overload per
 * alternative and are dispatched with std::visit. A new alternative therefore needs an overload in
 * both visitors of its type or the visit will not compile. Debug forms are built from quoted
 * strings with escapes, bracketed number lists, true/false words and the Fields builder.
 * PlanEditFailed wraps another EditError and Reflow wraps a ReflowError, so both texts recurse
 * into the nested error, and innermost unwraps the PlanEditFailed chain.
 */
#include "sacd/edit_error.h"

#include <type_traits>

#include "sacd/utf8.h"

namespace sacd {

namespace {

using std::to_string;

// Used by the two mismatch messages, once with the expected flag and once with its negation.
const char* phonetic_word(bool phonetic) { return phonetic ? "phonetic" : "non-phonetic"; }

// Shows a language code as text only when it reads as two visible ASCII characters, otherwise as
// raw byte values.
std::string language_text(const std::uint8_t (&lang)[2]) {
    // 33..126 excludes space and control bytes, so {'e','n'} gives "en" in quotes while {0, 32}
    // gives [0, 32].
    auto printable = [](std::uint8_t b) { return b >= 33 && b <= 126; };
    if (printable(lang[0]) && printable(lang[1]))
        return std::string("\"") + static_cast<char>(lang[0]) + static_cast<char>(lang[1]) + "\"";
    return "[" + to_string(lang[0]) + ", " + to_string(lang[1]) + "]";
}

// One overload per EditError alternative; each builds its sentence from the alternative's fields
// with to_string for numbers.
struct MessageOf {
    std::string operator()(const edit_errors::FieldTooLong& e) const {
        return "field " + e.field + " is " + to_string(e.actual_bytes) + " bytes after encoding - exceeds the " +
               to_string(e.limit_bytes) + "-byte on-disc slot";
    }
    std::string operator()(const edit_errors::RepairExceedsHeapBudget& e) const {
        return "repair would push the heap to " + to_string(e.used) + " bytes - exceeds the format's maximum of " +
               to_string(e.budget) + " bytes; cannot de-alias without losing data";
    }
    std::string operator()(const edit_errors::AliasedPositionsRequireRepairFirst& e) const {
        // Offsets are joined with ", " and the noun is pluralised unless exactly one; offsets {12,
        // 40} read "2 distinct heap byte offsets ... 12, 40".
        std::string offsets;
        for (std::size_t i = 0; i < e.aliased_offsets.size(); ++i) {
            if (i) offsets += ", ";
            offsets += to_string(e.aliased_offsets[i]);
        }
        const std::size_t n = e.aliased_offsets.size();
        return "cannot set field - MasterText has " + to_string(n) + " distinct heap byte offset" +
               (n == 1 ? "" : "s") + " with multiple position-table slots aliased to them: " + offsets +
               " (cannot safely edit without corrupting the shared string); run a RepairAliasedPositions edit "
               "first to de-alias, then retry the SetField";
    }
    std::string operator()(const edit_errors::CharacterNotInCharset& e) const {
        return "character " + char_to_utf8(e.character) + " cannot be encoded in charset code " +
               to_string(e.charset_code) + " (field " + e.field + ")";
    }
    std::string operator()(const edit_errors::InvalidIsrc& e) const {
        return e.value + " is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)";
    }
    std::string operator()(const edit_errors::InvalidAlbumSet& e) const {
        return "invalid Album_Set: size = " + to_string(e.size) + ", sequence = " + to_string(e.sequence) +
               " (require 1 <= sequence <= size)";
    }
    std::string operator()(const edit_errors::InvalidDate& e) const {
        return "invalid Disc_Date: year = " + to_string(e.year) + ", month = " + to_string(e.month) +
               ", day = " + to_string(e.day);
    }
    std::string operator()(const edit_errors::InvalidGenre4& e) const { return "invalid Genre4: " + e.reason; }
    std::string operator()(const edit_errors::LocaleNotYetTyped& e) const {
        return "locale " + to_string(e.locale) + " is not yet typed - M3 will lift this limitation";
    }
    std::string operator()(const edit_errors::LocaleOutOfRange& e) const {
        return "locale " + to_string(e.locale) + " out of range - disc has " + to_string(e.n_text_channels) +
               " text channel(s)";
    }
    std::string operator()(const edit_errors::TrackOutOfRange& e) const {
        return "track " + to_string(e.track) + " out of range - area has " + to_string(e.n_tracks) + " track(s)";
    }
    std::string operator()(const edit_errors::AreaOutOfRange& e) const {
        return "area index " + to_string(e.area) + " out of range - disc has " + to_string(e.n_areas) + " area(s)";
    }
    std::string operator()(const edit_errors::DiscNotTyped&) const {
        return "disc did not decode into a typed SACD model - cannot edit";
    }
    std::string operator()(const edit_errors::RequiredRegionMissing& e) const {
        return "required " + e.what + " region is missing from the disc model";
    }
    std::string operator()(const edit_errors::WireOpFieldMismatch& e) const {
        // The negated flag describes the variant that was actually passed: with expected_phonetic
        // true the text reads "that variant is non-phonetic but ... requires a phonetic field".
        return e.op + " dispatched with MasterField::" + e.field + " - that variant is " +
               phonetic_word(!e.expected_phonetic) + " but " + e.op + " requires a " +
               phonetic_word(e.expected_phonetic) + " field";
    }
    std::string operator()(const edit_errors::WireOpTrackFieldMismatch& e) const {
        return e.op + " dispatched with TrackField::" + e.field + " - that variant is " +
               phonetic_word(!e.expected_phonetic) + " but " + e.op + " requires a " +
               phonetic_word(e.expected_phonetic) + " field";
    }
    std::string operator()(const edit_errors::IsoMissing& e) const {
        return "the original ISO is no longer at " + e.path + " - use \"Locate ISO\" to point at where it is now";
    }
    std::string operator()(const edit_errors::PlanEditFailed& e) const {
        // The stored index is zero-based and shown one-based, so index 0 prints "edit #1"; the
        // nested message follows the colon and is empty when there is no source.
        return "edit #" + to_string(e.index + 1) + " in plan failed: " + (e.source ? e.source->message() : "");
    }
    std::string operator()(const edit_errors::LocaleLimitReached& e) const {
        return "cannot add locale - disc already has the format's maximum of " + to_string(e.current) +
               " text channel(s)";
    }
    std::string operator()(const edit_errors::CannotRemoveLastLocale&) const {
        return "cannot remove the last locale - disc must keep at least one text channel";
    }
    std::string operator()(const edit_errors::InvalidCharSet& e) const {
        return "invalid char_set code " + to_string(e.char_set_code) +
               " (must be 1..=7; 0 means 'not used' and 8..=255 are reserved)";
    }
    std::string operator()(const edit_errors::LocaleAlreadyExists& e) const {
        // The language goes through language_text, so it appears quoted or as a byte pair
        // depending on its bytes.
        return "locale (language=" + language_text(e.language) + ", char_set_code=" + to_string(e.char_set_code) +
               ") already exists on this disc";
    }
    std::string operator()(const edit_errors::OpaqueTrackTextBlocksLocaleEdit& e) const {
        return "cannot add/remove a locale - area " + to_string(e.area) +
               " has tracks (AreaToc.track_count > 0) but its TrackText block failed to parse and stayed opaque; "
               "bumping AreaToc.N_Text_Channels without growing/shrinking the TrackText position table would "
               "silently corrupt the disc (spec §3.2.6 Fig 3-43)";
    }
    std::string operator()(const edit_errors::EmptyTextChannelsRequireNormalizeFirst& e) const {
        return "this disc is a non-standard home-made SACD-R - area " + to_string(e.area) +
               " declares text channels but stores no text and has no track-title table, so it does not conform "
               "to the SACD spec; bring the disc to standard first, then edit";
    }
    // The message carried by the Sacd alternative is passed through unchanged.
    std::string operator()(const edit_errors::Sacd& e) const { return e.message; }
    std::string operator()(const edit_errors::Reflow& e) const {
        // Wraps the nested ReflowError's own message, so reflow detail reaches the user through
        // ReflowMessageOf.
        return "could not make room to fit the edit: " + e.error.message();
    }
};

// The separator goes only between items; an empty list gives an empty string and one item gives
// that item alone.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// One overload per ReflowError alternative, producing the English texts that edit_errors::Reflow
// embeds.
struct ReflowMessageOf {
    std::string operator()(const ReflowError::DiscNotTyped&) const {
        return "disc did not decode into a typed SACD model - cannot reflow";
    }
    std::string operator()(const ReflowError::TooManyAreas& e) const {
        return "disc declares " + to_string(e.count) + " areas - the format caps an audio disc at 2 (Stereo + Multichannel)";
    }
    std::string operator()(const ReflowError::AreaTocBPresent&) const {
        return "disc carries Area TOC-B (TOC-3/TOC-4) - a layout this pass does not model; refusing";
    }
    std::string operator()(const ReflowError::StructureNotTyped& e) const {
        return "required structure " + e.what + " in area " + to_string(e.area) + " is not typed - cannot reflow";
    }
    std::string operator()(const ReflowError::MirrorSyncFailed& e) const { return "master TOC mirror sync failed: " + e.text; }
    std::string operator()(const ReflowError::MalformedLayout& e) const {
        return "region layout is malformed - cannot derive pointers: " + e.text;
    }
    std::string operator()(const ReflowError::PostconditionFailed& e) const {
        // Gives the number of remaining issues and then each issue separated by "; ".
        return "relayout post-condition failed - validate_layout still reports " + to_string(e.issues.size()) +
               " issue(s): " + joined(e.issues, "; ");
    }
    std::string operator()(const ReflowError::TrackList3Present& e) const {
        return "area " + to_string(e.area) +
               " Area TOC-A carries a Track_List_3 (Track_List_3_Ptr != 0), which the format forbids in TOC-A "
               "(§3.2.1.3.5) and which holds absolute audio LSNs we cannot safely reshift; refusing rather than risk "
               "corrupting the rip";
    }
    std::string operator()(const ReflowError::TrailingListOutOfBounds& e) const {
        return "area " + to_string(e.area) +
               " has a trailing List_Pointer at or beyond Area_TOC_Length - the list is not contained in the declared "
               "Area TOC (spec §3.2.1.1.3); refusing rather than risk a corrupt pointer";
    }
    std::string operator()(const ReflowError::AreaTocTooLarge& e) const {
        return "area " + to_string(e.area) + " Area_TOC_Length is already " + to_string(e.length) +
               " sectors - no room to grow Track_Text (cap is 79 sectors / Track_Text 32 sectors)";
    }
    std::string operator()(const ReflowError::PostAudioAreaPresent&) const {
        return "growing Track_Text needs to relocate the audio, but the disc carries a post-audio structure "
               "(Extension TOC/data, EKB2, or Revocation Data) whose pointers this pass does not recompute; refusing";
    }
    std::string operator()(const ReflowError::NonEmptyTail&) const {
        return "growing Track_Text needs to relocate the audio, but the disc carries a non-empty trailing region "
               "(e.g. Extra Data Area) that would be shifted with no pointer to fix; refusing";
    }
    std::string operator()(const ReflowError::FsTransform& e) const {
        // Uses the transform error's display text rather than a debug form.
        return "transforming the disc's ISO9660/UDF bridge file system for the relocated audio failed: " +
               e.error.display();
    }
    std::string operator()(const ReflowError::AccessListPresent& e) const {
        return "growing Track_Text needs to relocate the audio, but area " + to_string(e.area) +
               " carries an Access_List (DST seek index) this pass could not safely rewrite (it did not parse, an "
               "address would overflow, or it is declared but not present); refusing rather than leave its absolute "
               "audio Sector Numbers stale (editing without growth, and growth that fits the existing gap, still "
               "work)";
    }
    std::string operator()(const ReflowError::AccessListReadFailed& e) const {
        return "could not read an area's Access_List bytes from the source ISO to relocate the audio: " + e.text;
    }
};

// The pieces of a debug form: texts in double quotes with backslash escapes, characters in
// single quotes, numbers in decimal, truth values as true or false, lists in square brackets.
std::string escaped(std::string_view text, char quote) {
    // The output opens and closes with the requested quote, double for texts and single for
    // characters.
    std::string out(1, quote);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only the chosen quote is escaped, so a double quote passes through unchanged inside a
        // single-quoted character.
        if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\u{";
            if (u >= 0x10) out += hex[u >> 4];
            out += hex[u & 0xF];
            out += '}';
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}
std::string debug_text(std::string_view text) { return escaped(text, '"'); }
std::string truth(bool b) { return b ? "true" : "false"; }
// Each element goes through to_string, so byte values print as numbers; {101, 110} gives "[101,
// 110]" and an empty range gives "[]".
template <class T>
std::string number_list(const T& values) {
    std::string out = "[";
    bool first = true;
    for (auto v : values) {
        if (!first) out += ", ";
        first = false;
        out += to_string(v);
    }
    return out + "]";
}

// "Name { a: 1, b: 2 }", or "Name" without fields.
class Fields {
public:
    // first_ stays true until the first add, which decides both the opening " { " versus ", " and
    // whether str closes the braces.
    explicit Fields(const char* name) : out_(name) {}
    Fields& add(const char* name, const std::string& value) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += value;
        return *this;
    }
    // Numbers are converted to decimal text and appended through the string overload.
    Fields& add(const char* name, std::uint64_t value) { return add(name, to_string(value)); }
    // Fields("A").add("x", 1).add("y", 2) gives "A { x: 1, y: 2 }", while Fields("A") alone gives
    // just "A".
    std::string str() const { return first_ ? out_ : out_ + " }"; }

private:
    std::string out_;
    bool first_ = true;
};

// Alternatives without data print their bare name, those carrying only a text print Name("..."),
// and those with named fields go through Fields.
struct ReflowDebugOf {
    std::string operator()(const ReflowError::DiscNotTyped&) const { return "DiscNotTyped"; }
    std::string operator()(const ReflowError::TooManyAreas& e) const { return Fields("TooManyAreas").add("count", e.count).str(); }
    std::string operator()(const ReflowError::AreaTocBPresent&) const { return "AreaTocBPresent"; }
    std::string operator()(const ReflowError::StructureNotTyped& e) const {
        return Fields("StructureNotTyped").add("what", debug_text(e.what)).add("area", e.area).str();
    }
    std::string operator()(const ReflowError::MirrorSyncFailed& e) const { return "MirrorSyncFailed(" + debug_text(e.text) + ")"; }
    std::string operator()(const ReflowError::MalformedLayout& e) const { return "MalformedLayout(" + debug_text(e.text) + ")"; }
    std::string operator()(const ReflowError::PostconditionFailed& e) const {
        std::vector<std::string> items;
        for (const std::string& issue : e.issues) items.push_back(debug_text(issue));
        // Each issue is quoted and escaped on its own, then the quoted items are joined with ", "
        // inside brackets.
        return "PostconditionFailed([" + joined(items, ", ") + "])";
    }
    std::string operator()(const ReflowError::TrackList3Present& e) const {
        return Fields("TrackList3Present").add("area", e.area).str();
    }
    std::string operator()(const ReflowError::TrailingListOutOfBounds& e) const {
        return Fields("TrailingListOutOfBounds").add("area", e.area).str();
    }
    std::string operator()(const ReflowError::AreaTocTooLarge& e) const {
        return Fields("AreaTocTooLarge").add("area", e.area).add("length", e.length).str();
    }
    std::string operator()(const ReflowError::PostAudioAreaPresent&) const { return "PostAudioAreaPresent"; }
    std::string operator()(const ReflowError::NonEmptyTail&) const { return "NonEmptyTail"; }
    std::string operator()(const ReflowError::FsTransform& e) const { return "FsTransform(" + debug_text(e.error.display()) + ")"; }
    std::string operator()(const ReflowError::AccessListPresent& e) const {
        return Fields("AccessListPresent").add("area", e.area).str();
    }
    std::string operator()(const ReflowError::AccessListReadFailed& e) const {
        return "AccessListReadFailed(" + debug_text(e.text) + ")";
    }
};

// Mirrors MessageOf alternative for alternative, but gives field names with raw values so the
// exact data stays visible.
struct DebugOf {
    std::string operator()(const edit_errors::FieldTooLong& e) const {
        return Fields("FieldTooLong").add("field", debug_text(e.field)).add("actual_bytes", e.actual_bytes)
            .add("limit_bytes", e.limit_bytes).str();
    }
    std::string operator()(const edit_errors::RepairExceedsHeapBudget& e) const {
        return Fields("RepairExceedsHeapBudget").add("used", e.used).add("budget", e.budget).str();
    }
    std::string operator()(const edit_errors::AliasedPositionsRequireRepairFirst& e) const {
        return Fields("AliasedPositionsRequireRepairFirst").add("aliased_offsets", number_list(e.aliased_offsets)).str();
    }
    std::string operator()(const edit_errors::CharacterNotInCharset& e) const {
        return Fields("CharacterNotInCharset").add("field", debug_text(e.field))
            .add("character", escaped(char_to_utf8(e.character), '\''))
            .add("charset_code", e.charset_code).str();
    }
    std::string operator()(const edit_errors::InvalidIsrc& e) const {
        return Fields("InvalidIsrc").add("value", debug_text(e.value)).str();
    }
    std::string operator()(const edit_errors::InvalidAlbumSet& e) const {
        return Fields("InvalidAlbumSet").add("size", e.size).add("sequence", e.sequence).str();
    }
    std::string operator()(const edit_errors::InvalidDate& e) const {
        return Fields("InvalidDate").add("year", e.year).add("month", e.month).add("day", e.day).str();
    }
    std::string operator()(const edit_errors::InvalidGenre4& e) const {
        return Fields("InvalidGenre4").add("reason", debug_text(e.reason)).str();
    }
    std::string operator()(const edit_errors::LocaleNotYetTyped& e) const {
        return Fields("LocaleNotYetTyped").add("locale", e.locale).str();
    }
    std::string operator()(const edit_errors::LocaleOutOfRange& e) const {
        return Fields("LocaleOutOfRange").add("locale", e.locale).add("n_text_channels", e.n_text_channels).str();
    }
    std::string operator()(const edit_errors::TrackOutOfRange& e) const {
        return Fields("TrackOutOfRange").add("track", e.track).add("n_tracks", e.n_tracks).str();
    }
    std::string operator()(const edit_errors::AreaOutOfRange& e) const {
        return Fields("AreaOutOfRange").add("area", e.area).add("n_areas", e.n_areas).str();
    }
    std::string operator()(const edit_errors::DiscNotTyped&) const { return "DiscNotTyped"; }
    std::string operator()(const edit_errors::RequiredRegionMissing& e) const {
        return Fields("RequiredRegionMissing").add("what", debug_text(e.what)).str();
    }
    std::string operator()(const edit_errors::WireOpFieldMismatch& e) const {
        // field is written bare while op is quoted, so the field reads as a variant name.
        return Fields("WireOpFieldMismatch").add("op", debug_text(e.op)).add("field", e.field)
            .add("expected_phonetic", truth(e.expected_phonetic)).str();
    }
    std::string operator()(const edit_errors::WireOpTrackFieldMismatch& e) const {
        return Fields("WireOpTrackFieldMismatch").add("op", debug_text(e.op)).add("field", e.field)
            .add("expected_phonetic", truth(e.expected_phonetic)).str();
    }
    std::string operator()(const edit_errors::IsoMissing& e) const { return "IsoMissing(" + debug_text(e.path) + ")"; }
    std::string operator()(const edit_errors::PlanEditFailed& e) const {
        // The nested error's debug form is embedded in full, recursing through any further
        // PlanEditFailed; a missing source prints None.
        return Fields("PlanEditFailed").add("index", e.index).add("source", e.source ? e.source->debug() : "None").str();
    }
    std::string operator()(const edit_errors::LocaleLimitReached& e) const {
        return Fields("LocaleLimitReached").add("current", e.current).str();
    }
    std::string operator()(const edit_errors::CannotRemoveLastLocale&) const { return "CannotRemoveLastLocale"; }
    std::string operator()(const edit_errors::InvalidCharSet& e) const {
        return Fields("InvalidCharSet").add("char_set_code", e.char_set_code).str();
    }
    std::string operator()(const edit_errors::LocaleAlreadyExists& e) const {
        // Unlike the message, the language is always shown as its two byte values, whether
        // printable or not.
        return Fields("LocaleAlreadyExists").add("language", number_list(e.language))
            .add("char_set_code", e.char_set_code).str();
    }
    std::string operator()(const edit_errors::OpaqueTrackTextBlocksLocaleEdit& e) const {
        return Fields("OpaqueTrackTextBlocksLocaleEdit").add("area", e.area).str();
    }
    std::string operator()(const edit_errors::EmptyTextChannelsRequireNormalizeFirst& e) const {
        return Fields("EmptyTextChannelsRequireNormalizeFirst").add("area", e.area).str();
    }
    std::string operator()(const edit_errors::Sacd& e) const { return "Sacd(" + debug_text(e.message) + ")"; }
    // The nested ReflowError's debug form is embedded as it is, with no added quoting.
    std::string operator()(const edit_errors::Reflow& e) const { return "Reflow(" + e.error.debug() + ")"; }
};

}  // namespace

std::string EditError::message() const { return std::visit(MessageOf{}, value); }

std::string EditError::debug() const { return std::visit(DebugOf{}, value); }

// Follows PlanEditFailed sources until it reaches a different alternative or a wrapper with no
// source. PlanEditFailed(2, PlanEditFailed(0, InvalidIsrc)) yields the InvalidIsrc error, and a
// wrapper without a source yields itself.
const EditError& EditError::innermost() const {
    const EditError* e = this;
    while (auto* wrapped = e->as<edit_errors::PlanEditFailed>()) {
        if (!wrapped->source) break;
        e = wrapped->source.get();
    }
    return *e;
}

std::string ReflowError::message() const { return std::visit(ReflowMessageOf{}, value); }

std::string ReflowError::debug() const { return std::visit(ReflowDebugOf{}, value); }

}  // namespace sacd
