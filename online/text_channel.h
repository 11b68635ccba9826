// Which text channel a release's text needs: the disc's own channels (plain ASCII or Latin-1
// text), or a channel of its own in the one East Asian character set that holds all of it, chosen
// from the script of the text and, where several sets would do, from the disc's region. A text
// that no single set holds, or whose set cannot be told, is refused with the remedy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/model.h"
#include "online/release_edits.h"
#include "platform/result.h"
#include "sacd/charset.h"
#include "sacd/describe/description.h"
#include "sacd/disc.h"
#include "sacd/master_toc.h"

namespace online::text_channel {

// What the decision needs to know about the disc.
struct DiscFacts {
    std::vector<sacd::TextChannel> channels;  // the Master TOC's text channels, in order
    bool needs_normalization = false;         // declares text channels but stores no text
    std::vector<std::string> isrc_countries;  // the country part of every valid ISRC, area and track order
};
DiscFacts disc_facts(const sacd::Disc& disc, const sacd::describe::DiscDescription& description);

// The release's texts that will be written, joined by single blanks: artist, title, then per track
// of the chosen disc its title, performer, songwriter, composer and arranger.
std::string release_sample(const model::ReleaseInfo& release, std::uint32_t disc_number);

// The sets that can store the whole sample, in the order they are preferred.
std::vector<sacd::CharSet> candidates(std::string_view sample);

// CN, HK, JP, KR, MO or TW for a release country given as a code or a name; nothing otherwise.
std::optional<std::string> region_of_country(std::string_view country);
// The set a region code points at.
std::optional<sacd::CharSet> region_charset(std::string_view region);

// The language code ("ja", "ko", "zh", "en") and the script's name (selected language) of a set.
std::array<std::uint8_t, 2> language_of(sacd::CharSet charset);
std::string script_of(sacd::CharSet charset);

struct Refusal {
    enum class Kind {
        SeveralNoRegion,     // several sets hold the text and nothing on the disc picks one
        SeveralWrongRegion,  // several sets hold it and the disc's region points at none of them
        MixedScripts,        // every character fits some set, but no one set holds them all
        NoCharsetFits,       // some characters fit no set at all
    };
    Kind kind = Kind::MixedScripts;
    std::vector<sacd::CharSet> candidates;  // Several*: the sets, the first one suggested
    std::string region;                     // SeveralWrongRegion: the region found
    std::vector<char32_t> characters;       // NoCharsetFits: each once, in order of appearance

    // The message, in the selected language (the caller adds "edit: ").
    std::string text() const;
};

// The set the sample needs: the script decides where it is telling (kana, Hangul, ideographs only
// Big5 holds, ASCII, Latin-1), otherwise the only candidate, otherwise the first region code (in
// `regions` order) whose set is a candidate.
platform::Result<sacd::CharSet, Refusal> decide_charset(std::string_view sample,
                                                        const std::vector<std::string>& regions);

// Where the release's text goes when it needs a channel of its own.
struct ChannelTarget {
    sacd::CharSet charset = sacd::CharSet::Value::Iso646;
    std::array<std::uint8_t, 2> language{};
    std::uint8_t locale = 0;  // the channel the release's text edits are pointed at
    bool add = true;          // false: the disc already has a channel of this language and set
    bool normalize = false;   // the disc is reset to no text first, so the new channel is channel 0
};

// The whole decision for a release: nothing when the text goes to the disc's own channels.
platform::Result<std::optional<ChannelTarget>, Refusal> decide_text_channel(const model::ReleaseInfo& release,
                                                                            std::uint32_t disc_number,
                                                                            const DiscFacts& disc);

// The channel a command line adds itself (its first AddLocale), as the release's channel: the
// release's text goes there rather than into the disc's first channel. `normalize`: the disc is
// reset to no text first.
ChannelTarget chosen_channel(const sacd::edit::edits::AddLocale& add, const DiscFacts& disc, bool normalize);

// The line that tells the user where the imported text goes (selected language).
std::string announcement(const ChannelTarget& target);

// Points the release's text edits at the target's channel; when the channel is new, its AddLocale
// goes in front of them and the credit positions move up by one.
void redirect_release(ReleaseEdits& release, const ChannelTarget& target);

}  // namespace online::text_channel
