/*
 * Turns a ContainerError into user text and sorts it into write and non-write failures, each with
 * one std::visit over the error's variant. MessageOf picks the catalogue entry for the kind and
 * fills its named placeholders from the kind's fields. IsWriteFailure answers false for the
 * reading, decoding, encoding, stop and thread kinds and true for everything else. The text is
 * built only when message() is called, so it uses the language selected at that moment.
 */
#include "sacd/audio/container_error.h"

#include "sacd/audio/container_messages.h"
#include "sacd/audio/encode_messages.h"

namespace sacd::audio {

namespace {

using i18n::tr;
using i18n::trf;

// There is one overload per kind and no catch-all, so std::visit stops compiling if a kind is
// added to ContainerError::Value without its message here. Each key passed to trf is the
// placeholder name in the catalogue text, not the field name: for example, frame goes in as i and
// channels as n.
struct MessageOf {
    std::string operator()(const container_errors::BadChannelCount& e) const {
        return trf(msg::kBadChannelCount, {{"n", e.channels}});
    }
    std::string operator()(const container_errors::FrameLengthMismatch& e) const {
        return trf(msg::kFrameLengthMismatch, {{"i", e.frame}, {"expected", e.expected}, {"got", e.got}});
    }
    std::string operator()(const container_errors::ChannelCountMismatch& e) const {
        return trf(msg::kChannelCountMismatch, {{"i", e.frame}, {"expected", e.expected}, {"got", e.got}});
    }
    std::string operator()(const container_errors::DsfBlockCount& e) const {
        return trf(msg::kDsfBlockCount, {{"emitted", e.emitted}, {"expected", e.expected}});
    }
    std::string operator()(const container_errors::SourceEndedEarly& e) const {
        return trf(msg::kSourceEndedEarly, {{"expected", e.expected}, {"got", e.got}});
    }
    std::string operator()(const container_errors::TooManyFrames& e) const {
        return trf(msg::kTooManyFrames, {{"n", e.frames}});
    }
    std::string operator()(const container_errors::MarkerModel& e) const {
        return trf(msg::kMarkerModel, {{"error", e.error}});
    }
    // Write inserts the IoError's text field. Read and Decode below instead insert the nested
    // error's display() text into {error}.
    std::string operator()(const container_errors::Write& e) const {
        return trf(msg::kContainerIo, {{"error", e.error.text}});
    }
    std::string operator()(const container_errors::Read& e) const {
        return trf(msg::kFrameRead, {{"i", e.frame}, {"error", e.error.display()}});
    }
    std::string operator()(const container_errors::OutsideSpan& e) const {
        return trf(msg::kFrameOutsideSpan, {{"i", e.frame}});
    }
    std::string operator()(const container_errors::PlainFrameLength& e) const {
        return trf(msg::kPlainFrameLength, {{"i", e.frame}, {"have", e.have}, {"need", e.need}});
    }
    std::string operator()(const container_errors::Decode& e) const {
        return trf(msg::kFrameDecode, {{"i", e.frame}, {"error", e.error.display()}});
    }
    std::string operator()(const container_errors::Encode& e) const {
        // Two encode failures get their own texts. A self-check failure reports the frame index
        // carried by the encode error itself, not e.frame, and a panicked encode worker reuses the
        // dead-thread text. Any other encode error is shown in its debug() form with this error's
        // frame.
        if (const auto* self = e.error.as<encode_errors::SelfCheckFailed>())
            return trf(encode_msg::kSelfCheckFailed, {{"i", self->frame_index}});
        if (e.error.as<encode_errors::EncodeWorkerPanicked>()) return tr(msg::kEncodeThreadDied);
        return trf(encode_msg::kEncodeFrame, {{"i", e.frame}, {"error", e.error.debug()}});
    }
    std::string operator()(const container_errors::Cancelled&) const { return tr(msg::kExtractCancelled); }
    std::string operator()(const container_errors::Worker& e) const {
        using K = container_errors::Worker::Kind;
        switch (e.kind) {
            case K::DecodeThreadDied: return tr(msg::kDecodeThreadDied);
            case K::DecodeWorkerDied: return tr(msg::kDecodeWorkerDied);
            case K::WriterThreadDied: return tr(msg::kWriterThreadDied);
            case K::EncodeThreadDied: return tr(msg::kEncodeThreadDied);
            case K::ProducerStopped: return tr(msg::kProducerStopped);
            case K::ThreadStart: return trf(msg::kThreadStart, {{"error", e.system_text}});
        }
        // Reached only if kind holds a value outside the listed enumerators, which its uint8_t
        // base allows; such a value reads as a dead decode thread.
        return tr(msg::kDecodeThreadDied);
    }
};

// The seven kinds listed answer false. The template takes every other kind, including any added
// later, as a write failure, so a new kind that arises before the writer needs its own false
// overload here.
struct IsWriteFailure {
    bool operator()(const container_errors::Read&) const { return false; }
    bool operator()(const container_errors::OutsideSpan&) const { return false; }
    bool operator()(const container_errors::PlainFrameLength&) const { return false; }
    bool operator()(const container_errors::Decode&) const { return false; }
    bool operator()(const container_errors::Encode&) const { return false; }
    bool operator()(const container_errors::Cancelled&) const { return false; }
    bool operator()(const container_errors::Worker&) const { return false; }
    template <class K>
    bool operator()(const K&) const { return true; }
};

}  // namespace

// Each call builds a new string through tr/trf, so the result follows the current language.
std::string ContainerError::message() const { return std::visit(MessageOf{}, value); }

bool ContainerError::is_write_failure() const { return std::visit(IsWriteFailure{}, value); }

}  // namespace sacd::audio
