/*
 * Writes DSDIFF edit masters for a whole audio area. build_markers turns each track's start and
 * duration time codes into sorted MARK data, and build_em_tags gathers album and track texts into
 * the DIIN and COMT values and one ID3v2 builder per track; both feed the two writers.
 * write_edit_master_dsd knows every size in advance and writes in one pass. write_edit_master_dst
 * streams frames of unknown length, writes zero sizes, and patches them at the end through the
 * file. The size helpers (em_prop_size, diin_size, em_tail_size) must count exactly the bytes the
 * matching write functions emit, because each chunk header carries a size that those helpers
 * compute.
 */
#include "sacd/audio/edit_master.h"

#include <algorithm>
#include <limits>

#include "sacd/audio/dsdiff_writer.h"
#include "sacd/audio/edit_master_messages.h"
#include "sacd/charset.h"
#include "sacd/master_text.h"
#include "sacd/track_text.h"
#include "sacd/utf8.h"

namespace sacd::audio {

using platform::BufferedWriter;
using platform::err;
using namespace container_errors;
namespace m = edit_master_msg;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Frames in one hour; Marker::at divides a position by this to get the hours field.
constexpr std::uint32_t kFramesPerHour = 3600 * kFramesPerSecond;
// 22 bytes: hours (2), minutes (1), seconds (1), samples (4), offset (4), type (2), channel (2),
// flags (2) and the text length (4), matching the put calls in write_mark.
constexpr std::uint64_t kMarkFixedSize = 22;           // MARK content before its text
// Counts the whole FRTE chunk, header included. write_edit_master_dst uses it both for the "DST "
// size and to locate the first DSTF.
constexpr std::uint64_t kFrteOnDisk = chunk_on_disk(6);  // FRTE: frame count and rate

// PROP content: "SND ", FS, CHNL (2 + 4N), CMPR ("not compressed" padded, or "DST Encoded"),
// ABSS and LSCO.
std::uint64_t em_prop_size(std::uint32_t channels, EmSound sound) {
    // The padded "not compressed" CMPR is 4 bytes longer than the "DST Encoded" one, and CHNL adds
    // a 4-byte ID per channel. For example, stereo DSD gives 100 + 8 = 108.
    return (sound == EmSound::Dsd ? 100 : 96) + 4 * std::uint64_t{channels};
}

// DSDIFF loudspeaker configuration: stereo, five channels, five channels and LFE.
std::uint16_t loudspeaker_configuration(std::uint32_t channels) {
    // Any count other than 2 or 5 yields 4; callers reject unsupported counts beforehand through
    // dsdiff_channel_ids.
    return channels == 2 ? 0 : channels == 5 ? 3 : 4;
}

// DIIN content size: the EMID chunk, one MARK per marker with its text, and DIAR/DITI, each text
// prefixed by a 4-byte count. This must mirror write_diin byte for byte, because the DIIN header
// is written from it first.
std::uint64_t diin_size(const MarkerSet& markers, std::string_view emid, const std::optional<std::string>& artist,
                        const std::optional<std::string>& title) {
    std::uint64_t size = chunk_on_disk(emid.size());
    for (const Marker& marker : markers) size += chunk_on_disk(kMarkFixedSize + marker.text.size());
    if (artist) size += chunk_on_disk(4 + artist->size());
    if (title) size += chunk_on_disk(4 + title->size());
    return size;
}

// Fields follow the order counted in kMarkFixedSize; an odd-length text gets one pad byte, which
// chunk_on_disk in diin_size also counts.
void write_mark(BufferedWriter& out, const Marker& marker) {
    write_chunk_header(out, "MARK", kMarkFixedSize + marker.text.size());
    put_u16(out, marker.hours);
    out.write_byte(marker.minutes);
    out.write_byte(marker.seconds);
    put_u32(out, marker.samples);
    put_u32(out, static_cast<std::uint32_t>(marker.offset));
    put_u16(out, static_cast<std::uint16_t>(marker.type));
    put_u16(out, 0);  // markChannel: all channels
    put_u16(out, 0);  // TrackFlags
    put_u32(out, static_cast<std::uint32_t>(marker.text.size()));
    out.write(marker.text.data(), marker.text.size());
    write_pad_if_odd(out, marker.text.size());
}

// Each tag is rendered once so that em_tail_size and write_em_tail see the same bytes and the
// precomputed sizes stay exact.
std::vector<Bytes> render_track_tags(const EmTags& tags) {
    std::vector<Bytes> rendered;
    rendered.reserve(tags.track_tags.size());
    for (const Id3v2Builder& b : tags.track_tags) rendered.push_back(b.render());
    return rendered;
}

// The chunks after the sound: DIIN, COMT and one "ID3 " per track.
std::uint64_t em_tail_size(const MarkerSet& markers, const EmTags& tags, std::string_view emid,
                           const std::vector<Bytes>& rendered) {
    // COMT content is kCommentFixedSize plus the comment text; each rendered tag adds one "ID3 "
    // chunk.
    std::uint64_t size = chunk_on_disk(diin_size(markers, emid, tags.artist, tags.title)) +
                         chunk_on_disk(kCommentFixedSize + tags.comment.size());
    for (const Bytes& tag : rendered) size += chunk_on_disk(tag.size());
    return size;
}

// Chunk order must match what em_tail_size counted: DIIN, COMT, then the track tags in track
// order.
void write_em_tail(BufferedWriter& out, const MarkerSet& markers, const EmTags& tags, std::string_view emid,
                   const std::vector<Bytes>& rendered) {
    write_diin(out, markers, emid, tags.artist, tags.title);
    write_comt(out, tags.year, tags.month, tags.day, tags.comment);
    for (const Bytes& tag : rendered) write_id3_chunk(out, tag);
}

// The character set of text channel 0 of a text-channel block: the block must declare a channel
// (byte 0) and give it one of the seven known sets (byte 10).
std::optional<CharSet> channel_zero_charset(std::span<const std::uint8_t> block) {
    // Too short a block, zero channels, or a set code outside 1..7 all mean no usable character
    // set, so the caller leaves that level's texts out.
    if (block.size() < 11 || block[0] == 0 || block[10] < 1 || block[10] > 7) return std::nullopt;
    return CharSet::from_disc_code(block[10]);
}

// Returns a copy of the first engaged optional in list order, or nullopt when none is set.
std::optional<std::string> first_of(std::initializer_list<const std::optional<std::string>*> texts) {
    for (const auto* t : texts)
        if (*t) return *t;
    return std::nullopt;
}

// Pads to at least two digits: 7 becomes "07", and 12 stays "12".
std::string two_digits(unsigned v) {
    std::string text = std::to_string(v);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

}  // namespace

// For example, with 75 frames per second, position 4567 is 60 s plus 67 frames. That gives hours
// 0, minutes 60 % 3600 / 60 = 1, seconds 0, and samples 67 × kSamplesPerFrame.
Marker Marker::at(std::uint32_t position, MarkType type) {
    Marker marker;
    marker.position = position;
    marker.hours = static_cast<std::uint16_t>(position / kFramesPerHour);
    marker.minutes = static_cast<std::uint8_t>(position / kFramesPerSecond % 3600 / 60);
    marker.seconds = static_cast<std::uint8_t>(position / kFramesPerSecond % 60);
    marker.samples = position % kFramesPerSecond * kSamplesPerFrame;
    marker.type = type;
    return marker;
}

// Example: starts 0 and 300 with durations 300 and 200 give ProgramStart@0, TrackStart@0,
// TrackStart@300 and TrackStop@500. No stop is placed at 300 because the second track starts
// exactly there.
platform::Result<MarkerSet, ContainerError> build_markers(std::span<const TimeCode> starts,
                                                          std::span<const TimeCode> durations) {
    auto failure = [](const i18n::Message& text) { return err(ContainerError(MarkerModel{i18n::tr(text)})); };
    if (starts.size() != durations.size()) return failure(m::kCountMismatch);
    MarkerSet markers{Marker::at(0, MarkType::ProgramStart)};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A sentinel ("none") time code in either list fails the whole set instead of producing a
        // partial marker list.
        if (starts[i].is_none() || durations[i].is_none()) return failure(m::kSentinel);
        const auto start = static_cast<std::uint32_t>(starts[i].to_frames());
        const auto end = static_cast<std::uint32_t>(start + durations[i].to_frames());
        markers.push_back(Marker::at(start, MarkType::TrackStart));
        if (i + 1 < starts.size()) {
            if (starts[i + 1].is_none()) return failure(m::kSentinel);
            const auto next = static_cast<std::uint32_t>(starts[i + 1].to_frames());
            // A next start before this track's end is an overlap and fails; equal positions are
            // allowed.
            if (next < end) return failure(m::kOverlap);
            // A track that ends where the next starts needs no stop: the next start marks it.
            if (next > end) markers.push_back(Marker::at(end, MarkType::TrackStop));
        } else {
            // The last track always gets a stop marker at its end.
            markers.push_back(Marker::at(end, MarkType::TrackStop));
        }
    }
    // The sort is stable, so the ProgramStart pushed first stays before a TrackStart at the same
    // position, as the MarkerSet rule requires.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.position < b.position; });
    return markers;
}

// Album texts are read only when the Master TOC's text channel 0 declares a known set, and track
// texts only when the area TOC's does. Both text levels are tried in a fixed order of preference.
EmTags build_em_tags(const Disc& disc, const DiscArea& area, std::size_t track_count) {
    const MasterToc* toc = disc.master_toc();
    const std::optional<CharSet> album_set = toc ? channel_zero_charset(toc->text_channels) : std::nullopt;
    const MasterText* master = album_set ? disc.master_text(0) : nullptr;
    // A lossy decoding still counts as text; an empty one does not.
    auto album = [&](MasterField field) -> std::optional<std::string> {
        if (!master) return std::nullopt;
        const MasterFieldRead read = master->read_field_decoded(field, *album_set);
        const std::string* text = read.any_text();
        if (!text || text->empty()) return std::nullopt;
        return *text;
    };
    const auto disc_artist = album(MasterField::DiscArtist), disc_artist_ph = album(MasterField::DiscArtistPhonetic);
    const auto album_artist = album(MasterField::AlbumArtist), album_artist_ph = album(MasterField::AlbumArtistPhonetic);
    const auto disc_title = album(MasterField::DiscTitle), disc_title_ph = album(MasterField::DiscTitlePhonetic);
    const auto album_title = album(MasterField::AlbumTitle), album_title_ph = album(MasterField::AlbumTitlePhonetic);
    const auto publisher = album(MasterField::AlbumPublisher), copyright = album(MasterField::AlbumCopyright);

    EmTags tags;
    // With no artist field at all, the DIAR value falls back to the disc or album titles, so it is
    // set whenever any of these texts exists.
    tags.artist = first_of({&disc_artist, &disc_artist_ph, &album_artist, &album_artist_ph, &disc_title, &disc_title_ph,
                            &album_title, &album_title_ph});
    tags.title = first_of({&album_title, &album_title_ph, &disc_title, &disc_title_ph});
    // The disc title takes priority for the comment, then the chosen album title, then "Unknown".
    tags.comment = "Extracted from SACD: " + (disc_title ? *disc_title : tags.title ? *tags.title : "Unknown");
    std::uint16_t set_size = 0, sequence = 0;
    if (toc) {
        tags.year = toc->disc_date_year;
        tags.month = toc->disc_date_month;
        tags.day = toc->disc_date_day;
        set_size = toc->album_set_size;
        sequence = toc->album_sequence_number;
    }
    std::optional<std::string> album_level_artist = first_of({&album_artist, &album_artist_ph});
    // The TPE2 artist uses the album artist fields. The disc artist is used only when the set has
    // fewer than two discs.
    if (!album_level_artist && set_size < 2) album_level_artist = first_of({&disc_artist, &disc_artist_ph});

    const AreaToc* area_toc = area.area_toc();
    const std::optional<CharSet> track_set = area_toc ? channel_zero_charset(area_toc->text_channels) : std::nullopt;
    const TrackText* track_text = track_set ? area.track_text() : nullptr;
    const IsrcGenreList* isrcs = area.isrc_genre_list();
    // Reads the first entry of the Track Text for a track; an absent or empty field counts as no
    // text.
    auto track_field = [&](std::size_t track, TrackField field) -> std::optional<std::string> {
        if (!track_text) return std::nullopt;
        TrackFieldText read = track_text->read_entry_field_decoded(0, track, field, *track_set);
        if (read.kind == TrackFieldText::Kind::Absent || read.text.empty()) return std::nullopt;
        return std::move(read.text);
    };

    for (std::size_t k = 0; k < track_count; ++k) {
        const auto title = track_field(k, TrackField::Title);
        const auto performer = track_field(k, TrackField::Performer);
        const auto composer = track_field(k, TrackField::Composer);
        const std::optional<std::string> isrc = isrcs ? isrcs->read_isrc(k) : std::nullopt;
        Id3v2Builder b;
        auto text = [&](const char* id, const std::optional<std::string>& value) {
            if (value) b.add_text(id, *value);
        };
        // A track without its own title or performer takes the album title or artist.
        text("TIT2", title ? title : tags.title);
        text("TPE1", performer ? performer : tags.artist);
        text("TALB", tags.title);
        text("TPE2", album_level_artist);
        text("TCOM", composer);
        text("TSRC", isrc);
        text("TPUB", publisher);
        text("TCOP", copyright);
        // TPOS is "sequence/size", e.g. "2/3", and is added only when the TOC gives a nonzero set
        // size.
        if (set_size != 0) b.add_text("TPOS", std::to_string(sequence) + "/" + std::to_string(set_size));
        if (tags.year != 0) b.add_text("TYER", id3_year(tags.year));
        // TDAT is day then month, e.g. 5 March gives "0503"; an out-of-range month or day leaves
        // it out.
        if (tags.month >= 1 && tags.month <= 12 && tags.day >= 1 && tags.day <= 31)
            b.add_text("TDAT", two_digits(tags.day) + two_digits(tags.month));
        // TRCK numbers from 1, e.g. the third of 12 tracks is "3/12".
        b.add_text("TRCK", std::to_string(k + 1) + "/" + std::to_string(track_count));
        tags.track_tags.push_back(std::move(b));
    }
    return tags;
}

std::string emid_text(const platform::Path& image_path, std::uint32_t channels) {
    // A path ending in ".." yields no stem; for example "/x/Album.iso" with 2 channels gives
    // "SACD-EM Album-2ch".
    std::string stem = image_path.filename() == ".." ? std::string() : image_path.stem().string();
    if (stem.empty() || stem == ".." || !is_valid_utf8(stem)) stem = "disc";
    return "SACD-EM " + stem + "-" + std::to_string(channels) + "ch";
}

platform::Result<void, ContainerError> write_em_prop(BufferedWriter& out, std::uint32_t channels, EmSound sound) {
    // The channel count is checked before any byte is written, so an unsupported count leaves the
    // output untouched.
    if (dsdiff_channel_ids(channels).empty()) return err(ContainerError(BadChannelCount{channels}));
    write_chunk_header(out, "PROP", em_prop_size(channels, sound));
    put_id(out, "SND ");
    write_fs(out, kDsdSamplingFrequency);
    // CHNL writing can also fail; its error is passed through unchanged.
    if (auto chnl = write_chnl(out, channels); !chnl) return chnl;
    if (sound == EmSound::Dsd)
        write_cmpr_dsd(out);
    else
        write_cmpr_dst(out);
    write_abss(out);
    write_lsco(out, loudspeaker_configuration(channels));
    return {};
}

void write_diin(BufferedWriter& out, const MarkerSet& markers, std::string_view emid,
                const std::optional<std::string>& artist, const std::optional<std::string>& title) {
    write_chunk_header(out, "DIIN", diin_size(markers, emid, artist, title));
    write_chunk_header(out, "EMID", emid.size());
    out.write(emid.data(), emid.size());
    write_pad_if_odd(out, emid.size());
    for (const Marker& marker : markers) write_mark(out, marker);
    if (artist) write_text_chunk(out, "DIAR", *artist);
    if (title) write_text_chunk(out, "DITI", *title);
}

platform::Result<void, ContainerError> write_edit_master_dsd(BufferedWriter& out, std::uint32_t channels,
                                                             const MarkerSet& markers, const EmTags& tags,
                                                             std::uint32_t frame_count, std::uint32_t frame_len,
                                                             std::string_view emid, const ByteFrameSource& source) {
    if (dsdiff_channel_ids(channels).empty()) return err(ContainerError(BadChannelCount{channels}));
    // Each frame must split evenly into per-channel bytes; the mismatch error reports only the
    // length given.
    if (frame_len % channels != 0) return err(ContainerError(FrameLengthMismatch{0, 0, frame_len}));

    const std::vector<Bytes> rendered = render_track_tags(tags);
    // Computed in 64 bits so that frame_count × frame_len cannot wrap.
    const std::uint64_t sound_size = std::uint64_t{frame_count} * frame_len;
    // The 4 is the "DSD " form type. Then come FVER (4-byte content), PROP, the "DSD " sound chunk
    // with its padding, and the tail chunks.
    const std::uint64_t frm8_size = 4 + chunk_on_disk(4) + chunk_on_disk(em_prop_size(channels, EmSound::Dsd)) +
                                    chunk_on_disk(sound_size) + em_tail_size(markers, tags, emid, rendered);
    write_chunk_header(out, "FRM8", frm8_size);
    put_id(out, "DSD ");
    write_fver(out);
    if (auto prop = write_em_prop(out, channels, EmSound::Dsd); !prop) return prop;
    write_chunk_header(out, "DSD ", sound_size);

    std::vector<std::uint8_t> frame;
    frame.reserve(frame_len);
    for (std::uint32_t i = 0; i < frame_count; ++i) {
        if (auto pulled = source(frame); !pulled) return err(std::move(pulled).error());
        // Every pulled frame must be exactly frame_len bytes, or the sizes already in the header
        // would be wrong.
        if (frame.size() != frame_len) return err(ContainerError(FrameLengthMismatch{i, frame_len, frame.size()}));
        out.write(frame.data(), frame.size());
        // The writer is checked after each frame so that a failed write stops the loop early.
        if (out.failed()) return err(write_failure(out));
    }
    // An odd sound size gets one pad byte, which chunk_on_disk(sound_size) already counted.
    write_pad_if_odd(out, sound_size);
    write_em_tail(out, markers, tags, emid, rendered);
    if (out.failed()) return err(write_failure(out));
    return {};
}

platform::Result<void, ContainerError> write_edit_master_dst(BufferedWriter& out, platform::File& file,
                                                             std::uint32_t channels, const MarkerSet& markers,
                                                             const EmTags& tags, std::string_view emid,
                                                             std::uint64_t frame_count, const ByteFrameSource& source) {
    if (dsdiff_channel_ids(channels).empty()) return err(ContainerError(BadChannelCount{channels}));
    // FRTE and the patched sizes store the count as 32 bits, so larger counts are rejected before
    // writing.
    if (frame_count > std::numeric_limits<std::uint32_t>::max()) return err(ContainerError(TooManyFrames{frame_count}));

    const std::vector<Bytes> rendered = render_track_tags(tags);
    const std::uint64_t frm8_at = out.position();
    // Written with size 0 and patched by patch_size once all frame lengths are known.
    write_chunk_header(out, "FRM8", 0);
    put_id(out, "DSD ");
    write_fver(out);
    if (auto prop = write_em_prop(out, channels, EmSound::Dst); !prop) return prop;
    const std::uint64_t dst_at = out.position();
    write_chunk_header(out, "DST ", 0);
    // FRTE must come first inside "DST ", since the DSTI offsets assume it sits before the first
    // DSTF.
    write_frte(out, static_cast<std::uint32_t>(frame_count));

    // Only the lengths are kept (for the DSTI index after the frames), never the frames.
    std::vector<std::uint32_t> lengths;
    lengths.reserve(static_cast<std::size_t>(frame_count));
    // The "DST " content starts with the FRTE chunk; each DSTF then adds its header, data and
    // padding.
    std::uint64_t dst_size = kFrteOnDisk;
    std::vector<std::uint8_t> frame;
    for (std::uint64_t k = 0; k < frame_count; ++k) {
        if (auto pulled = source(frame); !pulled) return err(std::move(pulled).error());
        write_dstf(out, frame);
        lengths.push_back(static_cast<std::uint32_t>(frame.size()));
        dst_size += chunk_on_disk(frame.size());
        if (out.failed()) return err(write_failure(out));
    }

    // DSTI: each frame's offset is where its DSTF content starts.
    const std::uint64_t dsti_size = 12 * frame_count;
    write_chunk_header(out, "DSTI", dsti_size);
    // The first DSTF's data starts after the "DST " header, the whole FRTE chunk and that DSTF's
    // own header. Each later offset adds the previous frame's on-disk size, which covers the next
    // header and any padding.
    std::uint64_t offset = dst_at + kChunkHeaderSize + kFrteOnDisk + kChunkHeaderSize;
    for (std::uint32_t length : lengths) {
        put_u64(out, offset);
        put_u32(out, length);
        offset += chunk_on_disk(length);
    }
    write_em_tail(out, markers, tags, emid, rendered);
    if (out.failed()) return err(write_failure(out));

    // Only computable now, after every frame length has been added into dst_size.
    const std::uint64_t frm8_size = 4 + chunk_on_disk(4) + chunk_on_disk(em_prop_size(channels, EmSound::Dst)) +
                                    chunk_on_disk(dst_size) + chunk_on_disk(dsti_size) +
                                    em_tail_size(markers, tags, emid, rendered);
    // The size field sits 4 bytes into each chunk, right after its ID; FRM8 is patched first, then
    // "DST ".
    if (auto p = patch_size(out, file, frm8_at + 4, frm8_size); !p) return p;
    return patch_size(out, file, dst_at + 4, dst_size);
}

}  // namespace sacd::audio
