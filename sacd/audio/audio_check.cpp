/*
 * Checks one area's audio: it reads the area's TOC and both track lists, demultiplexes every audio
 * sector into frames, and uses segment to cut them into track windows from the Track List 1 start
 * LSNs and the Track List 2 times. Each track's frames then go through run_dst or run_plain, and
 * the bytes of every good frame feed that track's Sha256. The frames no window takes are checked
 * last, without a hash. A failure that stops the whole area returns the partly filled AreaAudio
 * with the stage reached and a message. A bad single frame is only counted in a FrameFaults, and
 * the check goes on. Progress runs through one counter shared by all of these runs.
 */
#include "sacd/audio/audio_check.h"

#include <new>
#include <utility>

#include <openssl/evp.h>

#include "sacd/audio/demux.h"
#include "sacd/audio/dsd_frame.h"
#include "sacd/audio/extract.h"
#include "sacd/audio/extract_messages.h"
#include "sacd/audio/frame_reader.h"
#include "sacd/audio/parallel_decoder.h"
#include "sacd/edit_error.h"

namespace sacd::audio {

using i18n::tr;
using i18n::trf;
namespace m = extract_msg;

// Holds the OpenSSL digest context behind the pointer so the header needs no OpenSSL include; its
// destructor frees the context.
struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    ctx_->md = EVP_MD_CTX_new();
    // Both fail only when memory runs out.
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
Sha256::~Sha256() = default;
// A move hands over the context pointer, so a moved-from Sha256 has no context and must not be
// updated or finished.
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) { EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int len = 0;
    // For SHA-256 the call writes exactly 32 bytes, which fills the fixed-size array, so the
    // returned length is not needed.
    EVP_DigestFinal_ex(ctx_->md, digest.data(), &len);
    return digest;
}

// Each byte becomes two digits, high nibble first: 0x3F gives "3f" and {0x00, 0xA5} gives "00a5".
// Empty input gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

namespace {

// Frames that decoded are hashed; the others are counted.
struct Run {
    std::span<const MultiplexedFrame> frames;
    Sha256* hash = nullptr;  // none for frames outside every track
    FrameFaults* faults = nullptr;
};

// Keeps only the first bad frame's time and message; each later one only raises the count. Three
// bad frames give count 3 and the first one's time.
void fault(FrameFaults& faults, const MultiplexedFrame& frame, std::string error) {
    if (faults.count++ == 0) {
        faults.first_time = frame.time_code;
        faults.first_error = std::move(error);
    }
}

// Reads, decodes and hashes DST frames in chunks: chunk k + 1 decodes on the worker pool while
// chunk k is hashed here. The error is a failed read or a dead decode thread.
platform::Result<void, std::string> run_dst(ByteSource& image, const FrameList& list, const Run& run,
                                            std::uint32_t channels, const DecodeTuning& tuning,
                                            const std::function<void(std::uint64_t)>& advanced) {
    ParallelDecoder<std::vector<std::uint8_t>> decoder(list, run.frames, image, channels, kFrameBytesPerChannel,
                                                       map_interleave, tuning);
    auto failed = [](const ContainerError& e) { return platform::err(e.message()); };
    // An empty chunk here means the run has no frames, so there is nothing to decode.
    auto first = decoder.read_chunk();
    if (!first) return failed(first.error());
    if (!*first) return {};
    decoder.spawn_decode(std::move(**first));
    // Reading the next chunk before joining keeps one chunk ready while the previous one decodes.
    auto ahead = decoder.read_chunk();
    if (!ahead) return failed(ahead.error());
    std::size_t index = 0;
    // Each pass joins the chunk in flight and at once spawns the chunk already read, so decoding
    // goes on while this thread hashes. Once no chunk is left to read, nothing new is spawned and
    // the loop ends after the last join.
    while (decoder.decode_in_flight()) {
        auto decoded = decoder.join_decode();
        if (!decoded) return failed(decoded.error());
        if (*ahead) {
            decoder.spawn_decode(std::move(**ahead));
            ahead = decoder.read_chunk();
            if (!ahead) return failed(ahead.error());
        }
        // index runs across chunks and ties each decoded frame to run.frames for its time code.
        // This relies on the decoder returning frames in run order.
        for (DecodedFrame<std::vector<std::uint8_t>>& frame : *decoded) {
            if (!frame) fault(*run.faults, run.frames[index], frame.error().display());
            else if (run.hash) run.hash->update(*frame);
            ++index;
        }
        advanced(decoded->size());
    }
    return {};
}

// Plain-DSD frames are read in order; each must be exactly two channels of 4704 bytes, and is
// hashed interleaved again, as the DSDIFF writer stores it.
void run_plain(ByteSource& image, const FrameList& list, const Run& run,
               const std::function<void(std::uint64_t)>& advanced) {
    // Progress is reported every 1024 frames. The final call after the loop passes the remainder,
    // which may be 0.
    constexpr std::uint64_t kProgressEvery = 1024;
    PieceReader reader(image);
    DsdFrame planar;
    std::vector<std::uint8_t> interleaved(2 * kFrameBytesPerChannel);
    std::uint64_t since = 0;
    std::uint64_t index = 0;
    for (const MultiplexedFrame& frame : run.frames) {
        // A bad frame is counted and the loop moves on; it is not hashed.
        if (auto r = read_plain_dsd_frame(list.pieces_of(frame), reader, planar, index++); !r) {
            fault(*run.faults, frame, r.error().message());
        } else if (run.hash) {
            // Byte k of channel 0 goes to position 2k and byte k of channel 1 to 2k + 1, so k = 1
            // fills positions 2 and 3.
            for (std::size_t k = 0; k < kFrameBytesPerChannel; ++k) {
                interleaved[2 * k] = planar.channels[0][k];
                interleaved[2 * k + 1] = planar.channels[1][k];
            }
            run.hash->update(interleaved);
        }
        if (++since == kProgressEvery) {
            advanced(since);
            since = 0;
        }
    }
    advanced(since);
}

}  // namespace

AreaAudio check_area_audio(ByteSource& image, const Disc& disc, std::size_t area, const AudioCheckObserver& observer) {
    AreaAudio out;
    out.area = area;
    AreaAudio::Stage stage = AreaAudio::Stage::Area;
    // Records the stage reached and the message, then returns out as it stands, so counts filled
    // earlier (sectors, frames) stay in the result.
    auto unreadable = [&](std::string text) {
        out.stopped_at = stage;
        out.unreadable = std::move(text);
        return out;
    };
    if (area >= disc.areas.size()) return unreadable(trf(m::kNoAreaWithIndex, {{"i", area}}));
    const DiscArea& a = disc.areas[area];
    const AreaToc* toc = a.area_toc();
    if (!toc)
        return unreadable(trf(m::kAreaNotTyped,
                              {{"error", EditError{edit_errors::RequiredRegionMissing{"AreaToc (TOC-1)"}}.message()}}));
    const std::uint8_t frame_format = toc->frame_format_code();
    out.dst = toc->dst_coded();
    out.channels = toc->channel_count;
    // Code 0 is DST with any channel count; plain DSD is only read for codes 2 and 3, and only in
    // stereo.
    if (!out.dst && frame_format != 2 && frame_format != 3)
        return unreadable(trf(m::kUnsupportedFrameFormat, {{"value", int{frame_format}}}));
    if (!out.dst && out.channels != 2) return unreadable(trf(m::kPlainMustBeStereo, {{"n", int{out.channels}}}));
    const Trl1* trl1 = a.trl1();
    if (!trl1) return unreadable(tr(m::kNoTrl1));
    const Trl2* trl2 = a.trl2();
    if (!trl2) return unreadable(tr(m::kNoTrl2));
    // Flattens the Track List 2 entries into time lists, the form segment takes.
    std::vector<TimeCode> starts, durations;
    for (const auto& e : trl2->starts) starts.push_back(e.time);
    for (const auto& e : trl2->durations) durations.push_back(e.time);

    // Every sector of the area is parsed, whether or not a track's window reaches it.
    DemuxRequest request;
    request.first_byte = a.audio.source.offset;
    request.byte_length = a.audio.source.length;
    request.frame_format = frame_format;
    request.channel_count = out.channels;
    DemuxStats stats;
    stage = AreaAudio::Stage::Sectors;
    auto found = demultiplex(image, request, &stats);
    // Taken before the error check, so a failed demux still reports how many sectors were parsed.
    out.sectors = stats.sectors;
    if (!found) return unreadable(trf(m::kDemuxFailed, {{"error", found.error().display()}}));
    out.frames = found->frames.size();
    // Copies every frame before found is moved into segment; the copy is needed afterwards to find
    // the frames no window took.
    const std::vector<MultiplexedFrame> all = found->frames;
    stage = AreaAudio::Stage::Windows;
    auto tracks = segment(std::move(found).value(), trl1->start_lsns, toc->audio_lsn_start, starts, durations);
    if (!tracks) return unreadable(trf(m::kSegmentationFailed, {{"error", tracks.error().display()}}));

    // The frames no window takes (pauses before and between tracks, anything after the last) are
    // checked too: a player plays them.
    std::vector<bool> in_track(tracks->frame_list.pieces.size() + 1, false);
    // A frame is identified by its first piece index. Frames whose first piece no track claims are
    // the outside frames.
    for (const TrackStream& t : tracks->tracks)
        for (const MultiplexedFrame& f : t.frames) in_track[f.first_piece] = true;
    std::vector<MultiplexedFrame> outside;
    for (const MultiplexedFrame& f : all)
        if (!in_track[f.first_piece]) outside.push_back(f);

    stage = AreaAudio::Stage::Frames;
    const DecodeTuning tuning = DecodeTuning::of(observer.tuning, out.channels);
    // Plain DSD is read on this thread only, so it reports one worker.
    out.workers = out.dst ? tuning.workers : 1;
    std::uint64_t done = 0;
    // A single counter shared by every run, so progress grows across all tracks and the outside
    // frames, measured against the area's frame count.
    const std::function<void(std::uint64_t)> advanced = [&](std::uint64_t n) {
        done += n;
        if (observer.progress) observer.progress(done, out.frames);
    };
    auto check = [&](const Run& run) -> platform::Result<void, std::string> {
        if (out.dst) return run_dst(image, tracks->frame_list, run, out.channels, tuning, advanced);
        run_plain(image, tracks->frame_list, run, advanced);
        return {};
    };

    for (std::size_t i = 0; i < tracks->tracks.size(); ++i) {
        const TrackStream& stream = tracks->tracks[i];
        TrackAudio track;
        track.number = stream.number;
        // Track i is paired with the i-th Track List 2 duration.
        track.expected_frames = durations[i].to_frames();
        track.frames = stream.frames.size();
        Sha256 hash;
        // Only a failed read or a dead decode thread stops the whole area; bad frames are only
        // counted.
        if (auto r = check(Run{stream.frames, &hash, &track.faults}); !r)
            return unreadable(trf(m::kTrackFailed, {{"n", int{stream.number}}, {"message", r.error()}}));
        // The digest is produced only when every frame was good; otherwise sha256 stays absent and
        // the hash is dropped.
        if (track.faults.count == 0) track.sha256 = hash.finish();
        out.tracks.push_back(std::move(track));
    }
    // The outside frames get no hash, and their faults go into outside_tracks.
    if (auto r = check(Run{outside, nullptr, &out.outside_tracks}); !r) return unreadable(r.error());
    return out;
}

}  // namespace sacd::audio
