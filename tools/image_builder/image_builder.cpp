/*
 * Builds a complete SACD disc image file from an ImageSpec in two passes. The first pass sizes
 * each area's audio frames without rendering and counts each area's TOC-block sectors, which fixes
 * every LSN: TOC-1 block, padding, audio, gap, TOC-2 block, padding. The second pass writes the
 * lead-in (bridge head or zeros), three copies of the Master TOC group, then for each area its TOC
 * block, rendered audio and the same TOC block again, checking positions and sizes against the
 * plan. Flags under spec.defects corrupt chosen structures, and the returned BuiltImage records
 * where everything landed.
 */
#include "tools/image_builder/image_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/buffered_writer.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "sacd/isrc_genre_list.h"
#include "sacd/master_text.h"
#include "sacd/master_toc.h"
#include "sacd/track_list.h"

namespace image_builder {

using platform::err;
using sacd::CharSet;

namespace {

// One disc sector in bytes; every block here is built, padded and split in units of it.
constexpr std::size_t kS = 2048;

template <class T>
using Res = platform::Result<T, std::string>;

std::vector<TextChannelSpec> area_channels(const ImageSpec& spec, const AreaSpec& area) {
    // An area's own text channel list overrides the image-wide one when set.
    return area.text_channels ? *area.text_channels : spec.text_channels;
}

std::vector<sacd::TextChannel> to_text_channels(const std::vector<TextChannelSpec>& specs) {
    std::vector<sacd::TextChannel> out;
    for (const auto& c : specs) {
        sacd::TextChannel t;
        // Language codes shorter than two characters are padded with spaces; characters past the
        // second are dropped.
        t.language = {static_cast<std::uint8_t>(c.language.size() > 0 ? c.language[0] : ' '),
                      static_cast<std::uint8_t>(c.language.size() > 1 ? c.language[1] : ' ')};
        t.charset_code = c.charset.disc_code();
        out.push_back(t);
    }
    return out;
}

// Writes N and the entries into a 40-byte text channel block.
void fill_channel_block(std::array<std::uint8_t, 40>& block, const std::vector<TextChannelSpec>& specs,
                        std::optional<std::uint8_t> declared) {
    block.fill(0);
    auto channels = to_text_channels(specs);
    // At most 8 entries fit; entry i takes bytes 8+4i to 11+4i, and the last of those four stays
    // zero.
    for (std::size_t i = 0; i < channels.size() && i < 8; ++i) {
        block[8 + 4 * i] = channels[i].language[0];
        block[9 + 4 * i] = channels[i].language[1];
        block[10 + 4 * i] = channels[i].charset_code;
    }
    // Byte 0 is the declared count when one is given, so it can disagree with the entries written;
    // otherwise it is the number written, capped at 8.
    block[0] = declared ? *declared : static_cast<std::uint8_t>(std::min<std::size_t>(channels.size(), 8));
}

ChannelSignal default_signal(std::size_t track, std::size_t channel) {
    // A chord whose root moves with the track and the channel, so that mixed-up channels or
    // tracks show.
    const double root = 220.0 * (1.0 + 0.25 * static_cast<double>(track % 4)) * (1.0 + 0.125 * static_cast<double>(channel));
    ChannelSignal s;
    s.tones = {Tone{root, 0.2, 0.0}, Tone{root * 1.25, 0.12, 0.5}, Tone{root * 1.5, 0.1, 1.0}};
    s.noise_amplitude = 0.01;
    // For channels below 16 the seed is unique per track and channel.
    s.noise_seed = track * 16 + channel + 1;
    return s;
}

ChannelSignal silence() { return ChannelSignal{}; }

// Renders `frames` frames of one track (or pause) into planar channel bytes, repeating every
// `period` frames when period > 0.
std::vector<Bytes> render_planar(const std::vector<ChannelSignal>& signals, std::uint32_t frames, std::uint32_t period) {
    std::vector<Bytes> out(signals.size());
    // Only `unique` frames are modulated, and the rest copy frame f % unique. Example: frames 10,
    // period 4 renders frames 0–3, then frames 4–9 repeat 0,1,2,3,0,1. A period of 0, or one at
    // least as long as frames, renders everything.
    const std::uint32_t unique = period && period < frames ? period : frames;
    for (std::size_t c = 0; c < signals.size(); ++c) {
        SigmaDeltaChannel sdm(signals[c]);
        sdm.render(std::size_t{unique} * kFrameBytesPerChannel, out[c]);
        // This reserve keeps the self-insert below valid: inserting a range taken from the same
        // vector must not reallocate it.
        out[c].reserve(std::size_t{frames} * kFrameBytesPerChannel);
        for (std::uint32_t f = unique; f < frames; ++f) {
            const std::size_t from = std::size_t{f % unique} * kFrameBytesPerChannel;
            out[c].insert(out[c].end(), out[c].begin() + static_cast<std::ptrdiff_t>(from),
                          out[c].begin() + static_cast<std::ptrdiff_t>(from + kFrameBytesPerChannel));
        }
    }
    return out;
}

std::vector<ChannelSignal> track_signals(const AreaSpec& area, std::size_t track) {
    std::vector<ChannelSignal> signals;
    for (std::size_t c = 0; c < area.channel_count; ++c)
        signals.push_back(c < area.tracks[track].signal.size() ? area.tracks[track].signal[c] : default_signal(track, c));
    return signals;
}

// One area frame's bytes on disc: interleaved plain DSD, or a DST frame.
Bytes frame_bytes(const AreaSpec& area, const std::vector<Bytes>& planar, std::uint32_t frame_in_run,
                  std::uint32_t area_frame) {
    const std::size_t channels = planar.size();
    const std::size_t base = std::size_t{frame_in_run} * kFrameBytesPerChannel;
    // Frame format 0 is the DST case; any other value is treated as two-channel plain DSD.
    if (area.frame_format == 0) {
        // A dst_frame callback supplies the whole frame, indexed by the area-wide frame number
        // rather than the position in this run.
        if (area.dst_frame) return area.dst_frame(area_frame);
        // An uncoded DST frame: a zero header byte, then the channels interleaved byte by byte.
        Bytes out(1 + channels * kFrameBytesPerChannel);
        for (std::size_t i = 0; i < kFrameBytesPerChannel; ++i)
            for (std::size_t c = 0; c < channels; ++c) out[1 + i * channels + c] = planar[c][base + i];
        return out;
    }
    // Plain DSD interleaves channels 0 and 1 byte by byte; any further planar channels are
    // ignored.
    Bytes out(2 * kFrameBytesPerChannel);
    for (std::size_t i = 0; i < kFrameBytesPerChannel; ++i) {
        out[2 * i] = planar[0][base + i];
        out[2 * i + 1] = planar[1][base + i];
    }
    return out;
}

// Packs every frame of an area (pauses and tracks) through the packer. With `render` false the
// frames are only sized, which is all the layout needs.
struct AreaAudio {
    std::vector<std::uint32_t> track_first_sector;  // relative to the audio start
    // Total audio sectors, as returned by the packer's finish.
    std::uint32_t sectors = 0;
    // Pause and track frames together, numbered from 0 across the whole area.
    std::uint32_t total_frames = 0;
};

// Each track is preceded by its pause run, and one frame counter runs through both, so time codes
// are continuous across the area.
Res<AreaAudio> pack_area(const AreaSpec& area, bool render, const AudioSectorPacker::Sink& sink) {
    PackerOptions options = area.packer;
    // DST mode is forced from frame_format, whatever area.packer said.
    options.dst = area.frame_format == 0;
    AudioSectorPacker packer(options, sink);
    AreaAudio out;
    std::uint32_t area_frame = 0;
    // Pause frames carry the area's channel count for DST and two channels otherwise.
    const std::size_t plain_channels = area.frame_format == 0 ? area.channel_count : 2;
    Bytes dummy;
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
        const TrackSpec& track = area.tracks[t];
        for (int run = 0; run < 2; ++run) {
            const bool is_track = run == 1;
            const std::uint32_t frames = is_track ? track.frames : track.pause_frames;
            if (frames == 0) {
                // A zero-frame track still records a start sector, so track_first_sector keeps one
                // entry per track.
                if (is_track) out.track_first_sector.push_back(packer.next_frame_sector());
                continue;
            }
            // Recorded before the track's first frame is added, so it is the sector where that
            // frame begins.
            if (is_track) out.track_first_sector.push_back(packer.next_frame_sector());
            std::vector<Bytes> planar;
            if (render) {
                std::vector<ChannelSignal> signals =
                    is_track ? track_signals(area, t) : std::vector<ChannelSignal>(plain_channels, silence());
                // Plain-DSD areas render only two channels.
                if (area.frame_format != 0) signals.resize(2);
                planar = render_planar(signals, frames, area.audio_period_frames);
            }
            for (std::uint32_t f = 0; f < frames; ++f, ++area_frame) {
                const TimeCodeBytes tc = time_code_of_frame(area_frame);
                if (render) {
                    Bytes bytes = frame_bytes(area, planar, f, area_frame);
                    packer.add_frame(bytes, tc);
                } else {
                    // The sizing path must produce the same frame byte counts that rendering
                    // would, since the write pass rejects any change in sector count.
                    std::size_t size = area.frame_format != 0 ? 2 * kFrameBytesPerChannel
                                       : area.dst_frame       ? area.dst_frame(area_frame).size()
                                                              : 1 + plain_channels * kFrameBytesPerChannel;
                    // dst_frame is called here as well as in the write pass, so it must return
                    // frames of the same size both times.
                    dummy.assign(size, 0xAA);
                    packer.add_frame(dummy, tc);
                }
            }
        }
    }
    out.total_frames = area_frame;
    auto done = packer.finish();
    // finish yields either the sector total or the packer's error.
    if (!done) return err(done.error());
    out.sectors = *done;
    return out;
}

// The Track Text block of an area: its entries, where they start and how many sectors it takes.
struct TrackTextLayout {
    // One list per text channel, each with one slot per track; an unset slot means no entry.
    std::vector<sacd::TrackTextChannel> entries;
    // Byte offset within the block where entry data begins.
    std::uint32_t first_entry_offset = 0;
    // Block size in whole sectors.
    std::uint32_t sectors = 0;
};

Res<std::optional<TrackTextLayout>> track_text_layout(const ImageSpec& spec, const AreaSpec& area) {
    const auto channels = area_channels(spec, area);
    // An area without Track Text, or without text channels, gets an empty optional, which counts
    // as success.
    if (!area.track_text || channels.empty()) return std::optional<TrackTextLayout>();
    const auto n_tracks = static_cast<std::uint8_t>(area.tracks.size());
    TrackTextLayout layout;
    layout.entries.assign(channels.size(), sacd::TrackTextChannel(n_tracks));
    std::uint64_t needed = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        for (std::size_t t = 0; t < area.tracks.size(); ++t) {
            // Tracks without texts for this channel keep an empty slot.
            if (c >= area.tracks[t].texts.size() || area.tracks[t].texts[c].empty()) continue;
            sacd::TrackEntry entry;
            for (const auto& [field, text] : area.tracks[t].texts[c]) {
                auto encoded = channels[c].charset.encode(text, sacd::track_field_name(field));
                if (!encoded) return err("track text: " + encoded.error().message());
                entry.items.push_back(sacd::TrackItem{sacd::track_field_code(field), 0x20, *encoded});
            }
            // Entry sizes are summed in the channel's character width: two bytes for double-byte
            // sets, one otherwise.
            needed += entry.encoded_len(channels[c].charset.is_double_byte() ? 2 : 1);
            layout.entries[c][t] = sacd::TrackSlot{0, std::move(entry)};
        }
    }
    if (needed == 0) {
        // A block without entries keeps its (empty) heap at 4096, so it needs two sectors.
        layout.first_entry_offset = sacd::TrackText::kEmptyHeapStart;
        layout.sectors = 2;
    } else {
        // Entries start after the position table, rounded up to a multiple of 16.
        const std::uint64_t table_end = 8 + 2 * channels.size() * n_tracks;
        // A nonzero track_text_entries_at overrides the computed offset.
        layout.first_entry_offset = area.track_text_entries_at
                                        ? area.track_text_entries_at
                                        : static_cast<std::uint32_t>((table_end + 15) / 16 * 16);
        // Rounds up to whole sectors: offset 16 plus 3000 entry bytes gives 2 sectors.
        layout.sectors = static_cast<std::uint32_t>((layout.first_entry_offset + needed + kS - 1) / kS);
    }
    // track_text_sectors can only enlarge the block, never shrink it below what the entries need.
    if (area.track_text_sectors) layout.sectors = std::max(layout.sectors, area.track_text_sectors);
    return std::optional<TrackTextLayout>(std::move(layout));
}

// Converts an emit failure into a string error prefixed with the name of what failed.
Res<Bytes> emit_or(platform::Result<Bytes, sacd::EditError> r, const char* what) {
    if (!r) return err(std::string(what) + ": " + r.error().message());
    return std::move(r).value();
}

// One area's TOC block as sectors, plus where its parts are.
struct TocBlock {
    std::vector<Bytes> sectors;
    // Sector index of the Track Text inside the block and its length, both 0 when absent.
    std::uint32_t track_text_ptr = 0, track_text_sectors = 0;
    // Main entry addresses first, then every detailed address, in the order written.
    std::vector<std::uint32_t> access_list_addresses;
};

// The 32-sector Access List: the signature, the number of main entries N at 8, main entry i at
// 16 + 5i (two flag bytes, the highest bit set when a detailed entry belongs to it, then a 24-bit
// sector address), the detailed entries at 32768 + 27k (nine 24-bit sector addresses each).
// Entries point into the area's audio; every second main entry, from the first, has a detailed one.
Res<Bytes> access_list(const AreaSpec& area, std::uint32_t audio_start, std::uint32_t audio_end,
                       std::vector<std::uint32_t>& addresses) {
    // The caps keep both tables inside the 32 sectors: 16 + 5 × 6550 stays below 32768, and 32768
    // + 27 × 1213 stays within 65536.
    constexpr std::size_t kMainAt = 16, kDetailedAt = 32768, kMaxMain = 6550, kMaxDetailed = 1213;
    const std::size_t n = area.access_list_entries;
    if (n > kMaxMain || (n + 1) / 2 > kMaxDetailed)
        return err("an Access List holds at most " + std::to_string(2 * kMaxDetailed) + " entries here");
    if (audio_end >= (1u << 24)) return err(std::string("Access List addresses are 24-bit"));
    Bytes acc(32 * kS, 0);
    std::memcpy(acc.data(), "SACD_ACC", 8);
    platform::write_u16_be(acc.data() + 8, static_cast<std::uint16_t>(n));
    auto put24 = [&](std::size_t at, std::uint32_t v) { platform::write_u24_be(acc.data() + at, v); };
    // Main entries spread evenly over the audio. Example: audio 1000..1099 with n = 4 gives 1000,
    // 1025, 1050 and 1075.
    const std::uint64_t sectors = std::uint64_t{audio_end} - audio_start + 1;
    std::vector<std::uint32_t> mains, detailed;
    for (std::size_t i = 0; i < n; ++i) {
        const auto address = static_cast<std::uint32_t>(audio_start + i * sectors / n);
        const bool has_detail = i % 2 == 0;
        // The low six bits of the first flag byte hold the entry index.
        acc[kMainAt + 5 * i] = static_cast<std::uint8_t>((has_detail ? 0x80 : 0) | (i & 0x3F));
        acc[kMainAt + 5 * i + 1] = 0x5A;  // flag bits the reflow must keep
        put24(kMainAt + 5 * i + 2, address);
        mains.push_back(address);
        if (!has_detail) continue;
        // Detailed entry k belongs to main entry 2k. Its nine addresses step one sector at a time
        // from the main address, clamped to audio_end.
        const std::size_t at = kDetailedAt + 27 * (i / 2);
        for (std::uint32_t j = 0; j < 9; ++j) {
            const std::uint32_t d = std::min(address + j, audio_end);
            put24(at + 3 * j, d);
            detailed.push_back(d);
        }
    }
    addresses = mains;
    addresses.insert(addresses.end(), detailed.begin(), detailed.end());
    return acc;
}

Res<TocBlock> build_toc_block(const ImageSpec& spec, const AreaSpec& area, std::uint32_t toc1, std::uint32_t audio_start,
                              std::uint32_t audio_end, const AreaAudio& audio, std::uint16_t toc_length) {
    const auto channels = area_channels(spec, area);
    const auto n_tracks = static_cast<std::uint8_t>(area.tracks.size());
    std::vector<CharSet> charsets;
    for (const auto& c : channels) charsets.push_back(c.charset);

    // Track lists.
    std::vector<std::uint32_t> starts, lengths;
    std::vector<sacd::Trl2Entry> start_tc, duration_tc;
    // Start time codes count every earlier pause and track plus this track's own pause, in frames.
    std::uint32_t frame = 0;
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
        const TrackSpec& tr = area.tracks[t];
        frame += tr.pause_frames;
        const std::uint32_t first = audio_start + audio.track_first_sector[t];
        const std::uint32_t next =
            t + 1 < area.tracks.size() ? audio_start + audio.track_first_sector[t + 1] : audio_end + 1;
        starts.push_back(first);
        lengths.push_back(next > first ? next - first : 0);
        std::uint32_t start_frame = frame;
        // This defect starts track 2 one frame early, so its time window overlaps track 1.
        if (spec.defects.overlapping_windows && t == 1) start_frame -= 1;
        start_tc.push_back(sacd::Trl2Entry{*sacd::TimeCode::from_frames(start_frame), tr.start_flags});
        duration_tc.push_back(sacd::Trl2Entry{*sacd::TimeCode::from_frames(tr.frames), tr.duration_flags});
        frame += tr.frames;
    }
    auto trl1 = emit_or(sacd::Trl1::make(starts, lengths).emit(), "Track List 1");
    if (!trl1) return err(trl1.error());
    auto trl2 = emit_or(sacd::Trl2::make(start_tc, duration_tc).emit(), "Track List 2");
    if (!trl2) return err(trl2.error());

    sacd::IsrcGenreList igl = sacd::IsrcGenreList::make(n_tracks);
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
        if (!area.tracks[t].isrc.empty()) {
            auto code = sacd::IsrcGenreList::isrc_bytes(area.tracks[t].isrc);
            if (!code) {
                // Deliberately invalid ISRCs are stored as their bytes.
                sacd::IsrcCode raw{};
                // ISRC strings that fail to convert are copied raw, up to 12 bytes, into a zeroed
                // code.
                std::memcpy(raw.data(), area.tracks[t].isrc.data(), std::min<std::size_t>(12, area.tracks[t].isrc.size()));
                igl.isrcs[t] = raw;
            } else {
                igl.isrcs[t] = *code;
            }
        }
        igl.genres[t] = area.tracks[t].genre;
    }
    auto igl_bytes = emit_or(igl.emit(), "ISRC and genre list");
    if (!igl_bytes) return err(igl_bytes.error());
    // This defect overwrites the ISRC and genre list's signature, so it reads as an unknown list.
    if (spec.defects.unknown_list_after_trl2) std::memcpy(igl_bytes->data(), "SACD_XYZ", 8);

    // Track Text.
    std::optional<Bytes> track_text;
    auto layout = track_text_layout(spec, area);
    if (!layout) return err(layout.error());
    if (*layout) {
        const TrackTextLayout& l = **layout;
        // The block is created empty at the planned size and entry offset, then filled slot by
        // slot.
        auto tt = sacd::TrackText::make_empty(charsets, n_tracks, l.sectors * kS, l.first_entry_offset);
        if (!tt) return err("track text: " + tt.error().message());
        for (std::size_t c = 0; c < l.entries.size(); ++c)
            for (std::size_t t = 0; t < l.entries[c].size(); ++t)
                if (l.entries[c][t]) {
                    auto r = tt->replace_entry(c, t, l.entries[c][t]->entry);
                    if (!r) return err("track text: " + r.error().message());
                }
        for (const TrackTextAlias& alias : area.track_text_aliases) {
            // An alias makes one track's slot reuse another track's entry, and that source slot
            // must already hold one.
            if (alias.channel >= tt->entries.size() || alias.track >= n_tracks || alias.same_as >= n_tracks ||
                !tt->entries[alias.channel][alias.same_as])
                return err(std::string("track text alias names a missing slot"));
            tt->entries[alias.channel][alias.track] = tt->entries[alias.channel][alias.same_as];
        }
        auto bytes = emit_or(tt->emit(), "Track Text");
        if (!bytes) return err(bytes.error());
        track_text = std::move(bytes).value();
    }

    // The Area TOC record.
    sacd::AreaToc toc;
    toc.multichannel = area.multichannel;
    toc.spec_version_major = 1;
    toc.spec_version_minor = 20;
    toc.toc_length = toc_length;
    toc.max_byte_rate = area.frame_format == 0 ? 0x0015F900u : 0x000AC440u;
    toc.fs_code = 4;
    toc.frame_format = area.frame_format;
    toc.channel_count = area.channel_count;
    toc.speaker_setup = area.channel_count == 2 ? 0 : area.channel_count == 5 ? 3 : 4;
    toc.max_available_channels = area.channel_count;
    toc.total_area_play_time = *sacd::TimeCode::from_frames(audio.total_frames);
    toc.track_count = n_tracks;
    toc.audio_lsn_start = audio_start;
    toc.audio_lsn_end = audio_end;
    fill_channel_block(toc.text_channels, channels, std::nullopt);
    // Area texts: pointers at 144 + 8i, the heap after the pointer table.
    {
        // The heap begins after an 8-byte pointer row for each channel, up to 8 channels.
        std::size_t heap = 8 * std::min<std::size_t>(channels.size(), 8);
        for (std::size_t c = 0; c < area.area_texts.size() && c < channels.size() && c < 8; ++c) {
            const sacd::AreaTextChannel& at = area.area_texts[c];
            const std::optional<std::string>* texts[4] = {&at.description, &at.copyright, &at.description_phonetic,
                                                          &at.copyright_phonetic};
            for (int k = 0; k < 4; ++k) {
                if (!*texts[k] || (*texts[k])->empty()) continue;
                auto encoded = channels[c].charset.encode(**texts[k], "AreaText");
                if (!encoded) return err("area text: " + encoded.error().message());
                const std::size_t unit = channels[c].charset.is_double_byte() ? 2 : 1;
                if (heap + encoded->size() + unit > toc.area_text.size()) return err("area texts do not fit");
                // Field k of channel c has its pointer at 8c + 2k. The stored value is heap + 144,
                // so it counts from 144 bytes before toc.area_text.
                platform::write_u16_be(toc.area_text.data() + 8 * c + 2 * k, static_cast<std::uint16_t>(144 + heap));
                std::copy(encoded->begin(), encoded->end(), toc.area_text.begin() + static_cast<std::ptrdiff_t>(heap));
                // Each text is followed by one character width of space, then the heap is rounded
                // up to even. Example: heap 8 and a 5-byte single-byte text give pointer 152 and
                // next heap 14.
                heap += encoded->size() + unit;
                heap = (heap + 1) / 2 * 2;
            }
        }
    }

    TocBlock block;
    block.sectors.push_back(Bytes());  // the Area TOC, filled in below once the pointers are known
    block.sectors.push_back(std::move(trl1).value());
    block.sectors.push_back(std::move(trl2).value());
    // The ISRC and genre list spans two sectors and is split at kS.
    block.sectors.emplace_back(igl_bytes->begin(), igl_bytes->begin() + kS);
    block.sectors.emplace_back(igl_bytes->begin() + kS, igl_bytes->end());
    if (area.access_list) {
        // Pointers in the Area TOC are sector indices within this block.
        toc.list_ptr_b = static_cast<std::uint16_t>(block.sectors.size());
        auto acc = access_list(area, audio_start, audio_end, block.access_list_addresses);
        if (!acc) return err(acc.error());
        for (std::size_t at = 0; at < acc->size(); at += kS)
            block.sectors.emplace_back(acc->begin() + static_cast<std::ptrdiff_t>(at),
                                       acc->begin() + static_cast<std::ptrdiff_t>(at + kS));
    }
    if (track_text) {
        toc.track_text_ptr = static_cast<std::uint16_t>(block.sectors.size());
        block.track_text_ptr = toc.track_text_ptr;
        block.track_text_sectors = static_cast<std::uint32_t>(track_text->size() / kS);
        for (std::size_t at = 0; at < track_text->size(); at += kS)
            block.sectors.emplace_back(track_text->begin() + static_cast<std::ptrdiff_t>(at),
                                       track_text->begin() + static_cast<std::ptrdiff_t>(at + kS));
    }
    auto add_list = [&](const std::optional<Bytes>& list, std::size_t sectors, std::uint16_t& ptr) {
        if (!list) return;
        ptr = static_cast<std::uint16_t>(block.sectors.size());
        Bytes padded = *list;
        // A list is padded to its minimum sector count, then to whole sectors, matching how
        // toc_block_length counts it.
        padded.resize(std::max(padded.size(), sectors * kS), 0);
        padded.resize((padded.size() + kS - 1) / kS * kS, 0);
        for (std::size_t at = 0; at < padded.size(); at += kS)
            block.sectors.emplace_back(padded.begin() + static_cast<std::ptrdiff_t>(at),
                                       padded.begin() + static_cast<std::ptrdiff_t>(at + kS));
    };
    add_list(area.weblink_list, 4, toc.track_weblink_list_ptr);
    add_list(area.playlists, 5, toc.set_of_playlists_ptr);
    for (std::uint32_t i = 0; i < area.toc_padding_sectors; ++i) block.sectors.push_back(Bytes(kS, 0));
    // The count must equal the pass-1 length, because every LSN after this block was placed using
    // it.
    if (block.sectors.size() != toc_length) return err("internal: TOC block length changed between passes");
    // The Area TOC is emitted last, since its pointers are only known once every other sector is
    // in place.
    block.sectors[0] = toc.emit();
    (void)toc1;
    return block;
}

Res<std::uint16_t> toc_block_length(const ImageSpec& spec, const AreaSpec& area) {
    // Must count the same sectors, in the same way, that build_toc_block appends.
    std::size_t n = 5;  // Area TOC, TRL1, TRL2, two ISRC and genre sectors
    if (area.access_list) n += 32;
    auto layout = track_text_layout(spec, area);
    if (!layout) return err(layout.error());
    if (*layout) n += (*layout)->sectors;
    auto list_sectors = [](const std::optional<Bytes>& list, std::size_t min) -> std::size_t {
        if (!list) return 0;
        return std::max(min, (list->size() + kS - 1) / kS);
    };
    n += list_sectors(area.weblink_list, 4) + list_sectors(area.playlists, 5);
    n += area.toc_padding_sectors;
    return static_cast<std::uint16_t>(n);
}

Res<Bytes> master_text_sector(const ImageSpec& spec, std::size_t channel) {
    sacd::MasterText text;
    if (channel < spec.master_texts.size()) {
        // Fields are encoded in the charset of the image-level text channel with the same index.
        const CharSet charset = spec.text_channels[channel].charset;
        for (const auto& [field, value] : spec.master_texts[channel]) {
            auto r = text.set_field(field, value, charset);
            if (!r) return err("master text: " + r.error().message());
        }
    }
    for (const MasterTextAlias& alias : spec.master_text_aliases)
        if (alias.channel == channel)
            text.positions[sacd::master_field_index(alias.field)] = text.positions[sacd::master_field_index(alias.same_as)];
    auto bytes = text.emit();
    if (!bytes) return err("master text: " + bytes.error().message());
    return std::move(bytes).value();
}

struct AreaPlan {
    // LSNs of both TOC blocks and of the audio's first and last sectors.
    std::uint32_t toc1 = 0, toc2 = 0, audio_start = 0, audio_end = 0;
    std::uint16_t toc_length = 0;
    AreaAudio audio;
};

}  // namespace

// Renders one track's planar channels with the same signals and period used when the image is
// written.
std::vector<Bytes> track_dsd(const ImageSpec& spec, std::size_t area_index, std::size_t track) {
    const AreaSpec& area = spec.areas[area_index];
    std::vector<ChannelSignal> signals = track_signals(area, track);
    if (area.frame_format != 0) signals.resize(2);
    return render_planar(signals, area.tracks[track].frames, area.audio_period_frames);
}

std::vector<Bytes> area_dsd(const ImageSpec& spec, std::size_t area_index) {
    const AreaSpec& area = spec.areas[area_index];
    // Only two channels are collected: for each track, its silent pause followed by the track
    // itself.
    std::vector<Bytes> out(2);
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
        const std::vector<Bytes> pause =
            render_planar(std::vector<ChannelSignal>(2, silence()), area.tracks[t].pause_frames, area.audio_period_frames);
        const std::vector<Bytes> track = track_dsd(spec, area_index, t);
        for (std::size_t c = 0; c < 2; ++c) {
            if (!pause.empty()) out[c].insert(out[c].end(), pause[c].begin(), pause[c].end());
            out[c].insert(out[c].end(), track[c].begin(), track[c].end());
        }
    }
    return out;
}

platform::Result<BuiltImage, std::string> build_image(const ImageSpec& spec, const std::string& path) {
    // Rejects spec shapes the layout below cannot place before anything is written.
    if (spec.areas.empty() || spec.areas.size() > 2) return err(std::string("an image needs one or two areas"));
    if (spec.text_channels.size() > 8) return err(std::string("at most 8 text channels"));
    for (const AreaSpec& a : spec.areas) {
        if (a.tracks.empty() || a.tracks.size() > 255) return err(std::string("an area needs 1..255 tracks"));
        if (a.frame_format != 0 && a.channel_count != 2)
            return err(std::string("plain-DSD areas carry two channels; use frame format 0 for more"));
    }

    // Pass 1: sizes only, to place everything.
    std::vector<AreaPlan> plans(spec.areas.size());
    std::vector<std::size_t> disc_order(spec.areas.size());
    for (std::size_t i = 0; i < disc_order.size(); ++i) disc_order[i] = i;
    // This defect writes the second area first on disc; plans stay indexed in spec order.
    if (spec.defects.multichannel_first && disc_order.size() == 2) std::swap(disc_order[0], disc_order[1]);
    // The 510 lead-in sectors, the three Master TOC groups written below and 4 zero sectors all
    // precede the first area. The TOC-1 position check in the write pass confirms this sum.
    std::uint32_t lsn = 544 + spec.gap_before_first_area;
    for (std::size_t i : disc_order) {
        const AreaSpec& area = spec.areas[i];
        AreaPlan& plan = plans[i];
        // The sizing pass discards the sectors it produces; only their count matters.
        auto audio = pack_area(area, false, [](const SectorBytes&) {});
        if (!audio) return err(audio.error());
        plan.audio = *audio;
        auto toc_length = toc_block_length(spec, area);
        if (!toc_length) return err(toc_length.error());
        plan.toc_length = *toc_length;
        plan.toc1 = lsn;
        // Example: toc1 = 544, toc_length 5, no padding and 100 audio sectors give audio 549..648,
        // TOC-2 at 649, and the next area at 654.
        plan.audio_start = lsn + plan.toc_length + area.padding_after_block;
        plan.audio_end = plan.audio_start + plan.audio.sectors - 1;
        plan.toc2 = plan.audio_end + 1 + area.gap_after_audio;
        // TOC-2 padding falls back to the TOC-1 padding when it is unset.
        lsn = plan.toc2 + plan.toc_length + area.padding_after_toc2_block.value_or(area.padding_after_block);
    }
    const std::uint64_t total_sectors = std::uint64_t{lsn} + spec.tail_sectors;

    // The Master TOC.
    sacd::MasterToc mtoc;
    mtoc.spec_version_major = 1;
    mtoc.spec_version_minor = 20;
    mtoc.album_set_size = spec.album_set_size;
    mtoc.album_sequence_number = spec.album_sequence;
    if (auto r = mtoc.set_album_catalog_number(spec.album_catalog); !r) return err(r.error().message());
    if (auto r = mtoc.set_disc_catalog_number(spec.disc_catalog); !r) return err(r.error().message());
    mtoc.album_genre = spec.album_genre;
    mtoc.disc_genre = spec.disc_genre;
    mtoc.disc_date_year = spec.year;
    mtoc.disc_date_month = spec.month;
    mtoc.disc_date_day = spec.day;
    mtoc.disc_flags = spec.hybrid ? 0x80 : 0;
    for (std::size_t i = 0; i < spec.areas.size(); ++i) {
        const AreaPlan& p = plans[i];
        if (spec.areas[i].multichannel) {
            mtoc.multichannel_toc1_lsn = p.toc1;
            mtoc.multichannel_toc2_lsn = p.toc2;
            mtoc.multichannel_toc_length = p.toc_length;
        } else {
            mtoc.stereo_toc1_lsn = p.toc1;
            mtoc.stereo_toc2_lsn = p.toc2;
            mtoc.stereo_toc_length = p.toc_length;
        }
    }
    fill_channel_block(mtoc.text_channels, spec.text_channels, spec.declared_text_channels);
    std::copy_n(spec.weblink.begin(), std::min<std::size_t>(spec.weblink.size(), 127), mtoc.disc_weblink.begin());
    Bytes mtoc_bytes = mtoc.emit();

    std::vector<Bytes> master_texts;
    // Exactly eight text sectors are written; unused channels get a zeroed sector carrying only
    // the signature.
    for (std::size_t c = 0; c < 8; ++c) {
        if (c < spec.text_channels.size()) {
            auto s = master_text_sector(spec, c);
            if (!s) return err(s.error());
            master_texts.push_back(std::move(s).value());
        } else {
            Bytes unused(kS, 0);
            std::memcpy(unused.data(), "SACDText", 8);
            master_texts.push_back(unused);
        }
    }
    Bytes manufacturer(kS, 0);
    std::memcpy(manufacturer.data(), "SACD_Man", 8);

    // Pass 2: write.
    auto file = platform::File::create_truncate(path);
    if (!file) return err("cannot create " + path + ": " + file.error().text);
    platform::BufferedWriter out(*file, 4u << 20);
    std::optional<Bridge> bridge;
    if (spec.bridge) {
        BridgeLayout layout;
        layout.total_sectors = total_sectors;
        for (std::size_t i : disc_order)
            layout.areas.push_back(BridgeLayout::Area{spec.areas[i].multichannel, plans[i].audio_start, plans[i].audio.sectors});
        layout.tail_start = lsn;
        layout.tail_sectors = spec.tail_sectors;
        auto b = build_bridge(*spec.bridge, layout);
        if (!b) return err(b.error());
        bridge = std::move(b).value();
    }
    // Without a bridge, the first 510 sectors are zeros.
    if (bridge) out.write(bridge->head.data(), bridge->head.size());
    else out.write_zeros(510 * kS);
    for (int group = 0; group < 3; ++group) {
        Bytes toc = mtoc_bytes;
        // Only the first of the three copies is damaged, leaving the other two intact.
        if (group == 0 && spec.defects.damage_primary_master_toc) toc[7] = 'X';
        out.write(toc.data(), toc.size());
        for (const Bytes& t : master_texts) out.write(t.data(), t.size());
        out.write(manufacturer.data(), manufacturer.size());
    }
    out.write_zeros(4 * kS);
    out.write_zeros(std::uint64_t{spec.gap_before_first_area} * kS);

    BuiltImage built;
    built.areas.resize(spec.areas.size());
    for (std::size_t i : disc_order) {
        const AreaSpec& area = spec.areas[i];
        const AreaPlan& plan = plans[i];
        auto block = build_toc_block(spec, area, plan.toc1, plan.audio_start, plan.audio_end, plan.audio, plan.toc_length);
        if (!block) return err(block.error());
        if (out.position() != std::uint64_t{plan.toc1} * kS) return err(std::string("internal: TOC-1 misplaced"));
        for (const Bytes& s : block->sectors) out.write(s.data(), s.size());
        out.write_zeros(std::uint64_t{area.padding_after_block} * kS);
        bool first_sector = true;
        // Repeats the pass-1 packing, now rendering the audio and writing each sector as the
        // packer produces it.
        auto written = pack_area(area, true, [&](const SectorBytes& s) {
            // This defect sets bit 0x02 in byte 0 of the area's first audio sector only.
            if (first_sector && spec.defects.audio_reserved_bit) {
                SectorBytes damaged = s;
                damaged[0] |= 0x02;
                out.write(damaged.data(), damaged.size());
            } else {
                out.write(s.data(), s.size());
            }
            first_sector = false;
        });
        if (!written) return err(written.error());
        // Pass-1 sizes fixed every later LSN, so any difference is rejected.
        if (written->sectors != plan.audio.sectors) return err(std::string("internal: audio size changed"));
        out.write_zeros(std::uint64_t{area.gap_after_audio} * kS);
        // TOC-2 is a byte-identical copy of the TOC-1 block.
        for (const Bytes& s : block->sectors) out.write(s.data(), s.size());
        out.write_zeros(std::uint64_t{area.padding_after_toc2_block.value_or(area.padding_after_block)} * kS);

        BuiltArea& b = built.areas[i];
        b.toc1 = plan.toc1;
        b.toc2 = plan.toc2;
        b.toc_length = plan.toc_length;
        b.audio_start = plan.audio_start;
        b.audio_end = plan.audio_end;
        b.track_text_ptr = block->track_text_ptr;
        b.track_text_sectors = block->track_text_sectors;
        b.total_frames = plan.audio.total_frames;
        b.access_list_addresses = block->access_list_addresses;
        for (std::size_t t = 0; t < area.tracks.size(); ++t) {
            const std::uint32_t first = plan.audio_start + plan.audio.track_first_sector[t];
            const std::uint32_t next =
                t + 1 < area.tracks.size() ? plan.audio_start + plan.audio.track_first_sector[t + 1] : plan.audio_end + 1;
            b.track_lsns.push_back(first);
            b.track_sectors.push_back(next - first);
        }
    }
    if (bridge) {
        out.write(bridge->tail.data(), bridge->tail.size());
        built.bridge_files = bridge->files;
    } else {
        out.write_zeros(std::uint64_t{spec.tail_sectors} * kS);
    }
    if (auto r = out.flush(); !r) return err("writing " + path + ": " + r.error().text);
    // Truncation cuts the finished, flushed file, and size then reports the truncated length.
    if (spec.defects.truncate_to) {
        if (auto r = file->set_size(*spec.defects.truncate_to); !r) return err("truncating: " + r.error().text);
    }
    if (auto r = file->close(); !r) return err("closing " + path + ": " + r.error().text);
    built.size = spec.defects.truncate_to ? *spec.defects.truncate_to : total_sectors * kS;
    return built;
}

ImageSpec sample_spec(std::size_t stereo_tracks, std::uint32_t frames) {
    ImageSpec spec;
    spec.master_texts.resize(1);
    spec.master_texts[0][sacd::MasterField::AlbumTitle] = "Harbour Lights";
    spec.master_texts[0][sacd::MasterField::AlbumArtist] = "The Velmora Quartet";
    spec.master_texts[0][sacd::MasterField::DiscTitle] = "Harbour Lights";
    spec.master_texts[0][sacd::MasterField::DiscArtist] = "The Velmora Quartet";
    spec.album_catalog = "VLM-0001";
    spec.disc_catalog = "VLM-0001";
    spec.year = 2024;
    spec.month = 5;
    spec.day = 17;
    spec.album_genre[0] = sacd::GenreCode{1, 0, 14};
    spec.disc_genre[0] = sacd::GenreCode{1, 0, 14};
    AreaSpec stereo;
    const char* titles[] = {"Tide Chart", "Lantern Row", "North Pier", "Low Water", "Beacon", "Slack Tide"};
    for (std::size_t t = 0; t < stereo_tracks; ++t) {
        TrackSpec track;
        track.frames = frames;
        // Only the first track has no pause; every later track gets 15 frames.
        track.pause_frames = t == 0 ? 0 : 15;
        track.texts.resize(1);
        track.texts[0][sacd::TrackField::Title] = titles[t % 6];
        track.texts[0][sacd::TrackField::Performer] = "The Velmora Quartet";
        // Always 12 characters: t = 0 gives NLA124001001, and substr keeps three digits even once
        // the index reaches 900.
        track.isrc = "NLA1" + std::string("2400") + std::to_string(100 + t).substr(0, 3) + "1";
        track.genre = sacd::GenreCode{1, 0, 14};
        stereo.tracks.push_back(track);
    }
    spec.areas.push_back(stereo);
    return spec;
}

}  // namespace image_builder
