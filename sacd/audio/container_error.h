// The error of the audio container writers (DSF, DSDIFF, edit master) and of the frame
// sources that feed them. Every kind carries values, never a finished text: the message is
// made in the selected language when it is shown.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "dst/dst_frame.h"
#include "platform/io_error.h"
#include "sacd/audio/encode_error.h"
#include "sacd/image.h"

namespace sacd::audio {

namespace container_errors {

// The channel count has no DSF/DSDIFF layout (only 2, 5 and 6 have one).
struct BadChannelCount { std::uint32_t channels = 0; };
// A frame's byte count differs from what the index or the format announced.
struct FrameLengthMismatch { std::uint64_t frame = 0, expected = 0, got = 0; };
struct ChannelCountMismatch { std::uint64_t frame = 0; std::uint32_t expected = 0, got = 0; };
// The DSF writer emitted a different number of block rounds than its header announced.
struct DsfBlockCount { std::uint64_t emitted = 0, expected = 0; };
struct SourceEndedEarly { std::uint64_t expected = 0, got = 0; };
struct TooManyFrames { std::uint64_t frames = 0; };
struct MarkerModel { std::string error; };
// Writing the output file failed.
struct Write { platform::IoError error; };

// The frame sources' own failures; `frame` counts from 0 within the track (or area).
// Reading a frame's bytes from the image failed.
struct Read { std::uint64_t frame = 0; FsError error; };
// A frame's pieces do not lie inside the span read for its chunk (a short read or a frame map
// that contradicts itself).
struct OutsideSpan { std::uint64_t frame = 0; };
// A plain-DSD frame whose pieces do not add up to 2 x 4704 bytes.
struct PlainFrameLength { std::uint64_t frame = 0, need = 0, have = 0; };
// A DST frame the decoder refused.
struct Decode { std::uint64_t frame = 0; dst::DstError error; };
// A frame the encoder could not compress (or whose compressed form did not decode to it).
struct Encode { std::uint64_t frame = 0; EncodeError error; };
// The run was asked to stop.
struct Cancelled {};
// A helper thread ended abnormally or could not be started.
struct Worker {
    enum class Kind : std::uint8_t { DecodeThreadDied, DecodeWorkerDied, WriterThreadDied, EncodeThreadDied,
                                     ProducerStopped, ThreadStart };
    Kind kind = Kind::DecodeThreadDied;
    std::string system_text;  // ThreadStart: the system's own wording
};

}  // namespace container_errors

struct ContainerError {
    using Value = std::variant<container_errors::BadChannelCount, container_errors::FrameLengthMismatch,
                               container_errors::ChannelCountMismatch, container_errors::DsfBlockCount,
                               container_errors::SourceEndedEarly, container_errors::TooManyFrames,
                               container_errors::MarkerModel, container_errors::Write, container_errors::Read,
                               container_errors::OutsideSpan, container_errors::PlainFrameLength,
                               container_errors::Decode, container_errors::Encode, container_errors::Cancelled,
                               container_errors::Worker>;
    Value value;

    template <class K>
    ContainerError(K kind) : value(std::move(kind)) {}

    static ContainerError write(platform::IoError error) { return ContainerError{container_errors::Write{std::move(error)}}; }
    static ContainerError cancelled() { return ContainerError{container_errors::Cancelled{}}; }
    static ContainerError worker(container_errors::Worker::Kind kind, std::string system_text = {}) {
        return ContainerError{container_errors::Worker{kind, std::move(system_text)}};
    }

    template <class K>
    const K* as() const { return std::get_if<K>(&value); }

    // True for failures of writing the file (and of the writers' own checks); false for what
    // went wrong before a frame reached the writer: reading, decoding, encoding, a stop.
    bool is_write_failure() const;

    // The fixed message with its values filled in, in the selected language.
    std::string message() const;
};

}  // namespace sacd::audio
