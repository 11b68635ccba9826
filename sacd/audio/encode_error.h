// The error of encoding one plain-DSD frame to DST.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace sacd::audio {

namespace encode_errors {

// Each struct holds the values one kind of failure reports, all defaulting to zero or empty.
struct BadChannels { std::uint32_t channels = 0; };
struct BadFrameLength { std::uint64_t value = 0; };
struct ChannelLengthMismatch { std::uint32_t channel = 0; std::uint64_t need = 0, have = 0; };
struct ChannelCountMismatch { std::uint64_t need = 0, have = 0; };
struct InternalEncodeError { std::string reason; };
struct CEncoderContract { std::int64_t code = 0; };
struct EncodeWorkerPanicked {};
struct SelfCheckFailed { std::uint64_t frame_index = 0; };

}  // namespace encode_errors

// Holds exactly one of the eight failure kinds at a time.
struct EncodeError {
    using Value = std::variant<encode_errors::BadChannels, encode_errors::BadFrameLength,
                               encode_errors::ChannelLengthMismatch, encode_errors::ChannelCountMismatch,
                               encode_errors::InternalEncodeError, encode_errors::CEncoderContract,
                               encode_errors::EncodeWorkerPanicked, encode_errors::SelfCheckFailed>;
    Value value;

    // The constructor is not explicit, so a function returning EncodeError can return
    // encode_errors::BadChannels{3} directly. A type that fits none of the variant's alternatives
    // does not compile.
    template <class K>
    EncodeError(K kind) : value(std::move(kind)) {}

    // Returns a pointer to the held kind, or nullptr when another kind is held. K must be one of
    // the alternatives.
    template <class K>
    const K* as() const { return std::get_if<K>(&value); }

    // The structural form shown inside messages, e.g. "BadFrameLength { value: 4703 }".
    std::string debug() const;
};

}  // namespace sacd::audio
