// Checking an area's audio end to end without writing anything: every audio sector parses, each
// track's time window receives exactly the frames its duration asks for, every DST frame decodes
// (through the parallel decoder, on all its workers) and every plain-DSD frame is whole. On the
// way each track's sound is hashed with SHA-256 exactly as `extract --format dsdiff` writes it into
// its DSD chunk (channels interleaved byte by byte), so that copies of a disc, or a disc and its
// extracted files, can be compared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd/audio/parallel_decoder.h"
#include "sacd/disc.h"
#include "sacd/image.h"
#include "sacd/time_code.h"

namespace sacd::audio {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 from OpenSSL's libcrypto, fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given so far; the hash cannot be fed afterwards.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

// Lower-case hexadecimal.
std::string hex(std::span<const std::uint8_t> bytes);

// Frames of one run that did not decode (DST) or are not whole (plain DSD).
struct FrameFaults {
    std::uint64_t count = 0;
    TimeCode first_time;       // of the first bad frame
    std::string first_error;   // its decoder's or reader's text, in the selected language
};

struct TrackAudio {
    std::uint8_t number = 0;            // from 1
    std::uint64_t expected_frames = 0;  // its duration in Track List 2
    std::uint64_t frames = 0;           // frames its time window received
    FrameFaults faults;
    // Of its DSD data as extracted; absent when one of its frames is bad.
    std::optional<Sha256Digest> sha256;
};

struct AreaAudio {
    std::size_t area = 0;  // index in the disc
    bool dst = false;
    std::uint8_t channels = 0;
    std::uint64_t sectors = 0;  // audio sectors parsed
    std::uint64_t frames = 0;   // frames found in them
    std::size_t workers = 1;    // decode threads (DST areas)
    // Where the check stopped, when it could not go through the area track by track, and why
    // (the finished text).
    enum class Stage {
        Area,     // no typed Area TOC or track lists, or a frame format there is no reader for
        Sectors,  // a sector that does not parse, or frames that cannot be gathered from them
        Windows,  // track windows that cannot be cut (overlapping, invalid times)
        Frames,   // a failed read, or a decode thread that died
    };
    Stage stopped_at = Stage::Area;
    std::optional<std::string> unreadable;
    std::vector<TrackAudio> tracks;
    FrameFaults outside_tracks;  // frames before, between and after the track windows
};

struct AudioCheckObserver {
    // After each batch of frames: frames of the area checked so far, and all of them.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Threads and chunk size for decoding DST frames.
    ExtractTuning tuning;
};

// Checks and hashes one area of the disc.
AreaAudio check_area_audio(ByteSource& image, const Disc& disc, std::size_t area, const AudioCheckObserver& observer = {});

}  // namespace sacd::audio
