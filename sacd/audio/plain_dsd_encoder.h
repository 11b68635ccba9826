// Compressing plain-DSD frames to DST for the DST output formats. A track (or a whole area, for
// an edit master) is read from the image in chunks; each chunk is encoded on a pool of worker
// threads that claim frames in pairs, every encoded frame is decoded again and compared with its
// input, and the frames come out in order. Memory stays near one chunk of plain frames plus its
// encoded frames, whatever the length of the track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dst/dst_encoder.h"
#include "platform/result.h"
#include "sacd/audio/container_error.h"
#include "sacd/audio/demux.h"
#include "sacd/audio/dsd_frame.h"
#include "sacd/audio/encode_error.h"
#include "sacd/image.h"

namespace sacd::audio {

// How hard the encoder searches for the smallest frame: the candidate list of each frame.
enum class Compression : std::uint8_t { Max = 0, High = 1, Fast = 2, Turbo = 3 };

// Plain-DSD frames read and encoded at a time: 64 MiB of stereo frames.
inline constexpr std::size_t kEncodeChunkFrames = 7133;
// Workers claim this many frame indexes per atomic add, which evens out unequal frame costs.
inline constexpr std::size_t kEncodeFramesPerClaim = 2;
// How often the calling thread reports progress and asks whether to stop while a chunk encodes.
inline constexpr std::uint64_t kEncodePollNs = 50'000'000;

// The message that ends a run at frame `index` of a track (or area) for `error`, in the selected
// language: "encode frame {i}: {error}", or the self-check's own text.
std::string encode_failure_text(const EncodeError& error, std::uint64_t index);

// Checks a frame's shape (2, 5 or 6 channels of 4704 bytes, one vector per channel), encodes it
// with one design, and verifies the result. `index` names the frame in errors.
platform::Result<std::vector<std::uint8_t>, EncodeError> encode_frame_checked(const DsdFrame& frame,
                                                                              const EncParams& params,
                                                                              std::uint64_t index);

// The same in a compression mode: turbo encodes the single turbo design through
// encode_frame_checked, the other modes search their candidate list.
platform::Result<std::vector<std::uint8_t>, EncodeError> encode_frame_in_mode(const DsdFrame& frame,
                                                                              Compression mode,
                                                                              std::uint64_t index);

// Decodes `encoded` with the frame's channel count and length and compares it with `original`
// byte for byte; a decoding error or any difference is SelfCheckFailed.
platform::Result<void, EncodeError> verify_roundtrip(const DsdFrame& original, std::span<const std::uint8_t> encoded,
                                                     std::uint64_t index);

struct EncodeSettings {
    std::size_t workers = 1;
    Compression mode = Compression::Max;
    // Raised to the worker count when smaller.
    std::size_t chunk_frames = kEncodeChunkFrames;
};

struct EncodeHooks {
    // Asked before every frame is read and, while a chunk encodes, every 50 ms; true ends the run
    // with "extract cancelled". Always called on the thread that pulls the frames.
    std::function<bool()> cancelled;
    // Frames encoded so far and the total, at the start of every chunk and every 50 ms.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// Encodes one chunk of frames on min(frame count, workers) threads (at least one), claimed in
// pairs, while the calling thread polls the hooks. Frame k is frame `first_index + k` of its
// track; `done_before` and `total` are the track's progress figures. Returns the encoded frames
// in order, or the message of the first frame that failed, of a cancellation, or of a worker
// thread that died (as I/O errors).
platform::Result<std::vector<std::vector<std::uint8_t>>, ContainerError> encode_chunk(
    std::span<const DsdFrame> frames, std::uint64_t first_index, const EncodeSettings& settings,
    const EncodeHooks& hooks, std::uint64_t done_before = 0, std::uint64_t total = 0);

// The encoded frames of a track (or of a whole area) as a frame source: every call hands over the
// next encoded frame; when a chunk is used up, the next one is read (read_plain_dsd_frame) and
// encoded. Reading and encoding errors, and cancellation, end the source with their message.
// `list`, `frames` and `source` must outlive the returned source.
ByteFrameSource encode_plain_dsd_track(const FrameList& list, std::span<const MultiplexedFrame> frames,
                                       ByteSource& source, const EncodeSettings& settings, EncodeHooks hooks);

}  // namespace sacd::audio
