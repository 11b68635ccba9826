/*
 * Serialises big-endian fields and DSDIFF chunks into a BufferedWriter and assembles them into
 * whole track files. Each track writer first checks the channel count and computes the FRM8 size
 * with the same chunk_on_disk arithmetic the chunk writers follow. It then writes the head through
 * write_track_head, pulls frames one at a time from its source and ends with the tag block. The
 * ID3 tag is rendered once per track and handed both to track_tags_size and to
 * write_track_tags_rendered, so the size declared up front matches the bytes written. Write errors
 * stay latched in the writer and are checked after every frame. The streamed DST writer writes
 * zero sizes and patches them through the file at the end.
 */
#include "sacd/audio/dsdiff_writer.h"

#include <limits>

#include "platform/bytes.h"

namespace sacd::audio {

namespace {

using platform::BufferedWriter;
using platform::err;
using namespace container_errors;

// CHNL ids in channel order; dsdiff_channel_ids returns spans over these arrays, so their lengths
// decide which channel counts are accepted.
constexpr const char* kStereoIds[] = {"SLFT", "SRGT"};
constexpr const char* kFiveChannelIds[] = {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
constexpr const char* kSixChannelIds[] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};

// Written after a one-byte length with no terminator; sizeof counts the terminating null, hence
// the "- 1" in the size constants and in the writes.
constexpr char kCompressionDsdName[] = "not compressed";
constexpr char kCompressionDstName[] = "DST Encoded";
// DSDIFF comment type 3 is "file history", whose reference 0 is a general remark.
constexpr std::uint16_t kCommentTypeFileHistory = 3;
constexpr std::uint16_t kCommentRefGeneralRemark = 0;

// Content sizes of the fixed chunks.
constexpr std::uint64_t kFsSize = 4;
// 4 for the id, 1 for the count byte and 14 characters make 19; that is odd, so write_cmpr_dsd
// adds a pad byte and chunk_on_disk gives 12 + 19 + 1 = 32.
constexpr std::uint64_t kCmprDsdSize = 4 + 1 + sizeof kCompressionDsdName - 1;  // 19, padded to 20
// 4 + 1 + 11 = 16, which is even, so no pad byte follows.
constexpr std::uint64_t kCmprDstSize = 4 + 1 + sizeof kCompressionDstName - 1;  // 16
constexpr std::uint64_t kFrteSize = 6;

// A u16 count, then one four-character id per channel: stereo gives 2 + 8 = 10.
std::uint64_t chnl_size(std::uint32_t channels) { return 2 + 4 * std::uint64_t{channels}; }

// PROP content of a track file: "SND ", FS, CHNL and the compression chunk.
std::uint64_t prop_size(std::uint32_t channels, std::uint64_t cmpr_size) {
    // The leading 4 is the "SND " form type, and each sub-chunk is counted with its header and
    // pad. For stereo DSD: 4 + 16 (FS) + 22 (CHNL) + 32 (CMPR) = 74.
    return 4 + chunk_on_disk(kFsSize) + chunk_on_disk(chnl_size(channels)) + chunk_on_disk(cmpr_size);
}

// The content is a u32 length plus the text, padded when odd: "Abc" takes 12 + 7 + 1 = 20 bytes.
std::uint64_t text_chunk_on_disk(std::string_view text) { return chunk_on_disk(4 + text.size()); }

// The tag block of a track with its ID3 tag already rendered.
std::uint64_t track_tags_size(const TrackMeta& meta, const std::vector<std::uint8_t>& tag) {
    // Must follow write_track_tags_rendered branch for branch, or the declared FRM8 size no longer
    // matches the bytes written.
    if (!meta.has_tags()) return 0;
    std::uint64_t size = 0;
    if (present(meta.artist) || present(meta.title)) {
        std::uint64_t diin = 0;
        if (present(meta.artist)) diin += text_chunk_on_disk(*meta.artist);
        if (present(meta.title)) diin += text_chunk_on_disk(*meta.title);
        // DIIN's content is exactly its DIAR and DITI sub-chunks, each counted with its own header
        // and pad.
        size += chunk_on_disk(diin);
    }
    // Matches write_comt: 16 fixed bytes plus the album text.
    if (present(meta.album)) size += chunk_on_disk(kCommentFixedSize + meta.album->size());
    if (!tag.empty()) size += chunk_on_disk(tag.size());
    return size;
}

void write_track_tags_rendered(BufferedWriter& out, const TrackMeta& meta, const std::vector<std::uint8_t>& tag) {
    if (!meta.has_tags()) return;
    if (present(meta.artist) || present(meta.title)) {
        std::uint64_t diin = 0;
        if (present(meta.artist)) diin += text_chunk_on_disk(*meta.artist);
        if (present(meta.title)) diin += text_chunk_on_disk(*meta.title);
        write_chunk_header(out, "DIIN", diin);
        if (present(meta.artist)) write_text_chunk(out, "DIAR", *meta.artist);
        if (present(meta.title)) write_text_chunk(out, "DITI", *meta.title);
    }
    // The album goes into a COMT whose year, month and day are all zero.
    if (present(meta.album)) write_comt(out, 0, 0, 0, *meta.album);
    if (!tag.empty()) write_id3_chunk(out, tag);
}

// FRM8 content of a DST track file with `dst_size` bytes of "DST " content.
std::uint64_t dst_track_frm8_size(std::uint32_t channels, std::uint64_t dst_size, std::uint64_t tags_size) {
    // 4 for the form type, FVER (12 + 4), PROP, the "DST " chunk, then the tag block, which holds
    // only whole padded chunks.
    return 4 + chunk_on_disk(4) + chunk_on_disk(prop_size(channels, kCmprDstSize)) + chunk_on_disk(dst_size) + tags_size;
}

// What a track file's sound data is: plain DSD or DST frames.
enum class SoundCoding : std::uint8_t { Dsd, Dst };

// FRM8 form type, FVER and the PROP chunk of a track file, up to the sound data.
platform::Result<void, ContainerError> write_track_head(BufferedWriter& out, const TrackMeta& meta,
                                                        std::uint64_t frm8_size, SoundCoding coding) {
    const bool dst = coding == SoundCoding::Dst;
    const std::uint32_t channels = meta.channel_count;
    // The streamed writer passes 0 here and later patches the u64 that follows this four-byte id.
    write_chunk_header(out, "FRM8", frm8_size);
    put_id(out, "DSD ");
    write_fver(out);
    write_chunk_header(out, "PROP", prop_size(channels, dst ? kCmprDstSize : kCmprDsdSize));
    put_id(out, "SND ");
    write_fs(out, meta.sampling_frequency);
    // CHNL has to come before CMPR inside PROP.
    if (auto chnl = write_chnl(out, channels); !chnl) return chnl;
    if (dst)
        write_cmpr_dst(out);
    else
        write_cmpr_dsd(out);
    return {};
}

}  // namespace

// DSDIFF numbers are big-endian whatever the host's byte order.
void put_u16(BufferedWriter& out, std::uint16_t v) {
    std::uint8_t b[2];
    platform::write_u16_be(b, v);
    out.write(b, sizeof b);
}
void put_u32(BufferedWriter& out, std::uint32_t v) {
    std::uint8_t b[4];
    platform::write_u32_be(b, v);
    out.write(b, sizeof b);
}
void put_u64(BufferedWriter& out, std::uint64_t v) {
    std::uint8_t b[8];
    platform::write_u64_be(b, v);
    out.write(b, sizeof b);
}
// Copies exactly four bytes, so short ids are padded with spaces, as in "C   ".
void put_id(BufferedWriter& out, const char* id) { out.write(id, 4); }

ContainerError write_failure(BufferedWriter& out) {
    // Flushing brings out the writer's latched I/O error; if the flush succeeds, a generic error
    // is reported instead.
    auto flushed = out.flush();
    return ContainerError::write(flushed.ok() ? platform::IoError::custom("write failed") : flushed.error());
}

std::span<const char* const> dsdiff_channel_ids(std::uint32_t channels) {
    switch (channels) {
        case 2: return kStereoIds;
        case 5: return kFiveChannelIds;
        case 6: return kSixChannelIds;
        default: return {};
    }
}

// The char[5] parameter accepts only a four-character literal plus its terminator.
void write_chunk_header(BufferedWriter& out, const char (&id)[5], std::uint64_t size) {
    put_id(out, id);
    put_u64(out, size);
}

// The pad byte is not included in the size that write_chunk_header records.
void write_pad_if_odd(BufferedWriter& out, std::uint64_t length) {
    if (length % 2 != 0) out.write_byte(0);
}

void write_fver(BufferedWriter& out) {
    static const std::uint8_t kVersion[4] = {1, 5, 0, 0};  // 1.5.0.0
    write_chunk_header(out, "FVER", sizeof kVersion);
    out.write(kVersion, sizeof kVersion);
}

void write_fs(BufferedWriter& out, std::uint32_t frequency) {
    write_chunk_header(out, "FS  ", kFsSize);
    put_u32(out, frequency);
}

platform::Result<void, ContainerError> write_chnl(BufferedWriter& out, std::uint32_t channels) {
    const auto ids = dsdiff_channel_ids(channels);
    if (ids.empty()) return err(ContainerError(BadChannelCount{channels}));
    write_chunk_header(out, "CHNL", chnl_size(channels));
    put_u16(out, static_cast<std::uint16_t>(channels));
    for (const char* id : ids) put_id(out, id);
    return {};
}

void write_cmpr_dsd(BufferedWriter& out) {
    write_chunk_header(out, "CMPR", kCmprDsdSize);
    put_id(out, "DSD ");
    out.write_byte(sizeof kCompressionDsdName - 1);
    out.write(kCompressionDsdName, sizeof kCompressionDsdName - 1);
    write_pad_if_odd(out, kCmprDsdSize);
}

void write_cmpr_dst(BufferedWriter& out) {
    write_chunk_header(out, "CMPR", kCmprDstSize);
    put_id(out, "DST ");
    out.write_byte(sizeof kCompressionDstName - 1);
    out.write(kCompressionDstName, sizeof kCompressionDstName - 1);
    write_pad_if_odd(out, kCmprDstSize);
}

void write_abss(BufferedWriter& out) {
    // 2 + 1 + 1 + 4 = 8 bytes of content, so no pad is needed.
    write_chunk_header(out, "ABSS", 8);
    put_u16(out, 0);  // hours
    out.write_byte(0);  // minutes
    out.write_byte(0);  // seconds
    put_u32(out, 0);  // samples
}

void write_lsco(BufferedWriter& out, std::uint16_t configuration) {
    write_chunk_header(out, "LSCO", 2);
    put_u16(out, configuration);
}

void write_frte(BufferedWriter& out, std::uint32_t frame_count) {
    write_chunk_header(out, "FRTE", kFrteSize);
    put_u32(out, frame_count);
    // A u32 count and a u16 rate make the 6 bytes of kFrteSize.
    put_u16(out, kDstFrameRate);
}

void write_dstf(BufferedWriter& out, std::span<const std::uint8_t> frame) {
    // The declared size is the frame's true length; an odd frame gets a pad byte after it.
    write_chunk_header(out, "DSTF", frame.size());
    out.write(frame.data(), frame.size());
    write_pad_if_odd(out, frame.size());
}

void write_dsti(BufferedWriter& out, std::span<const DstiEntry> entries) {
    // Each entry is 8 + 4 = 12 bytes, so the content length is always even.
    write_chunk_header(out, "DSTI", 12 * std::uint64_t{entries.size()});
    for (const auto& e : entries) {
        put_u64(out, e.offset);
        put_u32(out, e.length);
    }
}

void write_text_chunk(BufferedWriter& out, const char (&id)[5], std::string_view text) {
    write_chunk_header(out, id, 4 + std::uint64_t{text.size()});
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.write(text.data(), text.size());
    write_pad_if_odd(out, text.size());
}

void write_comt(BufferedWriter& out, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                std::string_view text) {
    // One comment: count 2, date 6, type 2, reference 2 and length 4, which is kCommentFixedSize,
    // then the text.
    write_chunk_header(out, "COMT", kCommentFixedSize + text.size());
    put_u16(out, 1);  // number of comments
    put_u16(out, year);
    out.write_byte(month);
    out.write_byte(day);
    out.write_byte(0);  // hour
    out.write_byte(0);  // minutes
    put_u16(out, kCommentTypeFileHistory);
    put_u16(out, kCommentRefGeneralRemark);
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.write(text.data(), text.size());
    write_pad_if_odd(out, text.size());
}

void write_id3_chunk(BufferedWriter& out, std::span<const std::uint8_t> tag) {
    write_chunk_header(out, "ID3 ", tag.size());
    out.write(tag.data(), tag.size());
    write_pad_if_odd(out, tag.size());
}

void write_track_tags(BufferedWriter& out, const TrackMeta& meta) {
    // Renders the ID3 tag again; track_tags_on_disk does the same, so both see the same bytes only
    // if meta does not change between the calls.
    write_track_tags_rendered(out, meta, meta.id3_v2());
}

std::uint64_t track_tags_on_disk(const TrackMeta& meta) { return track_tags_size(meta, meta.id3_v2()); }

platform::Result<void, ContainerError> write_dff_dsd(BufferedWriter& out, const TrackMeta& meta,
                                                     std::uint32_t frame_count, std::uint32_t frame_len,
                                                     const ByteFrameSource& source) {
    std::vector<std::uint8_t> frame;
    frame.reserve(frame_len);
    // Turns a whole-frame source into a piece source: each pulled frame is handed on as a single
    // piece. The same vector is reused so the source can fill it in place.
    return write_dff_dsd(out, meta, frame_count, frame_len, [&](const FramePieces& take) -> platform::Result<void, ContainerError> {
        if (auto pulled = source(frame); !pulled) return pulled;
        take(frame);
        return {};
    });
}

platform::Result<void, ContainerError> write_dff_dsd(BufferedWriter& out, const TrackMeta& meta,
                                                     std::uint32_t frame_count, std::uint32_t frame_len,
                                                     const FramePieceSource& source) {
    const std::uint32_t channels = meta.channel_count;
    if (dsdiff_channel_ids(channels).empty()) return err(ContainerError(BadChannelCount{channels}));
    // Interleaved frames must split evenly across channels; stereo frames are 9408 bytes.
    if (frame_len % channels != 0) return err(ContainerError(FrameLengthMismatch{0, 0, frame_len}));

    const std::vector<std::uint8_t> tag = meta.id3_v2();
    const std::uint64_t tags_size = track_tags_size(meta, tag);
    // Multiplied in 64 bits because frame_count × frame_len can exceed 32 bits.
    const std::uint64_t sound_size = std::uint64_t{frame_count} * frame_len;
    const std::uint64_t frm8_size = 4 + chunk_on_disk(4) + chunk_on_disk(prop_size(channels, kCmprDsdSize)) +
                                    chunk_on_disk(sound_size) + tags_size;

    if (auto head = write_track_head(out, meta, frm8_size, SoundCoding::Dsd); !head) return head;
    write_chunk_header(out, "DSD ", sound_size);

    // Each piece goes straight to the output; a frame of the wrong length ends the track after it.
    std::uint64_t taken = 0;
    // Counting the bytes lets the frame length be checked after each frame. The piece is already
    // in the output by then, so a wrong-length frame is written before the error returns.
    const FramePieces take = [&](std::span<const std::uint8_t> piece) {
        taken += piece.size();
        out.write(piece.data(), piece.size());
    };
    for (std::uint32_t i = 0; i < frame_count; ++i) {
        // Reset for each frame, since the count is compared per frame.
        taken = 0;
        if (auto pulled = source(take); !pulled) return err(std::move(pulled).error());
        if (taken != frame_len) return err(ContainerError(FrameLengthMismatch{i, frame_len, taken}));
        // Stop at the first write failure instead of draining the rest of the track.
        if (out.failed()) return err(write_failure(out));
    }
    // The sound data is odd only when frame_count × frame_len is odd.
    write_pad_if_odd(out, sound_size);
    write_track_tags_rendered(out, meta, tag);
    if (out.failed()) return err(write_failure(out));
    return {};
}

platform::Result<void, ContainerError> write_dff_dst(BufferedWriter& out, const TrackMeta& meta,
                                                     std::span<const std::uint32_t> frame_lengths,
                                                     const ByteFrameSource& source) {
    const std::uint32_t channels = meta.channel_count;
    if (dsdiff_channel_ids(channels).empty()) return err(ContainerError(BadChannelCount{channels}));
    if (frame_lengths.size() > std::numeric_limits<std::uint32_t>::max())
        return err(ContainerError(TooManyFrames{frame_lengths.size()}));

    // The "DST " content begins with FRTE, then one padded DSTF per frame. For lengths 1001 and
    // 998: 18 + 1025 + 1010 = 2053.
    std::uint64_t dst_size = chunk_on_disk(kFrteSize);
    for (std::uint32_t len : frame_lengths) dst_size += chunk_on_disk(len);
    const std::vector<std::uint8_t> tag = meta.id3_v2();
    const std::uint64_t tags_size = track_tags_size(meta, tag);
    const std::uint64_t frm8_size = dst_track_frm8_size(channels, dst_size, tags_size);

    if (auto head = write_track_head(out, meta, frm8_size, SoundCoding::Dst); !head) return head;
    write_chunk_header(out, "DST ", dst_size);
    // Cannot truncate after the check above.
    const auto frame_count = static_cast<std::uint32_t>(frame_lengths.size());
    write_frte(out, frame_count);

    std::vector<std::uint8_t> frame;
    for (std::uint32_t i = 0; i < frame_count; ++i) {
        if (auto pulled = source(frame); !pulled) return err(std::move(pulled).error());
        // Checked before write_dstf, so a mismatched DST frame never reaches the output.
        if (frame.size() != frame_lengths[i])
            return err(ContainerError(FrameLengthMismatch{i, frame_lengths[i], frame.size()}));
        write_dstf(out, frame);
        if (out.failed()) return err(write_failure(out));
    }
    write_track_tags_rendered(out, meta, tag);
    if (out.failed()) return err(write_failure(out));
    return {};
}

platform::Result<void, ContainerError> write_dff_dst_streamed(BufferedWriter& out, platform::File& file,
                                                              const TrackMeta& meta, std::uint32_t frame_count,
                                                              const ByteFrameSource& source) {
    const std::uint32_t channels = meta.channel_count;
    if (dsdiff_channel_ids(channels).empty()) return err(ContainerError(BadChannelCount{channels}));
    const std::vector<std::uint8_t> tag = meta.id3_v2();
    const std::uint64_t tags_size = track_tags_size(meta, tag);

    // Position of the FRM8 id; the size field starts 4 bytes later.
    const std::uint64_t frm8_at = out.position();
    if (auto head = write_track_head(out, meta, 0, SoundCoding::Dst); !head) return head;
    const std::uint64_t dst_at = out.position();
    // Placeholder size, patched once every DSTF is written.
    write_chunk_header(out, "DST ", 0);
    write_frte(out, frame_count);
    // Adds up the same as write_dff_dst, so the patched sizes equal the sizes that writer would
    // declare for the same frames.
    std::uint64_t dst_size = chunk_on_disk(kFrteSize);

    std::vector<std::uint8_t> frame;
    for (std::uint32_t i = 0; i < frame_count; ++i) {
        if (auto pulled = source(frame); !pulled) return err(std::move(pulled).error());
        write_dstf(out, frame);
        dst_size += chunk_on_disk(frame.size());
        if (out.failed()) return err(write_failure(out));
    }
    write_track_tags_rendered(out, meta, tag);
    if (out.failed()) return err(write_failure(out));
    // Both sizes are patched only after the tags are written, because the FRM8 size includes the
    // tag block.
    if (auto p = patch_size(out, file, frm8_at + 4, dst_track_frm8_size(channels, dst_size, tags_size)); !p) return p;
    return patch_size(out, file, dst_at + 4, dst_size);
}

platform::Result<void, ContainerError> patch_size(BufferedWriter& out, platform::File& file, std::uint64_t offset,
                                                  std::uint64_t size) {
    // The flush must come first: a placeholder still in the buffer would otherwise reach the file
    // later and overwrite the patched size.
    if (auto flushed = out.flush(); !flushed) return err(ContainerError::write(flushed.error()));
    std::uint8_t b[8];
    platform::write_u64_be(b, size);
    if (auto put = file.write_all_at(offset, b, sizeof b); !put) return err(ContainerError::write(put.error()));
    return {};
}

}  // namespace sacd::audio
