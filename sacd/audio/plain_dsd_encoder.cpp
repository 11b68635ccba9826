/*
 * Turns a track's plain DSD frames into DST-coded frames, checking every encoded frame by decoding
 * it back and comparing it with the input. encode_with validates a frame, lays its channels end to
 * end in a per-thread buffer, runs the encoder into a per-thread staging buffer, maps the status
 * code and copies out exactly the encoded bytes. encode_chunk spreads one chunk over a worker pool
 * run by a coordinator thread, while the calling thread polls for progress and cancellation and
 * then gathers the results in frame order. TrackEncoding reads and encodes one chunk at a time and
 * hands its frames out in order through the callable that encode_plain_dsd_track returns.
 */
#include "sacd/audio/plain_dsd_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "dst/dst_frame.h"
#include "platform/event.h"
#include "sacd/audio/encode_messages.h"
#include "sacd/audio/extract_messages.h"
#include "sacd/audio/frame_reader.h"

namespace sacd::audio {

using i18n::tr;
using i18n::trf;
using platform::err;
using namespace encode_errors;
namespace m = encode_msg;

namespace {

using Bytes = std::vector<std::uint8_t>;
using EncodedFrame = platform::Result<Bytes, EncodeError>;

// Reasons carried by InternalEncodeError when an encoder status points at a fault on this side
// rather than in the frame's audio.
constexpr const char* kParamsRefused = "C encoder refused caller-supplied EncParams (lever out of range)";
constexpr const char* kStagingTooSmall = "C encoder staging buffer too small";
constexpr const char* kInputLengthMismatch = "C encode input length mismatch (pre-validated, unreachable)";

// Per worker thread: the frame's channels one after another (the encoder's input), the buffer
// the encoder writes into before the result is copied to an exactly sized vector, and the
// channels the self-check decodes.
thread_local Bytes t_input;
thread_local Bytes STAGING;
thread_local dst::PlanarChannels t_decoded;

// Wraps `s` in double quotes and puts a backslash before each quote or backslash inside it, so a"b
// comes out as "a\"b".
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Visitor for std::visit that gives each EncodeError alternative a debug spelling showing its
// fields; EncodeError::debug uses it.
struct DebugOf {
    std::string operator()(const BadChannels& e) const { return "BadChannels(" + std::to_string(e.channels) + ")"; }
    std::string operator()(const BadFrameLength& e) const {
        return "BadFrameLength { value: " + std::to_string(e.value) + " }";
    }
    std::string operator()(const ChannelLengthMismatch& e) const {
        return "ChannelLengthMismatch { channel: " + std::to_string(e.channel) + ", need: " + std::to_string(e.need) +
               ", have: " + std::to_string(e.have) + " }";
    }
    std::string operator()(const ChannelCountMismatch& e) const {
        return "ChannelCountMismatch { need: " + std::to_string(e.need) + ", have: " + std::to_string(e.have) + " }";
    }
    std::string operator()(const InternalEncodeError& e) const {
        return "InternalEncodeError { reason: " + quoted(e.reason) + " }";
    }
    std::string operator()(const CEncoderContract& e) const {
        return "CEncoderContract { code: " + std::to_string(e.code) + " }";
    }
    std::string operator()(const EncodeWorkerPanicked&) const { return "EncodeWorkerPanicked"; }
    std::string operator()(const SelfCheckFailed& e) const {
        return "SelfCheckFailed { frame_index: " + std::to_string(e.frame_index) + " }";
    }
};

// 2, 5 or 6 channels, one vector each, 4704 bytes per channel.
platform::Result<void, EncodeError> check_shape(const DsdFrame& frame) {
    const std::uint32_t channels = frame.channel_count;
    if (channels != 2 && channels != 5 && channels != 6) return err(EncodeError(BadChannels{channels}));
    // The count field and the number of vectors must agree before the loop below indexes
    // channels[c] up to that count.
    if (frame.channels.size() != channels) return err(EncodeError(ChannelCountMismatch{channels, frame.channels.size()}));
    if (frame.frame_len != kFrameBytesPerChannel) return err(EncodeError(BadFrameLength{frame.frame_len}));
    for (std::uint32_t c = 0; c < channels; ++c)
        if (frame.channels[c].size() != kFrameBytesPerChannel)
            return err(EncodeError(ChannelLengthMismatch{c, kFrameBytesPerChannel, frame.channels[c].size()}));
    return {};
}

// Checks the frame, runs `encode` (a dst_encode_frame* call on the channel-major input and the
// staging buffer), maps its status, copies the result out and verifies it.
template <class Encode>
EncodedFrame encode_with(const DsdFrame& frame, std::uint64_t index, Encode&& encode) {
    // The shape is checked first, so the encoder is only ever called on a well-formed frame.
    if (auto shape = check_shape(frame); !shape) return err(std::move(shape).error());
    const std::size_t channels = frame.channel_count;
    // The buffer belongs to this thread and is reused frame after frame; clear keeps its capacity.
    t_input.clear();
    for (const Bytes& channel : frame.channels) t_input.insert(t_input.end(), channel.begin(), channel.end());
    // For 2 channels this expects 2 × 4704 = 9408 bytes; after check_shape it cannot differ, as
    // the message says.
    if (t_input.size() != channels * kFrameBytesPerChannel)
        return err(EncodeError(InternalEncodeError{kInputLengthMismatch}));
    // Staging holds one byte more than the channels' plain data, e.g. 6 × 4704 + 1 = 28225 bytes
    // for six channels; it only ever grows.
    const std::size_t plain_size = channels * kFrameBytesPerChannel + 1;
    if (STAGING.size() < plain_size) STAGING.resize(plain_size, 0);

    int dst_flag = 0;
    const int status = encode(t_input.data(), static_cast<int>(channels), STAGING.data(), STAGING.size(), &dst_flag);
    if (status == DST_ENC_BAD_CHANNELS) return err(EncodeError(BadChannels{static_cast<std::uint32_t>(channels)}));
    if (status == DST_ENC_BAD_PARAMS) return err(EncodeError(InternalEncodeError{kParamsRefused}));
    if (status == DST_ENC_BUFFER_TOO_SMALL) return err(EncodeError(InternalEncodeError{kStagingTooSmall}));
    // A positive status is the encoded length. Any other status not mapped above, or a length
    // beyond the staging buffer, is reported with its raw code.
    if (status <= 0 || static_cast<std::size_t>(status) > STAGING.size())
        return err(EncodeError(CEncoderContract{status}));

    // An exactly sized copy, so the staging buffer is free for the thread's next frame.
    Bytes encoded(STAGING.begin(), STAGING.begin() + status);
    // An encoded frame is returned only if decoding it gives back the original channels.
    if (auto same = verify_roundtrip(frame, encoded, index); !same) return err(std::move(same).error());
    return encoded;
}

// Turbo uses the first entry of the stereo table for 2 channels and of the multichannel table for
// anything else.
const EncParams& turbo_params(std::uint32_t channels) {
    return channels == 2 ? CAND_TURBO_STEREO[0] : CAND_TURBO_MCH[0];
}

}  // namespace

std::string EncodeError::debug() const { return std::visit(DebugOf{}, value); }

// The text is the ContainerError message for an encode failure of frame `index`, so it reads the
// same as errors from a track run.
std::string encode_failure_text(const EncodeError& error, std::uint64_t index) {
    return ContainerError(container_errors::Encode{index, error}).message();
}

// Decodes into this thread's t_decoded buffer. A decode error, a different channel count or any
// differing byte all give SelfCheckFailed with the frame index.
platform::Result<void, EncodeError> verify_roundtrip(const DsdFrame& original, std::span<const std::uint8_t> encoded,
                                                     std::uint64_t index) {
    auto decoded = dst::decode_frame(encoded, original.channel_count, original.frame_len, t_decoded);
    if (!decoded || t_decoded.size() != original.channels.size()) return err(EncodeError(SelfCheckFailed{index}));
    for (std::size_t c = 0; c < t_decoded.size(); ++c)
        if (t_decoded[c] != original.channels[c]) return err(EncodeError(SelfCheckFailed{index}));
    return {};
}

platform::Result<std::vector<std::uint8_t>, EncodeError> encode_frame_checked(const DsdFrame& frame,
                                                                              const EncParams& params,
                                                                              std::uint64_t index) {
    return encode_with(frame, index, [&](const std::uint8_t* in, int channels, std::uint8_t* out, std::size_t len,
                                         int* flag) { return dst_encode_frame(in, channels, &params, out, len, flag); });
}

platform::Result<std::vector<std::uint8_t>, EncodeError> encode_frame_in_mode(const DsdFrame& frame,
                                                                              Compression mode,
                                                                              std::uint64_t index) {
    // Every other mode hands the encoder the candidate list that dst_enc_candidates gives for that
    // mode and channel count.
    if (mode == Compression::Turbo) return encode_frame_checked(frame, turbo_params(frame.channel_count), index);
    const DstCandidateList list = dst_enc_candidates(static_cast<int>(mode), frame.channel_count);
    return encode_with(frame, index, [&](const std::uint8_t* in, int channels, std::uint8_t* out, std::size_t len,
                                         int* flag) {
        return dst_encode_frame_best(in, channels, list.entries, list.count, out, len, flag);
    });
}

// Encodes frames in order and returns either all of them or the first error. `done_before` and
// `total` only feed the progress hook.
platform::Result<std::vector<std::vector<std::uint8_t>>, ContainerError> encode_chunk(
    std::span<const DsdFrame> frames, std::uint64_t first_index, const EncodeSettings& settings,
    const EncodeHooks& hooks, std::uint64_t done_before, std::uint64_t total) {
    const std::size_t n = frames.size();
    // Each slot is written by the one worker that claimed its index, so the slots need no lock.
    std::vector<std::optional<EncodedFrame>> slots(n);
    // `next` is the first unclaimed frame index; `done` counts finished frames for progress.
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false}, died{false};
    platform::Event finished;

    auto work = [&] {
        try {
            while (!stop.load(std::memory_order_relaxed)) {
                // Each claim takes a disjoint run. With a claim size of 8 and n = 20, the claims
                // cover 0–7, 8–15 and 16–19, and the next claim starts at 24 ≥ 20 and ends the
                // worker.
                const std::size_t first = next.fetch_add(kEncodeFramesPerClaim, std::memory_order_relaxed);
                if (first >= n) break;
                const std::size_t last = std::min(n, first + kEncodeFramesPerClaim);
                // `stop` is read only between claims, so a claimed run is always finished; the gap
                // check at the end relies on this.
                for (std::size_t i = first; i < last; ++i) {
                    EncodedFrame encoded = encode_frame_in_mode(frames[i], settings.mode, first_index + i);
                    // The run ends at its first failed frame: nothing after it is worth encoding.
                    if (!encoded) stop.store(true);
                    slots[i].emplace(std::move(encoded));
                    done.fetch_add(1, std::memory_order_relaxed);
                }
            }
        } catch (...) {
            // A worker that throws marks the run as died and stops the others.
            died.store(true);
            stop.store(true);
        }
    };
    // The coordinator runs the pool and says when it is over.
    auto coordinate = [&] {
        try {
            // At least one worker and at most one per frame; with n = 0 the single worker finds
            // nothing to claim.
            const std::size_t count = std::max<std::size_t>(1, std::min(n, settings.workers));
            std::vector<std::jthread> pool;
            pool.reserve(count);
            for (std::size_t w = 0; w < count; ++w) {
                try {
                    pool.emplace_back(work);
                } catch (const std::system_error&) {
                    break;  // the workers already started take the remaining frames
                }
            }
            // When not even one thread could start, the coordinator encodes the whole chunk
            // itself.
            if (pool.empty()) work();
        } catch (...) {
            died.store(true);
            stop.store(true);
        }  // the pool is joined here
        // Set only after the try block, where the jthreads have been joined, so every slot is
        // final once `finished` is seen.
        finished.set();
    };

    std::thread coordinator;
    try {
        coordinator = std::thread(coordinate);
    } catch (const std::system_error&) {
        coordinate();  // no thread to spare: the chunk is encoded here, without polling
    }
    // However this function is left, the workers are told to stop and the coordinator is joined.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            if (!thread.joinable()) return;
            stop.store(true);
            thread.join();
        }
    } join{stop, coordinator};

    bool cancelled = false;
    // Wakes every kEncodePollNs to report progress. The cancellation hook is asked only until it
    // first answers true.
    while (!finished.wait_for_ns(kEncodePollNs)) {
        if (hooks.progress) hooks.progress(done_before + done.load(std::memory_order_relaxed), total);
        if (!cancelled && hooks.cancelled && hooks.cancelled()) {
            cancelled = true;
            stop.store(true);
        }
    }
    // The normal path joins here, which leaves nothing for Join's destructor to do.
    if (coordinator.joinable()) coordinator.join();

    // Cancellation takes precedence over a dead worker, and both over any frame's error.
    if (cancelled) return err(ContainerError::cancelled());
    if (died.load()) return err(ContainerError::worker(container_errors::Worker::Kind::EncodeThreadDied));
    std::vector<Bytes> encoded;
    encoded.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Claims are handed out in ascending order and always finished, so every frame before a
        // failed one was encoded: the first gap comes after the first failure.
        if (!slots[i]) return err(ContainerError::worker(container_errors::Worker::Kind::EncodeThreadDied));
        // The first failed frame in order is reported with its index in the track, first_index +
        // i.
        if (!*slots[i]) return err(ContainerError(container_errors::Encode{first_index + i, slots[i]->error()}));
        encoded.push_back(std::move(*slots[i]).value());
    }
    return encoded;
}

namespace {

// A track being encoded: one chunk of plain frames read and encoded at a time, its encoded frames
// handed out one by one.
class TrackEncoding {
public:
    TrackEncoding(const FrameList& list, std::span<const MultiplexedFrame> frames, ByteSource& source,
                  const EncodeSettings& settings, EncodeHooks hooks)
        : list_(list), frames_(frames), reader_(source), settings_(settings), hooks_(std::move(hooks)) {
        // Never fewer than one worker, and each chunk has at least one frame per worker: 8 workers
        // with chunk_frames 4 give chunks of 8.
        settings_.workers = std::max<std::size_t>(1, settings_.workers);
        settings_.chunk_frames = std::max(settings_.chunk_frames, settings_.workers);
    }

    platform::Result<void, ContainerError> next(Bytes& out) {
        // Once every frame of the current chunk is handed out, the next chunk is read and encoded.
        // A request past the track's last frame gets SourceEndedEarly.
        if (handed_ == encoded_.size()) {
            if (read_ >= frames_.size())
                return err(ContainerError(container_errors::SourceEndedEarly{frames_.size(), read_}));
            if (auto chunk = encode_next_chunk(); !chunk) return chunk;
        }
        // Moved out, so each encoded frame is handed over only once.
        out = std::move(encoded_[handed_++]);
        return {};
    }

private:
    platform::Result<void, ContainerError> encode_next_chunk() {
        // The last chunk may be short: 100 frames in chunks of 32 give 32, 32, 32 and 4.
        const std::size_t count = std::min(settings_.chunk_frames, frames_.size() - read_);
        // Progress is reported in frames read so far before each chunk is read.
        if (hooks_.progress) hooks_.progress(read_, frames_.size());
        // The frames of the previous chunk are overwritten in place: their buffers are reused.
        plain_.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            // Cancellation is asked before every frame is read, so a long read can stop between
            // frames.
            if (hooks_.cancelled && hooks_.cancelled()) return err(ContainerError::cancelled());
            if (auto r = read_plain_dsd_frame(list_.pieces_of(frames_[read_ + k]), reader_, plain_[k], read_ + k); !r) return r;
        }
        encoded_.clear();
        handed_ = 0;
        auto encoded = encode_chunk(plain_, read_, settings_, hooks_, read_, frames_.size());
        if (!encoded) return err(std::move(encoded).error());
        encoded_ = std::move(encoded).value();
        // `read_` moves on only after the chunk is encoded, so progress and frame indexes stay
        // tied to encoded frames.
        read_ += count;
        return {};
    }

    const FrameList& list_;
    std::span<const MultiplexedFrame> frames_;
    PieceReader reader_;
    EncodeSettings settings_;
    EncodeHooks hooks_;
    std::vector<DsdFrame> plain_;
    std::vector<Bytes> encoded_;
    std::size_t handed_ = 0;  // encoded frames of the chunk already handed out
    std::size_t read_ = 0;    // frames of the track read so far
};

}  // namespace

ByteFrameSource encode_plain_dsd_track(const FrameList& list, std::span<const MultiplexedFrame> frames,
                                       ByteSource& source, const EncodeSettings& settings, EncodeHooks hooks) {
    // Shared ownership lets the returned callable be copied while every copy drives the same
    // encoding.
    auto encoding = std::make_shared<TrackEncoding>(list, frames, source, settings, std::move(hooks));
    return [encoding](Bytes& out) { return encoding->next(out); };
}

}  // namespace sacd::audio
