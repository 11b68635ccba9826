/*
 * Turns a parsed disc's audio areas into output files in stages. It picks album and track tags
 * from the disc description and master TOC, then plans one area with plan_area: checks, track
 * selection, demultiplexing, and either segmentation or edit-master markers, ending with every
 * output path. Nothing is written during planning. write_area then makes the area folder and
 * writes each planned file to a side file that finalize flushes, closes and renames into place,
 * removing it on failure. Frames reach the container writers through source closures, with
 * FrameCounter reporting progress and the observer polled for cancellation. extract_area runs the
 * two stages in order, and check_distinct_outputs refuses plans whose paths collide.
 */
#include "sacd/audio/extract.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <set>

#include "platform/buffered_writer.h"
#include "platform/file_kind.h"
#include "platform/system.h"
#include "sacd/audio/demux.h"
#include "sacd/audio/dsdiff_writer.h"
#include "sacd/audio/dsf_writer.h"
#include "sacd/audio/extract_messages.h"
#include "sacd/audio/frame_reader.h"
#include "sacd/audio/parallel_decoder.h"
#include "sacd/charset.h"
#include "sacd/describe/unsafe_text.h"
#include "sacd/genre_table.h"

namespace sacd::audio {

using i18n::tr;
using i18n::trf;
using platform::err;
namespace m = extract_msg;

namespace {

// An empty string counts as absent, so the fallbacks below pass over blank fields.
std::optional<std::string> present_or_none(const std::optional<std::string>& text) {
    if (text && !text->empty()) return text;
    return std::nullopt;
}

// Returns the first text that is present and non-empty, in the order given. For example,
// {album_artist = "", album_artist_phonetic = "X"} gives "X". The result is nullopt when every
// text is absent or blank.
std::optional<std::string> first_present(std::initializer_list<const std::optional<std::string>*> texts) {
    for (const auto* t : texts)
        if (auto v = present_or_none(*t)) return v;
    return std::nullopt;
}

// Strips ASCII whitespace from both ends. For "  ab ", b = 2 and e = 3, so the length is e - b + 1
// = 2 and the result is "ab". An empty or all-whitespace input gives "".
std::string trim(std::string_view s) {
    const auto* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// An absent reference, or one genre_ref_name cannot resolve, gives nullopt.
std::optional<std::string> genre_name(const std::optional<describe::GenreRef>& ref) {
    if (!ref) return std::nullopt;
    auto name = genre_ref_name(ref->table, ref->index);
    if (!name) return std::nullopt;
    return std::string(*name);
}

// An unresolvable entry is skipped rather than ending the search, so a later valid genre still
// counts.
std::optional<std::string> first_genre_name(const std::vector<describe::GenreRef>& refs) {
    for (const auto& r : refs)
        if (auto n = genre_name(r)) return n;
    return std::nullopt;
}

// A decimal number with an optional leading "+", nothing else.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
    // std::from_chars does not accept a '+', so it is dropped first. A lone "+" then fails as
    // empty. "-5" fails because the target is unsigned, "12a" fails the end-pointer check, and a
    // value too large for 64 bits fails with an error code.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Used only to format seconds in the timing log lines.
std::string seconds_2(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", s);
    return buf;
}

// By the area's own signature: a multichannel area may declare any loudspeaker configuration,
// 0 included, and must still not share the stereo area's folder.
std::string area_label(const AreaToc& toc) { return toc.multichannel ? "Multichannel" : "Stereo"; }

// The generic EditMaster format is labelled by the area's own coding, because a DST area's frames
// are kept as DST. The final "?" is reached only for a value outside the listed enumerators.
std::string format_label(OutputFormat format, bool dst_area) {
    switch (format) {
        case OutputFormat::Dsf: return "DSF";
        case OutputFormat::Dsdiff: return "DFF-DSD";
        case OutputFormat::DsdiffDst: return "DFF-DST";
        case OutputFormat::EditMaster: return dst_area ? "Edit Master DST" : "Edit Master DSD";
        case OutputFormat::EditMasterDst: return "Edit Master DST";
    }
    return "?";
}

std::string io_text(const platform::IoError& e) { return e.text; }

}  // namespace

// The text record with locale 0 is preferred, and otherwise the first record is used. Catalog and
// genre try the album-level value before the disc-level one.
ExtractTags ExtractTags::build(const std::optional<describe::DiscDescription>& description, const MasterToc* master_toc) {
    ExtractTags tags;
    if (description) {
        const describe::MasterTextDescription* record = nullptr;
        for (const auto& mt : description->master_text)
            if (mt.locale == 0) {
                record = &mt;
                break;
            }
        if (!record && !description->master_text.empty()) record = &description->master_text.front();
        if (record) {
            tags.album = present_or_none(record->album_title);
            // With no master TOC, the disc counts as a single disc.
            const bool single_disc = !master_toc || master_toc->album_set_size < 2;
            tags.artist = first_present({&record->album_artist, &record->album_artist_phonetic});
            // The disc artist stands in for a missing album artist only on a single disc, never
            // within a set of two or more.
            if (!tags.artist && single_disc) tags.artist = first_present({&record->disc_artist, &record->disc_artist_phonetic});
            tags.publisher = present_or_none(record->album_publisher);
            tags.copyright = present_or_none(record->album_copyright);
        }
        tags.catalog = first_present({&description->album_catalog, &description->disc_catalog});
        tags.genre = first_genre_name(description->album_genre);
        if (!tags.genre) tags.genre = first_genre_name(description->disc_genre);
        // The description lists typed areas only; each goes to its place among the disc's areas.
        for (const auto& area : description->areas) {
            // Tracks are indexed by the area's own index, and the outer vector grows to fit. Areas
            // with indexes 0 and 2 give three lists, with tracks[1] left empty.
            if (area.index >= tags.tracks.size()) tags.tracks.resize(static_cast<std::size_t>(area.index) + 1);
            std::vector<Track>& tracks = tags.tracks[static_cast<std::size_t>(area.index)];
            for (const auto& t : area.tracks)
                tracks.push_back(Track{present_or_none(t.title), present_or_none(t.performer),
                                       present_or_none(t.composer), present_or_none(t.isrc), genre_name(t.genre),
                                       present_or_none(t.songwriter)});
        }
    }
    if (master_toc) {
        // A year of 0 is taken as no date and leaves year unset.
        if (master_toc->disc_date_year != 0) tags.year = master_toc->disc_date_year;
        tags.disc_number = master_toc->album_sequence_number;
        tags.disc_total = master_toc->album_set_size;
    }
    return tags;
}

// Result for "com3.txt": the stem "COM3" is reserved, so "_com3.txt". Result for "a:b.": ':'
// becomes '_' and the trailing dot goes, so "a_b". Input that leaves nothing becomes "_".
std::string sanitize_component(std::string_view text) {
    // Control and bidirectional characters (one or more bytes each) become one "_" apiece.
    std::string out = describe::replace_unsafe_chars(text, "_");
    for (char& c : out)
        if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|')
            c = '_';
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.empty()) return "_";
    // Reserved names are matched on the part before the first dot. With no dot, find returns npos
    // and substr takes the whole string.
    std::string stem = out.substr(0, out.find('.'));
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL"};
    bool reserved = std::find(std::begin(kReserved), std::end(kReserved), stem) != std::end(kReserved);
    // Reserved here are COM1 to COM9 and LPT1 to LPT9. COM0 and LPT0 are not caught.
    if (!reserved && stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        reserved = true;
    if (reserved) out.insert(out.begin(), '_');
    return out;
}

// Cuts to at most max_bytes bytes of UTF-8.
std::string shorten_component(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t cut = max_bytes;
    // Never inside a character: back off over continuation bytes (10xxxxxx).
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string out(text.substr(0, cut));
    // What the cut leaves at the end must still be a valid name ending.
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string disc_prefix(const ExtractTags& tags) {
    // A prefix appears only within a set of two or more discs with a nonzero sequence number. Disc
    // 2 of 3 gives "2-".
    if (!tags.disc_total || *tags.disc_total < 2 || !tags.disc_number || *tags.disc_number == 0) return {};
    return std::to_string(*tags.disc_number) + "-";
}

std::string track_filename(std::uint32_t number, std::uint32_t track_count, const std::optional<std::string>& title,
                           std::string_view extension, std::string_view disc) {
    // Numbers are zero-padded to at least two digits, or to the width of track_count. Track 7 of
    // 12 gives "07", and track 7 of 120 gives "007".
    const std::size_t width = std::max<std::size_t>(2, std::to_string(track_count).size());
    std::string num = std::to_string(number);
    if (num.size() < width) num.insert(0, width - num.size(), '0');
    const std::string prefix = std::string(disc) + num + " - ", suffix = "." + std::string(extension);
    std::string name = title ? trim(*title) : std::string();
    if (!name.empty()) {
        // The number and the extension are kept whole; the title gives way, so that the name
        // with its side-file suffix still fits one path component.
        const std::size_t room = kMaxComponentBytes - kPartialSuffix.size() - prefix.size() - suffix.size();
        name = shorten_component(sanitize_component(name), room);
    }
    // An absent or blank title, or one cut away entirely, gives a name such as "03 - Track.dsf".
    if (name.empty()) name = "Track";
    return prefix + name + suffix;
}

platform::Path partial_path(const platform::Path& path) {
    platform::Path p = path;
    p += std::string(kPartialSuffix);
    return p;
}

// The folder name comes from the first source that applies. A user-given name is used first. Next
// comes "Artist - Album (Year)" from the tags: artist "A", album "B" and year 1999 give "A - B
// (1999)". Last comes the image file's stem.
platform::Path album_folder(const ExtractOptions& options, const ExtractTags& tags, const std::string& image_path) {
    std::string name;
    if (options.album_name && !trim(*options.album_name).empty()) {
        name = sanitize_component(*options.album_name);
    } else if (tags.album && !trim(*tags.album).empty()) {
        name = tags.artist && !trim(*tags.artist).empty() ? trim(*tags.artist) + " - " + trim(*tags.album)
                                                           : trim(*tags.album);
        if (tags.year) name += " (" + std::to_string(*tags.year) + ")";
        name = sanitize_component(name);
    } else {
        const platform::Path p(image_path);
        // A path ending in ".." names no real file, so it gives no stem. An empty stem, or one
        // that is not valid UTF-8, becomes "disc".
        std::string stem = p.filename() == ".." ? std::string() : p.stem().string();
        if (stem.empty() || stem == ".." || !is_valid_utf8(stem)) stem = "disc";
        name = sanitize_component(stem);
    }
    // Shortening happens after sanitizing, so a cut cannot undo the reserved-name or punctuation
    // rules. It can leave the name empty, hence the second "_".
    name = shorten_component(name, kMaxComponentBytes);
    if (name.empty()) name = "_";
    return options.output_folder / name;
}

// Items are separated by commas, and each is a number or an inclusive range "a-b", with whitespace
// allowed around either. The result is sorted with duplicates merged through the set. For example,
// "3, 1-2,2" with 5 tracks gives [1, 2, 3].
platform::Result<std::vector<std::uint8_t>, std::string> parse_track_selection(std::string_view text,
                                                                             std::size_t track_count) {
    std::set<std::uint8_t> selected;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // An empty item, from ",," or a trailing comma, is refused rather than skipped.
        if (item.empty()) return err(trf(m::kEmptySelectionItem, {{"selection", text}}));
        const auto dash = item.find('-');
        if (dash != std::string::npos) {
            auto a = parse_decimal(trim(std::string_view(item).substr(0, dash)));
            auto b = parse_decimal(trim(std::string_view(item).substr(dash + 1)));
            // A range needs both ends numeric and 1 ≤ a ≤ b. "-3" fails on its empty first end,
            // and "3-1" fails on its order.
            if (!a || !b || *a == 0 || *a > *b) return err(trf(m::kBadRange, {{"item", item}}));
            if (*b > track_count)
                return err(trf(m::kTrackOutOfRange, {{"n", *b}, {"count", track_count}}));
            // Each inserted value is already bounded by track_count before the narrowing cast.
            for (std::uint64_t n = *a; n <= *b; ++n) selected.insert(static_cast<std::uint8_t>(n));
        } else {
            auto n = parse_decimal(item);
            if (!n) return err(trf(m::kBadNumber, {{"item", item}}));
            if (*n == 0 || *n > track_count) return err(trf(m::kTrackOutOfRange, {{"n", *n}, {"count", track_count}}));
            selected.insert(static_cast<std::uint8_t>(*n));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (selected.empty()) return err(tr(m::kNoTracksSelected));
    return std::vector<std::uint8_t>(selected.begin(), selected.end());
}

// Publishes a written side file under its final name, in a fixed order: flush buffered data, close
// the file, then rename. Each step's failure removes the side file, so a final name is only ever
// given to a complete file.
platform::Result<void, std::string> finalize(const platform::Result<void, ContainerError>& written,
                                             platform::BufferedWriter& writer, platform::File& file,
                                             const platform::Path& partial, const platform::Path& final_path) {
    if (written.ok()) {
        auto flushed = writer.flush();
        if (!flushed) {
            (void)file.close();
            (void)platform::remove_file(partial);
            return err(trf(m::kWriteFailed, {{"error", ContainerError::write(flushed.error()).message()}}));
        }
        auto closed = file.close();
        if (!closed) {
            (void)platform::remove_file(partial);
            return err(trf(m::kWriteFailed, {{"error", ContainerError::write(closed.error()).message()}}));
        }
        // rename_replace takes the place of any existing entry at final_path. That entry was
        // allowed there only with --overwrite, which plan_area checks.
        auto renamed = platform::rename_replace(partial, final_path);
        if (!renamed) {
            (void)platform::remove_file(partial);
            return err(trf(m::kCouldNotRename,
                           {{"partial", partial.string()}, {"final", final_path.string()}, {"error", renamed.error().text}}));
        }
        return {};
    }
    // Nothing may still be writing to the file when it is closed.
    (void)writer.flush();
    (void)file.close();
    (void)platform::remove_file(partial);
    // A frame that could not be read, decoded or encoded is no write failure: said as it is.
    if (!written.error().is_write_failure()) return err(written.error().message());
    return err(trf(m::kWriteFailed, {{"error", written.error().message()}}));
}

namespace {

// number is 1-based. The track's own texts are used when the description has an entry at
// (area_index, number). Artist and genre fall back to album-level values, while album-level fields
// always come from tags.
TrackMeta track_meta(const ExtractTags& tags, std::size_t area_index, std::uint8_t number, std::size_t track_total,
                     std::uint8_t channels) {
    TrackMeta meta;
    const ExtractTags::Track* t = nullptr;
    if (area_index < tags.tracks.size() && number >= 1 && number <= tags.tracks[area_index].size())
        t = &tags.tracks[area_index][number - 1];
    if (t) {
        meta.title = t->title;
        meta.composer = t->composer;
        meta.isrc = t->isrc;
        meta.songwriter = t->songwriter;
        meta.performer = t->performer;
    }
    // A track's performer outranks the album artist. The album artist is still kept separately in
    // album_artist.
    meta.artist = t && t->performer ? t->performer : tags.artist;
    meta.genre = t && t->genre ? t->genre : tags.genre;
    meta.album = tags.album;
    meta.publisher = tags.publisher;
    meta.copyright = tags.copyright;
    meta.catalog = tags.catalog;
    meta.album_artist = tags.artist;
    meta.track_number = number;
    meta.track_total = static_cast<std::uint32_t>(track_total);
    meta.year = tags.year;
    meta.disc_number = tags.disc_number;
    meta.disc_total = tags.disc_total;
    meta.sampling_frequency = kDsdSamplingFrequency;
    meta.channel_count = channels;
    return meta;
}

}  // namespace

// Does every check and read an area needs before any output exists, and returns the folder, jobs
// and frames for write_area. Its numbered steps jump from 5 to 7.
platform::Result<AreaPlan, std::string> plan_area(ByteSource& source, const Disc& disc, std::size_t area_index,
                                                  const ExtractOptions& options, const ExtractTags& tags,
                                                  const platform::Path& album, const ExtractObserver& observer) {
    auto log = [&](const std::string& line) {
        if (observer.log) observer.log(line);
    };
    const bool timings = options.tuning.timings;

    // 1-3: the area and its lists.
    if (area_index >= disc.areas.size()) return err(trf(m::kNoAreaWithIndex, {{"i", area_index}}));
    const DiscArea& area = disc.areas[area_index];
    const AreaToc* toc = area.area_toc();
    if (!toc)
        return err(trf(m::kAreaNotTyped,
                       {{"error", EditError{edit_errors::RequiredRegionMissing{"AreaToc (TOC-1)"}}.message()}}));
    const std::uint8_t frame_format = toc->frame_format_code();
    const bool dst = toc->dst_coded();
    // Plain DSD is accepted only with frame format 2 or 3 and exactly two channels. DST areas skip
    // both checks.
    if (!dst && frame_format != 2 && frame_format != 3)
        return err(trf(m::kUnsupportedFrameFormat, {{"value", int{frame_format}}}));
    if (!dst && toc->channel_count != 2) return err(trf(m::kPlainMustBeStereo, {{"n", int{toc->channel_count}}}));
    const Trl1* trl1 = area.trl1();
    if (!trl1) return err(tr(m::kNoTrl1));
    const Trl2* trl2 = area.trl2();
    if (!trl2) return err(tr(m::kNoTrl2));

    // 4: the selection. An edit master holds the whole area.
    const bool edit_master = is_edit_master(options.format);
    std::vector<std::uint8_t> selection;
    // The selection is checked here only against the TOC's track count, and again at step 8
    // against the segmented tracks.
    if (options.track_selection && !edit_master) {
        auto parsed = parse_track_selection(*options.track_selection, toc->track_count);
        if (!parsed) return err(parsed.error());
        selection = std::move(parsed).value();
    }
    std::vector<TimeCode> starts, durations;
    for (const auto& e : trl2->starts) starts.push_back(e.time);
    for (const auto& e : trl2->durations) durations.push_back(e.time);

    // 5: demultiplex.
    DemuxRequest request;
    // The audio is read where it lies in the image.
    request.first_byte = area.audio.source.offset;
    request.byte_length = area.audio.source.length;
    request.frame_format = frame_format;
    request.channel_count = toc->channel_count;
    if (!selection.empty()) {
        request.stop_frame = track_subset_stop_tc(selection, starts, durations);
        // The pause after the highest selected track is scanned too (up to the next track's
        // start): appended it is part of that track, dropped it is counted in the note.
        const std::uint8_t highest = selection.back();
        // starts is 0-based, so starts[highest] is the start of the track after the highest
        // selected one. For a selection of [2], that is track 3's start. It is used only when that
        // track exists and has a time, and it can only move the stop later.
        if (request.stop_frame && highest < starts.size() && !starts[highest].is_none())
            request.stop_frame = std::max<std::uint32_t>(*request.stop_frame, starts[highest].to_frames());
    }
    bool stop_asked = false;
    // The lambda remembers whether the observer asked to stop. A demux failure after cancellation
    // is then reported as kCancelled rather than as a demux error.
    request.cancelled = [&] { return stop_asked = observer.cancelled && observer.cancelled(); };
    const std::uint64_t t0 = platform::monotonic_ns();
    DemuxStats stats;
    auto frames = demultiplex(source, request, &stats);
    if (!frames)
        return err(stop_asked ? tr(m::kCancelled) : trf(m::kDemuxFailed, {{"error", frames.error().display()}}));
    if (timings)
        log("[extract-timings] area demux: " + seconds_2((platform::monotonic_ns() - t0) / 1e9) + "s (io " +
            seconds_2(stats.io_seconds) + "s / parse " + seconds_2(stats.parse_seconds) + "s; " +
            std::to_string(frames->frames.size()) + " frames, " + std::to_string(stats.sectors) + " sectors)");

    AreaPlan plan;
    plan.area_index = area_index;
    // The folder is named like "Stereo [DSF]" or "Multichannel [Edit Master DST]".
    plan.folder = album / (area_label(*toc) + " [" + format_label(options.format, dst) + "]");
    plan.dst = dst;
    plan.channel_count = toc->channel_count;

    // Whatever stands at a final name (a file, a link, a dangling link) is taken only with
    // --overwrite, and then replaced as an entry by the rename: nothing is written through a link.
    auto check_outputs = [&]() -> platform::Result<void, std::string> {
        for (const PlannedTrack& job : plan.jobs) {
            const platform::FileKind kind = platform::entry_kind_of(job.path);
            if (kind == platform::FileKind::None) continue;
            if (!options.overwrite) return err(trf(m::kFileExists, {{"path", job.path.string()}}));
            if (kind == platform::FileKind::Folder)
                return err(trf(m::kCannotReplaceFolder, {{"path", job.path.string()}}));
        }
        return {};
    };

    // 7: an edit master is one file of the whole area, its tracks marked inside it.
    if (edit_master) {
        plan.track_total = toc->track_count;
        // The job uses stream 0, number 1 and expects 0 frames, so write_area's missing-frames
        // check never applies to an edit master.
        plan.jobs.push_back(PlannedTrack{0, 1, plan.folder / (disc_prefix(tags) + "Edit Master.dff"), 0});
        if (auto free = check_outputs(); !free) return err(std::move(free).error());
        auto markers = build_markers(starts, durations);
        if (!markers) return err(trf(m::kBuildingMarkersFailed, {{"error", markers.error().message()}}));
        plan.edit_master = EditMasterPlan{std::move(markers).value(), build_em_tags(disc, area, toc->track_count),
                                          emid_text(options.image_path, toc->channel_count)};
        // The whole frame list is kept unsegmented, and the marker list alone carries the track
        // boundaries.
        plan.tracks.frame_list = std::move(frames).value();
        return plan;
    }

    // 8: segment.
    const std::uint64_t t1 = platform::monotonic_ns();
    auto tracks =
        segment(std::move(frames).value(), trl1->start_lsns, toc->audio_lsn_start, starts, durations, options.gaps);
    if (!tracks) return err(trf(m::kSegmentationFailed, {{"error", tracks.error().display()}}));
    if (timings) log("[extract-timings] segment: " + seconds_2((platform::monotonic_ns() - t1) / 1e9) + "s");
    // No selection means every segmented track, numbered 1 to N.
    if (selection.empty())
        for (std::size_t n = 1; n <= tracks->tracks.size(); ++n) selection.push_back(static_cast<std::uint8_t>(n));
    for (std::uint8_t n : selection)
        if (n == 0 || n > tracks->tracks.size())
            return err(trf(m::kTrackNotInArea, {{"n", int{n}}, {"count", tracks->tracks.size()}}));
    // Reached when segmentation yields no tracks at all.
    if (selection.empty()) return err(tr(m::kNoTrackSelected));

    // 9: every output path first; existing files stop the area before anything is written.
    const std::string extension = options.format == OutputFormat::Dsf ? "dsf" : "dff";
    plan.track_total = tracks->tracks.size();
    for (std::uint8_t n : selection) {
        std::optional<std::string> title;
        if (area_index < tags.tracks.size() && n <= tags.tracks[area_index].size()) title = tags.tracks[area_index][n - 1].title;
        // With the pause appended, a track runs to the next track's start.
        std::uint64_t expected = durations[n - 1].to_frames();
        if (options.gaps == Gaps::Append && n < starts.size())
            expected = std::max<std::uint64_t>(expected, starts[n].to_frames() - starts[n - 1].to_frames());
        plan.jobs.push_back(
            PlannedTrack{static_cast<std::size_t>(n - 1), n,
                         plan.folder / track_filename(n, static_cast<std::uint32_t>(plan.track_total), title, extension,
                                                       disc_prefix(tags)),
                         expected});
    }
    // Paths are checked once all jobs are known, so one name already taken stops the whole area
    // before any file is made.
    if (auto free = check_outputs(); !free) return err(std::move(free).error());
    plan.tracks = std::move(tracks).value();
    return plan;
}

// lexically_normal makes "a/./b" and "a/b" count as one path. It does not resolve links or letter
// case, so such aliases still pass.
platform::Result<void, std::string> check_distinct_outputs(std::span<const AreaPlan> plans) {
    std::set<platform::Path> paths;
    for (const AreaPlan& plan : plans)
        for (const PlannedTrack& job : plan.jobs)
            if (!paths.insert(job.path.lexically_normal()).second)
                return err(trf(m::kPathTwice, {{"path", job.path.string()}}));
    return {};
}

namespace {

// Output is written in large pieces (a track of hundreds of megabytes in a few thousand writes)
// that, with the read window, still fit the processor's second-level cache.
constexpr std::size_t kTrackWriteBuffer = std::size_t{256} << 10;

using FrameResult = platform::Result<void, ContainerError>;

ContainerError cancelled_error() { return ContainerError::cancelled(); }

// Plain-DSD frames as the disc stores them (the two channels' bytes alternating, as DSDIFF
// stores them too), handed over piece by piece straight from the image; each is checked to hold
// 9408 bytes.
FramePieceSource plain_frame_pieces(const FrameList& list, std::span<const MultiplexedFrame> frames,
                                    PieceReader& reader, const std::function<bool()>& cancelled,
                                    const std::function<void()>& frame_read) {
    // The index is shared because std::function copies the lambda, and every copy must advance the
    // same position.
    auto next = std::make_shared<std::size_t>(0);
    return [&list, frames, &reader, cancelled, frame_read, next](const FramePieces& take) -> FrameResult {
        if (cancelled()) return err(cancelled_error());
        if (*next >= frames.size()) return err(ContainerError{container_errors::SourceEndedEarly{frames.size(), *next}});
        const std::size_t index = (*next)++;
        if (auto r = read_plain_dsd_pieces(list.pieces_of(frames[index]), reader, take, index); !r) return r;
        frame_read();
        return {};
    };
}

// The same gathered into one vector per frame, for writers that take whole frames.
ByteFrameSource interleaved_plain_frames(const FrameList& list, std::span<const MultiplexedFrame> frames,
                                         PieceReader& reader, const std::function<bool()>& cancelled,
                                         const std::function<void()>& frame_read) {
    FramePieceSource pieces = plain_frame_pieces(list, frames, reader, cancelled, frame_read);
    // out is cleared each call, so it holds exactly one frame and keeps its capacity between
    // frames.
    return [pieces](std::vector<std::uint8_t>& out) -> FrameResult {
        out.clear();
        return pieces([&out](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    };
}

// The disc's DST frames as they are stored.
ByteFrameSource copied_dst_frames(const FrameList& list, std::span<const MultiplexedFrame> frames, PieceReader& reader,
                                  const std::function<bool()>& cancelled, const std::function<void()>& frame_read) {
    auto next = std::make_shared<std::size_t>(0);
    // frame_read runs only when read_frame_dst succeeds, so progress never counts a failed frame.
    return [&list, frames, &reader, cancelled, frame_read, next](std::vector<std::uint8_t>& out) -> FrameResult {
        if (cancelled()) return err(cancelled_error());
        auto r = read_frame_dst(list, frames, *next, reader, out);
        if (r) frame_read();
        return r;
    };
}

// Counts a track's frames for the observer.
struct FrameCounter {
    const ExtractObserver& observer;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::function<void()> tick() {
        return [this] {
            ++done;
            if (observer.frame_progress) observer.frame_progress(done, total);
        };
    }
    EncodeHooks encode_hooks(const std::function<bool()>& cancelled) {
        return EncodeHooks{cancelled, [this](std::uint64_t encoded, std::uint64_t) {
                               if (observer.frame_progress) observer.frame_progress(encoded, total);
                           }};
    }
};

// Chunk size and thread count come from shared settings, so every encoded track uses the same
// values.
EncodeSettings encode_settings(const ExtractOptions& options) {
    return EncodeSettings{options.tuning.threads, options.compression, kEncodeChunkFrames};
}

// Makes the ".partial" file of an output. A side file left by a killed run, or put there as a
// link to a file elsewhere, is removed as an entry (never followed) and made anew, exclusively.
platform::IoResult<platform::File> create_partial(const platform::Path& partial) {
    if (auto removed = platform::remove_file(partial);
        !removed && removed.error().kind != platform::IoError::Kind::NotFound)
        return err(std::move(removed).error());
    return platform::File::create_new(partial);
}

// The area's single edit-master file.
platform::Result<AreaResult, std::string> write_edit_master_file(ByteSource& source, const AreaPlan& plan,
                                                                 const ExtractOptions& options,
                                                                 const ExtractObserver& observer) {
    const PlannedTrack& job = plan.jobs.front();
    const EditMasterPlan& em = *plan.edit_master;
    if (observer.track_started) observer.track_started(1, 1, 1);
    const platform::Path partial = partial_path(job.path);
    auto file = create_partial(partial);
    if (!file) return err(trf(m::kCouldNotCreate, {{"path", job.path.string()}, {"error", io_text(file.error())}}));
    platform::BufferedWriter writer(*file, kTrackWriteBuffer);

    const FrameList& list = plan.tracks.frame_list;
    const std::span<const MultiplexedFrame> frames = list.frames;
    const std::function<bool()> cancelled = [&] { return observer.cancelled && observer.cancelled(); };
    PieceReader reader(source);
    FrameCounter counter{observer, frames.size()};
    platform::Result<void, ContainerError> written;
    // Three routes exist. A DST area copies its frames into a DST edit master under either format.
    // A plain area with EditMaster writes DSD. A plain area with EditMasterDst encodes to DST.
    if (plan.dst) {
        // Either format keeps a DST area's frames as they are.
        written = write_edit_master_dst(writer, *file, plan.channel_count, em.markers, em.tags, em.emid, frames.size(),
                                        copied_dst_frames(list, frames, reader, cancelled, counter.tick()));
    } else if (options.format == OutputFormat::EditMaster) {
        written = write_edit_master_dsd(writer, plan.channel_count, em.markers, em.tags,
                                        static_cast<std::uint32_t>(frames.size()), 2 * kFrameBytesPerChannel, em.emid,
                                        interleaved_plain_frames(list, frames, reader, cancelled, counter.tick()));
    } else {
        written = write_edit_master_dst(writer, *file, plan.channel_count, em.markers, em.tags, em.emid, frames.size(),
                                        encode_plain_dsd_track(list, frames, source, encode_settings(options),
                                                               counter.encode_hooks(cancelled)));
    }
    if (auto done = finalize(written, writer, *file, partial, job.path); !done) return err(std::move(done).error());
    if (observer.track_finished) observer.track_finished(1);
    AreaResult result;
    result.files = 1;
    result.area_folder = plan.folder;
    return result;
}

}  // namespace

// Writes a plan from plan_area. Each track becomes its own file, finished before the next one
// starts, and the first failure ends the area, leaving earlier finished tracks in place.
platform::Result<AreaResult, std::string> write_area(ByteSource& source, const AreaPlan& plan,
                                                     const ExtractOptions& options, const ExtractTags& tags,
                                                     const ExtractObserver& observer) {
    auto log = [&](const std::string& line) {
        if (observer.log) observer.log(line);
    };
    const bool timings = options.tuning.timings;
    const bool dst = plan.dst;
    const std::vector<PlannedTrack>& jobs = plan.jobs;
    auto track_failed = [](const PlannedTrack& job, const std::string& message) {
        return trf(m::kTrackFailed, {{"n", int{job.number}}, {"message", message}});
    };

    // The area folder is made only now, so that an area refused by any check leaves no empty
    // folders behind.
    if (auto made = platform::make_directories(plan.folder); !made)
        return err(trf(m::kCouldNotCreate, {{"path", plan.folder.string()}, {"error", io_text(made.error())}}));
    // The folder is made before this branch, so edit masters get it too.
    if (plan.edit_master) return write_edit_master_file(source, plan, options, observer);

    // 10: write.
    PieceReader reader(source);
    const FrameList& list = plan.tracks.frame_list;
    AreaResult result;
    result.area_folder = plan.folder;
    const std::function<bool()> cancelled = [&] { return observer.cancelled && observer.cancelled(); };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const PlannedTrack& job = jobs[i];
        if (observer.track_started) observer.track_started(i + 1, job.number, jobs.size());
        const TrackMeta meta = track_meta(tags, plan.area_index, job.number, plan.track_total, plan.channel_count);
        const platform::Path partial = partial_path(job.path);
        auto file = create_partial(partial);
        if (!file)
            return err(track_failed(job, trf(m::kCouldNotCreate, {{"path", job.path.string()}, {"error", io_text(file.error())}})));
        // A plain-DSD track is little more than a copy: its writes overlap the reading on a second thread.
        const bool copy_like = !dst && (options.format == OutputFormat::Dsf || options.format == OutputFormat::Dsdiff);
        platform::BufferedWriter writer(*file, kTrackWriteBuffer,
                                        copy_like ? platform::BufferedWriter::Writes::Background
                                                  : platform::BufferedWriter::Writes::Inline);
        const std::vector<MultiplexedFrame>& frames_of_track = plan.tracks.tracks[job.stream].frames;
        const auto frame_count = static_cast<std::uint32_t>(frames_of_track.size());
        if (copy_like)
            (void)file->reserve(std::uint64_t{frame_count} * plan.channel_count * kFrameBytesPerChannel);
        FrameCounter counter{observer, frames_of_track.size()};
        const std::function<void()> frame_read = counter.tick();
        platform::Result<void, ContainerError> written = platform::Result<void, ContainerError>();
        if (!dst && options.format == OutputFormat::Dsf) {
            written = write_dsf_interleaved(writer, meta, frame_count,
                                            plain_frame_pieces(list, frames_of_track, reader, cancelled, frame_read));
        } else if (!dst && options.format == OutputFormat::Dsdiff) {
            written = write_dff_dsd(writer, meta, frame_count, 2 * kFrameBytesPerChannel,
                                    plain_frame_pieces(list, frames_of_track, reader, cancelled, frame_read));
        } else if (!dst) {
            written = write_dff_dst_streamed(writer, *file, meta, frame_count,
                                             encode_plain_dsd_track(list, frames_of_track, source,
                                                                    encode_settings(options),
                                                                    counter.encode_hooks(cancelled)));
        } else if (options.format != OutputFormat::DsdiffDst) {
            TrackHooks hooks;
            hooks.cancelled = cancelled;
            hooks.log = [&](std::string_view line) { log(std::string(line)); };
            hooks.timings = timings;
            hooks.frame_delivered = frame_read;
            written = write_decoded_dst_track(
                options.format == OutputFormat::Dsf ? DecodedContainer::Dsf : DecodedContainer::Dsdiff, writer, meta,
                list, frames_of_track, source, plan.channel_count, DecodeTuning::of(options.tuning, plan.channel_count),
                hooks);
        } else {
            // DST frames vary in size, and the DSDIFF-DST writer takes every frame's length up
            // front. Each length is the sum of that frame's piece lengths in the image.
            std::vector<std::uint32_t> lengths;
            lengths.reserve(frames_of_track.size());
            for (const MultiplexedFrame& f : frames_of_track) {
                std::uint32_t len = 0;
                for (const Piece& p : list.pieces_of(f)) len += p.length;
                lengths.push_back(len);
            }
            written = write_dff_dst(writer, meta, lengths,
                                    copied_dst_frames(list, frames_of_track, reader, cancelled, frame_read));
        }
        auto done = finalize(written, writer, *file, partial, job.path);
        if (!done) return err(track_failed(job, done.error()));
        ++result.files;
        if (observer.track_finished) observer.track_finished(job.number);
        // Pause frames are counted only when dropped. When appended, they belong to the track.
        if (options.gaps == Gaps::Drop) result.gap_frames_dropped += plan.tracks.tracks[job.stream].gap_frames_after;
        // A window the disc's audio does not fill is written as far as it goes, and said.
        if (frames_of_track.size() < job.expected_frames) {
            log(trf(m::kFramesMissing,
                    {{"n", int{job.number}}, {"found", frames_of_track.size()}, {"expected", job.expected_frames}}));
            ++result.incomplete_tracks;
        }
    }
    return result;
}

// Runs plan_area then write_area for one area. Checking several areas' paths against each other is
// left to check_distinct_outputs.
platform::Result<AreaResult, std::string> extract_area(ByteSource& source, const Disc& disc, std::size_t area_index,
                                                       const ExtractOptions& options, const ExtractTags& tags,
                                                       const platform::Path& album, const ExtractObserver& observer) {
    auto plan = plan_area(source, disc, area_index, options, tags, album, observer);
    if (!plan) return err(std::move(plan).error());
    return write_area(source, *plan, options, tags, observer);
}

}  // namespace sacd::audio
