/*
 * Builds an area's frame list by walking its audio sectors in order, then cuts that list into
 * tracks by time code. demultiplex maps sectors in batches through the ByteSource and parses only
 * each sector's header into one reused AudioSector. It turns each audio packet into a Piece
 * (absolute offset and length): a Frame_Start packet opens a new MultiplexedFrame, and later audio
 * packets extend the last one. track_subset_stop_tc gives the frame number at which demultiplex
 * may stop early. segment assigns the collected frames to track windows and keeps the FrameList
 * whole, so the tracks' frames can still index its pieces.
 */
#include "sacd/audio/demux.h"

#include <algorithm>

#include "dst/dst_frame.h"
#include "platform/system.h"
#include "sacd/audio/demux_messages.h"
#include "sacd/audio/dsd_frame.h"
#include "sacd/audio/extract_messages.h"

namespace sacd::audio {

using platform::err;

namespace {

// Wraps a catalogue text as the Demux kind of AudioError, translated at the moment of the error.
AudioError demux_error(const i18n::Message& reason) { return AudioError{AudioError::Demux{i18n::tr(reason)}}; }

// Upper bound on a DST frame's N_Sectors by channel count: 7 for two channels, 14 for five, and 16
// for any other count.
std::uint32_t max_sectors_per_frame(std::uint8_t channels) {
    if (channels == 2) return 7;
    if (channels == 5) return 14;
    return 16;
}

}  // namespace

// A DST frame is bounded by what the decoder accepts for this channel count. Every other format is
// bounded by exactly channel_count × kFrameBytesPerChannel, widened to 64 bits before the
// multiplication.
std::uint64_t max_frame_bytes(std::uint8_t frame_format, std::uint8_t channel_count) {
    if (frame_format == 0) return dst::max_coded_frame_bytes(channel_count, kFrameBytesPerChannel);
    return std::uint64_t{channel_count} * kFrameBytesPerChannel;
}

platform::Result<FrameList, AudioError> demultiplex(ByteSource& source, const DemuxRequest& request,
                                                    DemuxStats* stats) {
    namespace m = demux_msg;
    // A partial trailing sector is refused before anything is read.
    if (request.byte_length % kSectorSize != 0) return err(demux_error(m::kSpanNotWhole));
    const std::uint64_t first_lsn = request.first_byte / kSectorSize;
    const std::uint64_t sector_count = request.byte_length / kSectorSize;
    // Every LSN of the range must fit the uint32_t used for lsn and start_sector below.
    if (first_lsn + sector_count > 0xFFFFFFFFull) return err(demux_error(m::kRangeExceedsLsn));
    const std::uint32_t max_sectors = max_sectors_per_frame(request.channel_count);
    const bool dst = request.frame_format == 0;
    const std::uint64_t max_bytes = max_frame_bytes(request.frame_format, request.channel_count);

    FrameList out;
    // These values carry across sector and batch boundaries: a frame opened in one sector keeps
    // collecting audio packets from the following sectors until the next Frame_Start.
    bool frame_open = false;
    std::uint64_t open_bytes = 0;  // of the frame being collected
    std::optional<std::uint32_t> previous_frame_number;
    std::uint64_t io_ns = 0, parse_ns = 0;

    // Only the sectors' headers are parsed: the batch is mapped in place rather than copied out,
    // which takes a fifth of the time of reading it.
    constexpr std::uint64_t kBatch = 2048;
    // mapping is handed back to view for every batch, and header is refilled by parse_header_into
    // for every sector. Neither is rebuilt per batch or per sector.
    platform::MappedRange mapping;
    AudioSector header;
    for (std::uint64_t done = 0; done < sector_count;) {
        if (request.cancelled && request.cancelled())
            return err(AudioError{AudioError::Demux{i18n::tr(extract_msg::kCancelled)}});
        // The last batch takes what is left: 5000 sectors are read as 2048, 2048 and 904.
        const std::uint64_t count = std::min(kBatch, sector_count - done);
        const std::uint64_t t0 = platform::monotonic_ns();
        auto read = source.view(request.first_byte + done * kSectorSize, count * kSectorSize, mapping);
        const std::uint64_t t1 = platform::monotonic_ns();
        // io_ns counts only the view calls. parse_ns, added after the batch, counts from t1 to the
        // end of the parse loop.
        io_ns += t1 - t0;
        if (!read) return err(AudioError{AudioError::Demux{read.error().display()}});
        const std::uint8_t* batch = read->data();

        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t lsn = static_cast<std::uint32_t>(first_lsn + done + i);
            std::span<const std::uint8_t> bytes(batch + i * kSectorSize, kSectorSize);
            // The headers lie a sector apart, too far for the processor to guess: ask ahead.
            if (i + 8 < count) __builtin_prefetch(batch + (i + 8) * kSectorSize);
            if (auto parsed = AudioSector::parse_header_into(bytes, request.frame_format, header); !parsed)
                return err(std::move(parsed).error());
            const AudioSector* sector = &header;
            const std::uint64_t sector_byte = std::uint64_t{lsn} * kSectorSize;
            std::size_t next_info = 0;
            // Packets follow the header back to back in packet order, so each piece's offset is
            // the header size plus the lengths of the packets before it.
            std::uint64_t offset = sector->header_size(request.frame_format);
            for (const PacketInfo& p : sector->packets) {
                const Piece piece{sector_byte + offset, p.length};
                offset += p.length;
                if (p.frame_start) {
                    // Frame_Start packets take the sector's Frame_Info records in order. The
                    // record is taken even for a non-audio packet, so later Frame_Starts in this
                    // sector still meet their own records.
                    if (next_info >= sector->frame_infos.size()) return err(demux_error(m::kFrameStartWithoutInfo));
                    const FrameInfo& info = sector->frame_infos[next_info++];
                    if (p.kind != PacketKind::Audio) continue;  // the record is consumed, no frame opens
                    if (dst && info.n_sectors && *info.n_sectors > max_sectors)
                        return err(demux_error(m::kNSectorsOutOfRange));
                    // Frames without a time code never end the scan. For the others, an equal
                    // number is accepted but a smaller one is refused, because the stop test
                    // assumes the numbers never decrease.
                    if (request.stop_frame && !info.time_code.is_none()) {
                        const std::uint32_t n = info.time_code.to_frames();
                        if (previous_frame_number && n < *previous_frame_number)
                            return err(demux_error(m::kTimeCodeNotIncreasing));
                        previous_frame_number = n;
                        // The frame that reaches stop_frame is not added, and the stats count the
                        // sectors up to and including this one. With stop_frame 300, the first
                        // frame numbered 300 or more ends the scan, and only the frames before it
                        // are returned.
                        if (n >= *request.stop_frame) {
                            if (stats) *stats = DemuxStats{done + i + 1, io_ns / 1e9, parse_ns / 1e9};
                            return out;
                        }
                    }
                    // The new frame starts with this piece. Its first_piece is the index the piece
                    // gets on the next line.
                    out.frames.push_back(MultiplexedFrame{static_cast<std::uint32_t>(out.pieces.size()), 1, lsn,
                                                          info.time_code});
                    out.pieces.push_back(piece);
                    frame_open = true;
                    open_bytes = p.length;
                } else if (p.kind == PacketKind::Audio) {
                    // An audio packet before any Frame_Start in the area is refused. Supplementary
                    // and padding packets that start no frame are skipped without adding a piece.
                    if (!frame_open) return err(demux_error(m::kAudioBeforeFrameStart));
                    open_bytes += p.length;
                    // The running total is checked as each piece is added, so a frame whose next
                    // Frame_Start was lost is refused here instead of swallowing the rest of the
                    // area. The message names the frame by its index and its opening sector.
                    if (open_bytes > max_bytes)
                        return err(AudioError{AudioError::Demux{i18n::trf(
                            m::kFrameTooLarge, {{"index", out.frames.size() - 1},
                                                {"lsn", out.frames.back().start_sector},
                                                {"max", max_bytes}})}});
                    out.pieces.push_back(piece);
                    ++out.frames.back().piece_count;
                }
            }
        }
        parse_ns += platform::monotonic_ns() - t1;
        done += count;
    }
    // A full scan reports every sector; nanoseconds are turned into seconds by dividing by 1e9.
    if (stats) *stats = DemuxStats{sector_count, io_ns / 1e9, parse_ns / 1e9};
    return out;
}

std::optional<std::uint32_t> track_subset_stop_tc(std::span<const std::uint8_t> selected_tracks,
                                                  std::span<const TimeCode> starts,
                                                  std::span<const TimeCode> durations) {
    // Only the highest selected track matters, because a scan runs from the area's start: tracks
    // {3, 1} stop at track 3's start plus its duration, in frames. An empty selection, track 0, a
    // track past either table or a missing time code gives no stop, meaning a whole-area scan.
    if (selected_tracks.empty()) return std::nullopt;
    std::uint8_t highest = 0;
    for (std::uint8_t t : selected_tracks) highest = std::max(highest, t);
    if (highest == 0 || highest > starts.size() || highest > durations.size()) return std::nullopt;
    const TimeCode& start = starts[highest - 1];
    const TimeCode& duration = durations[highest - 1];
    if (start.is_none() || duration.is_none()) return std::nullopt;
    return start.to_frames() + duration.to_frames();
}

platform::Result<AreaTracks, AudioError> segment(FrameList frames, std::span<const std::uint32_t> track_addresses,
                                                 std::uint32_t audio_lsn_start, std::span<const TimeCode> starts,
                                                 std::span<const TimeCode> durations, Gaps gaps) {
    namespace m = demux_msg;
    const std::size_t n = track_addresses.size();
    if (n == 0) return err(demux_error(m::kZeroTracks));
    // Track numbers are 1-based and stored in a uint8_t, so at most 255 tracks fit.
    if (n >= 256) return err(demux_error(m::kTooManyTracks));
    if (starts.size() != n || durations.size() != n) return err(demux_error(m::kTrl2CountMismatch));

    struct Window {
        std::uint32_t begin, end;
    };
    std::vector<Window> windows;
    windows.reserve(n);
    // Windows are [start, start + duration) in frames and must come in ascending order. Each
    // window is checked only against the previous one's end, so a window that begins exactly at
    // that end is accepted.
    for (std::size_t t = 0; t < n; ++t) {
        if (starts[t].is_none()) return err(demux_error(m::kStartSentinel));
        if (durations[t].is_none()) return err(demux_error(m::kDurationSentinel));
        const std::uint32_t begin = starts[t].to_frames();
        const std::uint32_t end = begin + durations[t].to_frames();
        if (!windows.empty() && begin < windows.back().end) return err(demux_error(m::kWindowsOverlap));
        windows.push_back(Window{begin, end});
    }

    AreaTracks out;
    out.tracks.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
        out.tracks[t].number = static_cast<std::uint8_t>(t + 1);
        // Track 1 starts at the area's audio start rather than at its own entry in
        // track_addresses.
        out.tracks[t].start_address = t == 0 ? audio_lsn_start : track_addresses[t];
    }
    for (const MultiplexedFrame& f : frames.frames) {
        if (f.time_code.is_none()) return err(demux_error(m::kFrameSentinel));
        const std::uint32_t number = f.time_code.to_frames();
        // Windows are sorted and disjoint: only the last one starting at or before the frame can hold it.
        auto after = std::upper_bound(windows.begin(), windows.end(), number,
                                      [](std::uint32_t v, const Window& win) { return v < win.begin; });
        // No window starts at or before this frame: it comes before track 1 and goes into no
        // track.
        if (after == windows.begin()) continue;
        const auto w = static_cast<std::size_t>(after - windows.begin()) - 1;
        // With windows [0, 100) and [150, 300), frame 120 gets w = 0 and lies past that window's
        // end, so it counts as a gap frame of track 1 and is appended only under Gaps::Append.
        // Frame 350 gets w = 1, the last window, and is dropped.
        if (number < windows[w].end) {
            out.tracks[w].frames.push_back(f);
        } else if (w + 1 < n) {  // between this window and the next
            ++out.tracks[w].gap_frames_after;
            if (gaps == Gaps::Append) out.tracks[w].frames.push_back(f);
        }
    }
    // The frame list moves into the result only after the loop, which just read it. Every track's
    // frames keep first_piece indices into this list.
    out.frame_list = std::move(frames);
    return out;
}

}  // namespace sacd::audio
