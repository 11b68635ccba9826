// The DSDIFF edit master: one file for a whole audio area, its sound as one stream (unpacked DSD
// or DST frames), the track boundaries as markers, an edited-master identifier, the album's
// artist, title and comment, and one ID3 tag per track. The chunks it shares with track files
// are written by the DSDIFF chunk writers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffered_writer.h"
#include "platform/file.h"
#include "platform/result.h"
#include "sacd/audio/container_error.h"
#include "sacd/audio/dsd_frame.h"
#include "sacd/audio/track_meta.h"
#include "sacd/disc.h"
#include "sacd/time_code.h"

namespace sacd::audio {

// DSDIFF markType values.
enum class MarkType : std::uint16_t { TrackStart = 0, TrackStop = 1, ProgramStart = 2 };

// A DSDIFF marker at a frame of the area; its time fields are derived from the position.
struct Marker {
    std::uint32_t position = 0;  // frames (1/75 s) from the start of the area
    std::string text;
    std::uint16_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint32_t samples = 0;  // samples per channel into the second
    std::int32_t offset = 0;
    MarkType type = MarkType::TrackStart;

    static Marker at(std::uint32_t position, MarkType type);
    friend bool operator==(const Marker&, const Marker&) = default;
};

// Markers sorted by position; a track start at a program start's position stays after it.
using MarkerSet = std::vector<Marker>;

// The markers of an area from its Track List 2 (one start and one duration per track): a
// program start at 0, a start per track, and a stop where a track ends before the next one
// starts (and after the last). Errors are the marker-model kind.
platform::Result<MarkerSet, ContainerError> build_markers(std::span<const TimeCode> starts,
                                                          std::span<const TimeCode> durations);

// The album-level texts of an edit master and its per-track tags.
struct EmTags {
    std::string comment;                     // COMT text
    std::vector<Id3v2Builder> track_tags;    // one per track of the area, in track order
    std::optional<std::string> artist;       // DIAR
    std::optional<std::string> title;        // DITI
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0;
};

// The texts from the disc's primary Master TOC and Master Text (text channel 0) and the area's
// Track Text (channel 0) and ISRCs. Texts whose channel has no known character set are left out.
EmTags build_em_tags(const Disc& disc, const DiscArea& area, std::size_t track_count);

// "SACD-EM {stem}-{channels}ch", the stem being the image file's name without its last
// extension ("disc" when there is none or it is not valid UTF-8).
std::string emid_text(const platform::Path& image_path, std::uint32_t channels);

// The sound an edit master holds.
enum class EmSound : std::uint8_t { Dsd, Dst };

// PROP of an edit master: "SND ", FS, CHNL, CMPR, ABSS and LSCO.
[[nodiscard]] platform::Result<void, ContainerError> write_em_prop(platform::BufferedWriter& out,
                                                                   std::uint32_t channels, EmSound sound);
// DIIN: EMID, the markers as MARK chunks, DIAR and DITI when present.
void write_diin(platform::BufferedWriter& out, const MarkerSet& markers, std::string_view emid,
                const std::optional<std::string>& artist, const std::optional<std::string>& title);

// An edit master of `frame_count` interleaved DSD frames of `frame_len` bytes (4704 x channels).
[[nodiscard]] platform::Result<void, ContainerError> write_edit_master_dsd(
    platform::BufferedWriter& out, std::uint32_t channels, const MarkerSet& markers, const EmTags& tags,
    std::uint32_t frame_count, std::uint32_t frame_len, std::string_view emid, const ByteFrameSource& source);

// An edit master of `frame_count` DST frames, copied from a DST area or made by the encoder. The
// frames are written as they arrive; the sizes that depend on their lengths (FRM8 and "DST ")
// are filled in at the end, and the DSTI index, which follows the frames, is written from the
// lengths seen. `out` must write `file` from its first byte.
[[nodiscard]] platform::Result<void, ContainerError> write_edit_master_dst(
    platform::BufferedWriter& out, platform::File& file, std::uint32_t channels, const MarkerSet& markers,
    const EmTags& tags, std::string_view emid, std::uint64_t frame_count, const ByteFrameSource& source);

}  // namespace sacd::audio
