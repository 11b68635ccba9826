/*
 * Builds an ID3v2.3 tag from a track's UTF-8 fields. TrackMeta::id3_v2 hands each present field to
 * an Id3v2Builder in a fixed order, as a plain text frame or as a TXXX frame with a description.
 * The builder chooses each frame's encoding when the frame is added and keeps the finished bodies
 * in memory. render then writes the 10-byte tag header with a synchsafe size, followed by each
 * frame's 10-byte header and its body.
 */
#include "sacd/audio/track_meta.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/bytes.h"
#include "sacd/utf8.h"

namespace sacd::audio {

namespace {

// Code points of a text; a damaged sequence becomes U+FFFD (the shared rule of the UTF-8
// helpers), so that a damaged text still yields a tag rather than garbage bytes.
std::u32string decode_utf8(std::string_view s) {
    const std::vector<char32_t> chars = utf8_to_chars(s);
    return std::u32string(chars.begin(), chars.end());
}

// An empty text fits, so it is written as Latin-1.
bool fits_latin1(const std::u32string& text) {
    for (char32_t c : text)
        if (c > 0xFF) return false;
    return true;
}

void append_latin1(std::vector<std::uint8_t>& out, const std::u32string& text) {
    // Only called after fits_latin1 has passed, so the narrowing cast never drops bits.
    for (char32_t c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// Byte-order mark FF FE, then UTF-16LE; characters above U+FFFF as surrogate pairs.
void append_utf16le_with_bom(std::vector<std::uint8_t>& out, const std::u32string& text) {
    out.push_back(0xFF);
    out.push_back(0xFE);
    auto unit = [&](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (char32_t c : text) {
        // Worked example: U+1F600 gives v = 0xF600, then the high unit 0xD800 + 0x3D = 0xD83D and
        // the low unit 0xDC00 + 0x200 = 0xDE00.
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
}

constexpr std::uint8_t kEncodingLatin1 = 0x00;
constexpr std::uint8_t kEncodingUtf16 = 0x01;
constexpr std::size_t kFrameHeaderSize = 10;
constexpr std::size_t kTagHeaderSize = 10;
// 0x0FFFFFFF (268,435,455) is the largest value that the header's four 7-bit groups can hold.
constexpr std::uint64_t kMaxTagFramesSize = 0x0FFFFFFF;  // four 7-bit groups

}  // namespace

void Id3v2Builder::add_text(std::string_view frame_id, std::string_view text) {
    // An empty text returns before anything is decoded, so no frame with only an encoding byte is
    // ever stored.
    if (text.empty()) return;
    const std::u32string chars = decode_utf8(text);
    Frame frame{};
    // At most four bytes of the id are copied; a shorter id leaves the rest zero, because frame{}
    // zero-initialises it.
    std::memcpy(frame.id, frame_id.data(), std::min<std::size_t>(frame_id.size(), 4));
    if (fits_latin1(chars)) {
        frame.body.push_back(kEncodingLatin1);
        append_latin1(frame.body, chars);
    } else {
        frame.body.push_back(kEncodingUtf16);
        append_utf16le_with_bom(frame.body, chars);
    }
    frames_.push_back(std::move(frame));
}

void Id3v2Builder::add_txxx(std::string_view description, std::string_view value) {
    const std::u32string desc = decode_utf8(description);
    const std::u32string val = decode_utf8(value);
    Frame frame{{'T', 'X', 'X', 'X'}, {}};
    // One encoding byte covers the whole frame, so both parts must fit Latin-1 or both go out as
    // UTF-16.
    if (fits_latin1(desc) && fits_latin1(val)) {
        frame.body.push_back(kEncodingLatin1);
        append_latin1(frame.body, desc);
        frame.body.push_back(0x00);
        append_latin1(frame.body, val);
    } else {
        frame.body.push_back(kEncodingUtf16);
        append_utf16le_with_bom(frame.body, desc);
        // The separator matches the encoding: one zero byte for Latin-1, two zero bytes for
        // UTF-16. Each UTF-16 part carries its own byte-order mark.
        frame.body.push_back(0x00);
        frame.body.push_back(0x00);
        append_utf16le_with_bom(frame.body, val);
    }
    frames_.push_back(std::move(frame));
}

std::vector<std::uint8_t> Id3v2Builder::render() const {
    std::uint64_t frames_size = 0;
    for (const auto& f : frames_) {
        // A body too large for the 32-bit size field is skipped here and again in the write loop,
        // so the size in the header matches the bytes that are written.
        if (f.body.size() > std::numeric_limits<std::uint32_t>::max()) continue;
        frames_size += kFrameHeaderSize + f.body.size();
    }
    // No frames, or frames larger than the 28-bit limit, give an empty tag instead of a truncated
    // one.
    if (frames_size == 0 || frames_size > kMaxTagFramesSize) return {};

    std::vector<std::uint8_t> tag(kTagHeaderSize);
    tag.reserve(kTagHeaderSize + frames_size);
    tag[0] = 'I', tag[1] = 'D', tag[2] = '3';
    tag[3] = 3, tag[4] = 0;  // version 2.3.0
    tag[5] = 0;              // no flags
    // Synchsafe size, 7 bits per byte, most significant first: 300 frame bytes are 2×128 + 44,
    // written as 00 00 02 2C.
    for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<std::uint8_t>((frames_size >> (7 * (3 - i))) & 0x7F);
    for (const auto& f : frames_) {
        if (f.body.size() > std::numeric_limits<std::uint32_t>::max()) continue;
        std::uint8_t header[kFrameHeaderSize] = {};
        std::memcpy(header, f.id, 4);
        // Bytes 8–9, the frame flags, stay zero from the initialiser.
        platform::write_u32_be(header + 4, static_cast<std::uint32_t>(f.body.size()));  // plain, not synchsafe
        tag.insert(tag.end(), header, header + kFrameHeaderSize);
        tag.insert(tag.end(), f.body.begin(), f.body.end());
    }
    return tag;
}

std::string id3_year(std::uint16_t year) {
    std::string s = std::to_string(year);
    // A year of fewer than four digits is padded, so 999 becomes "0999". Five-digit years are left
    // as they are.
    if (s.size() < 4) s.insert(0, 4 - s.size(), '0');
    return s;
}

bool TrackMeta::has_tags() const {
    const bool any_text = present(title) || present(artist) || present(album) || present(genre) ||
                          present(composer) || present(publisher) || present(copyright) || present(isrc) ||
                          present(catalog) || present(album_artist) || present(songwriter) || present(performer);
    // A zero year or zero disc number counts as unset, the same as in id3_v2.
    return any_text || (year && *year != 0) || (disc_number && *disc_number != 0);
}

std::vector<std::uint8_t> TrackMeta::id3_v2() const {
    if (!has_tags()) return {};
    Id3v2Builder b;
    auto text = [&](const char* id, const std::optional<std::string>& value) {
        if (present(value)) b.add_text(id, *value);
    };
    text("TIT2", title);
    text("TPE1", artist);
    text("TPE2", album_artist);
    text("TALB", album);
    // A track number of 0 is still written. A track total without a track number adds nothing;
    // with one, the result is "3/12".
    if (track_number) {
        std::string trck = std::to_string(*track_number);
        if (track_total) {
            trck += '/';
            trck += std::to_string(*track_total);
        }
        b.add_text("TRCK", trck);
    }
    if (disc_number && *disc_number != 0) {
        std::string tpos = std::to_string(*disc_number);
        // A zero disc total is left out, which gives "2" instead of "2/0".
        if (disc_total && *disc_total != 0) {
            tpos += '/';
            tpos += std::to_string(*disc_total);
        }
        b.add_text("TPOS", tpos);
    }
    if (year && *year != 0) b.add_text("TYER", id3_year(*year));
    text("TCON", genre);
    text("TCOM", composer);
    text("TPUB", publisher);
    text("TCOP", copyright);
    text("TSRC", isrc);
    if (present(catalog)) b.add_txxx("CATALOGNUMBER", *catalog);
    if (present(songwriter)) b.add_txxx("SONGWRITER", *songwriter);
    if (present(performer)) b.add_txxx("PERFORMER", *performer);
    // May be empty even when has_tags() is true, when render rejects frames that are too large.
    return b.render();
}

}  // namespace sacd::audio
