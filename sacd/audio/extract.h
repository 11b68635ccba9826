// The extraction pipeline: per area, demultiplex, segment, and write every selected track
// through its writer into a ".partial" file that is renamed when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffered_writer.h"
#include "platform/file.h"
#include "platform/result.h"
#include "sacd/audio/container_error.h"
#include "sacd/audio/demux.h"
#include "sacd/audio/edit_master.h"
#include "sacd/audio/parallel_decoder.h"
#include "sacd/audio/plain_dsd_encoder.h"
#include "sacd/audio/track_meta.h"
#include "sacd/describe/description.h"
#include "sacd/disc.h"
#include "sacd/image.h"

namespace sacd::audio {

enum class OutputFormat : std::uint8_t { Dsf = 0, Dsdiff = 1, DsdiffDst = 2, EditMaster = 3, EditMasterDst = 4 };

constexpr bool is_edit_master(OutputFormat format) {
    return format == OutputFormat::EditMaster || format == OutputFormat::EditMasterDst;
}

// Album-level and per-track tag values, built once per run. An empty text counts as absent.
struct ExtractTags {
    struct Track {
        std::optional<std::string> title, performer, composer, isrc, genre, songwriter;
    };
    std::optional<std::string> album, artist, publisher, copyright, catalog, genre;
    std::optional<std::uint16_t> year, disc_number, disc_total;
    // Per area (index as in the disc), per track (index = track number - 1).
    std::vector<std::vector<Track>> tracks;

    static ExtractTags build(const std::optional<describe::DiscDescription>& description, const MasterToc* master_toc);
};

struct ExtractOptions {
    platform::Path output_folder;
    OutputFormat format = OutputFormat::Dsf;
    std::optional<std::string> album_name;
    std::optional<std::string> track_selection;
    bool overwrite = false;
    Compression compression = Compression::Max;
    Gaps gaps = Gaps::Drop;
    ExtractTuning tuning;
    // The image file, whose name an edit master's identifier carries.
    platform::Path image_path;
};

// What the pipeline tells its caller while it runs.
struct ExtractObserver {
    // A track starts: its position in the selection (from 1), its number, the selection size.
    std::function<void(std::size_t position, std::uint8_t number, std::size_t selected)> track_started;
    // Timing and diagnostic lines for standard error.
    std::function<void(std::string_view line)> log;
    // Asked before every frame read (and every batch of sectors scanned); true ends the run with
    // "extract cancelled". The track being written is then removed; finished ones stay.
    std::function<bool()> cancelled;
    // A track's file is complete under its final name.
    std::function<void(std::uint8_t number)> track_finished;
    // Frames of the current track (or edit master) done so far, and its frame count; told as the
    // frames go by.
    std::function<void(std::uint64_t done, std::uint64_t total)> frame_progress;
};

struct AreaResult {
    std::size_t files = 0;
    platform::Path area_folder;
    // Tracks written with fewer frames than their duration (the warning line went to `log`).
    std::size_t incomplete_tracks = 0;
    // Frames of the pauses after the written tracks that went into no file (gaps dropped).
    std::uint64_t gap_frames_dropped = 0;
};

// One track an area's extraction will write.
struct PlannedTrack {
    std::size_t stream = 0;  // index into the plan's tracks
    std::uint8_t number = 0;
    platform::Path path;
    std::uint64_t expected_frames = 0;  // the track's duration by Track List 2
};

// What an edit master of an area holds besides its frames.
struct EditMasterPlan {
    MarkerSet markers;
    EmTags tags;
    std::string emid;
};

// Everything an area's extraction decides before it writes anything: its checks have passed,
// its frames are found and cut into tracks, its output paths are known and free.
struct AreaPlan {
    std::size_t area_index = 0;
    platform::Path folder;
    bool dst = false;
    std::uint8_t channel_count = 2;
    std::size_t track_total = 0;
    // For an edit master the area's frames are in tracks.frame_list, not cut into tracks.
    AreaTracks tracks;
    // Track files, or the edit master's single file.
    std::vector<PlannedTrack> jobs;
    std::optional<EditMasterPlan> edit_master;
};

// The album folder (output folder joined with the album folder name).
platform::Path album_folder(const ExtractOptions& options, const ExtractTags& tags, const std::string& image_path);

// Checks, demultiplexes and segments one area and names its files; creates and writes nothing.
// Errors are the finished message text (without the "extract: " prefix).
platform::Result<AreaPlan, std::string> plan_area(ByteSource& source, const Disc& disc, std::size_t area_index,
                                                  const ExtractOptions& options, const ExtractTags& tags,
                                                  const platform::Path& album, const ExtractObserver& observer);

// Refuses plans that would write one path twice (two areas under one folder name): a run never
// overwrites its own output.
platform::Result<void, std::string> check_distinct_outputs(std::span<const AreaPlan> plans);

// Writes a planned area, track by track.
platform::Result<AreaResult, std::string> write_area(ByteSource& source, const AreaPlan& plan,
                                                     const ExtractOptions& options, const ExtractTags& tags,
                                                     const ExtractObserver& observer);

// Plans and writes one area.
platform::Result<AreaResult, std::string> extract_area(ByteSource& source, const Disc& disc, std::size_t area_index,
                                                       const ExtractOptions& options, const ExtractTags& tags,
                                                       const platform::Path& album, const ExtractObserver& observer);

// The ascending selected track numbers of an area with `track_count` tracks, or the message.
platform::Result<std::vector<std::uint8_t>, std::string> parse_track_selection(std::string_view text,
                                                                             std::size_t track_count);

// Naming. File systems take at most 255 bytes per path component; a track's name leaves room
// for the side-file suffix it is written under.
inline constexpr std::size_t kMaxComponentBytes = 255;
inline constexpr std::string_view kPartialSuffix = ".partial";
std::string sanitize_component(std::string_view text);
// At most `max_bytes` of `text`, cut at a character boundary, without trailing dots or spaces.
std::string shorten_component(std::string_view text, std::size_t max_bytes);
// "{disc}{nn} - {title}.{ext}"; `disc` is disc_prefix's text.
std::string track_filename(std::uint32_t number, std::uint32_t track_count, const std::optional<std::string>& title,
                           std::string_view extension, std::string_view disc = {});
// "{n}-" for disc n of a set of two or more discs, so that the discs of a set can share a
// folder; empty otherwise.
std::string disc_prefix(const ExtractTags& tags);
platform::Path partial_path(const platform::Path& path);

// Flushes, closes and renames a finished ".partial" file, or closes and deletes it when the writer
// failed. Returns the message for a failure.
platform::Result<void, std::string> finalize(const platform::Result<void, ContainerError>& written,
                                             platform::BufferedWriter& writer, platform::File& file,
                                             const platform::Path& partial, const platform::Path& final_path);

}  // namespace sacd::audio
