/*
 * Parses one 2048-byte audio sector. It reads a 1-byte header (packet count, frame count, reserved
 * bit, DST flag), then 2 bytes of info per packet and 3 bytes per frame (4 when DST-coded), then
 * the packet payloads, and expects zero stuffing to the end of the sector. parse copies the
 * payloads into a new AudioSector. parse_header_into only validates and records the layout,
 * reusing the caller's lists from sector to sector. packet_offsets works out where the payloads
 * lie from the same header sizes. display turns each error into its translated message.
 */
#include "sacd/audio/audio_sector.h"
#include "platform/overloaded.h"

#include "sacd/audio/demux_messages.h"

namespace sacd::audio {

using i18n::trf;
using platform::err;

namespace {


// Reads bits most significant first and refuses to cross the end of the sector.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // On failure, position is unchanged and need records the bit count the read would have
    // reached. Example: with pos_ = 8 and count = 1, first = last = 1 and tail = 16 - 9 = 7, so
    // value is bit 7 of byte 1.
    bool read(unsigned count, std::uint32_t& value) {
        const std::uint64_t available = std::uint64_t{bytes_.size()} * 8;
        if (pos_ + count > available) {
            need_ = pos_ + count;
            return false;
        }
        // The field lies within the five bytes from its first one (count <= 32, offset < 8).
        const std::size_t first = static_cast<std::size_t>(pos_ >> 3);
        const std::size_t last = static_cast<std::size_t>((pos_ + count - 1) >> 3);
        std::uint64_t window = 0;
        for (std::size_t b = first; b <= last; ++b) window = (window << 8) | bytes_[b];
        const unsigned tail = static_cast<unsigned>(8 * (last + 1) - (pos_ + count));  // bits after the field
        value = static_cast<std::uint32_t>((window >> tail) & ((std::uint64_t{1} << count) - 1));
        pos_ += count;
        return true;
    }
    std::uint64_t need() const { return need_; }
    std::uint64_t have() const { return std::uint64_t{bytes_.size()} * 8; }
    std::uint64_t position() const { return pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
    std::uint64_t need_ = 0;
};

bool is_dst(std::uint8_t frame_format) { return frame_format == 0; }

// Fills `out`, whose lists are emptied first (their storage is kept for the next sector).
platform::Result<void, AudioError> parse_into(std::span<const std::uint8_t> sector, std::uint8_t frame_format,
                                              bool copy_payloads, AudioSector& out) {
    if (sector.size() != 2048) return err(AudioError{AudioError::WrongSectorSize{sector.size()}});
    if (frame_format != 0 && frame_format != 2 && frame_format != 3)
        return err(AudioError{AudioError::BadFrameFormat{frame_format}});
    // The header's DST flag must agree with the format: 1 for format 0, and 0 for formats 2 and 3.
    const std::uint8_t expected_dst = is_dst(frame_format) ? 1 : 0;

    BitReader bits(sector);
    std::uint32_t n_packets = 0, n_frames = 0, reserved = 0, dst = 0;
    // The header byte always lies inside a sector already checked to be 2048 bytes, so these reads
    // are not checked.
    bits.read(3, n_packets);
    bits.read(3, n_frames);
    bits.read(1, reserved);
    bits.read(1, dst);
    if (reserved) return err(AudioError{AudioError::ReservedSet{"Audio_Header.Reserved"}});
    if (dst != expected_dst)
        return err(AudioError{AudioError::DstFlagMismatch{static_cast<std::uint8_t>(dst), frame_format}});
    if (n_packets == 0) return err(AudioError{AudioError::NoPackets{0}});

    // The lists are cleared only after the header has passed, so an earlier error leaves out
    // untouched; a later error leaves it partly filled.
    out.packets.clear();
    out.frame_infos.clear();
    out.payloads.clear();
    out.dst_coded = dst != 0;
    std::uint64_t payload_sum = 0;
    for (std::uint32_t i = 0; i < n_packets; ++i) {
        std::uint32_t start = 0, res = 0, type = 0, length = 0;
        bits.read(1, start);
        bits.read(1, res);
        bits.read(3, type);
        bits.read(11, length);
        if (res) return err(AudioError{AudioError::ReservedSet{"Packet_Info.Reserved"}});
        // Only data types 2, 3 and 7 pass, so the cast to PacketKind sees only those values.
        if (type != 2 && type != 3 && type != 7)
            return err(AudioError{AudioError::BadDataType{static_cast<std::uint8_t>(type)}});
        // The 11-bit field can hold up to 2047; 0 and anything above 2045 are refused.
        if (length == 0 || length > 2045)
            return err(AudioError{AudioError::BadPacketLength{static_cast<std::uint16_t>(length)}});
        out.packets.push_back(PacketInfo{static_cast<std::uint16_t>(length), static_cast<PacketKind>(type), start != 0});
        payload_sum += length;
    }
    for (std::uint32_t i = 0; i < n_frames; ++i) {
        FrameInfo fi;
        std::uint32_t m = 0, s = 0, f = 0;
        if (!bits.read(8, m) || !bits.read(8, s) || !bits.read(8, f))
            return err(AudioError{AudioError::HeaderPastEnd{bits.need(), bits.have()}});
        fi.time_code = TimeCode{static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(f)};
        // Only DST frame infos carry the extra byte: three channel bits and a sector count of 1 to
        // 16.
        if (out.dst_coded) {
            std::uint32_t c1 = 0, ns = 0, c2 = 0, c3 = 0;
            if (!bits.read(1, c1) || !bits.read(5, ns) || !bits.read(1, c2) || !bits.read(1, c3))
                return err(AudioError{AudioError::HeaderPastEnd{bits.need(), bits.have()}});
            if (ns == 0 || ns > 16) return err(AudioError{AudioError::BadNSectors{static_cast<std::uint8_t>(ns)}});
            fi.channel_bit_1 = c1 != 0;
            fi.channel_bit_2 = c2 != 0;
            fi.channel_bit_3 = c3 != 0;
            fi.n_sectors = static_cast<std::uint8_t>(ns);
        }
        out.frame_infos.push_back(fi);
    }
    // The header always ends on a byte boundary, since packet infos are 16 bits and frame infos 24
    // or 32. Example: 2 packets and 1 DST frame give 8 + 32 + 32 = 72 bits, or 9 bytes.
    const std::uint64_t header = bits.position() / 8;
    // Checked before any payload is touched, so the copies below stay inside the sector.
    if (header + payload_sum > 2048) return err(AudioError{AudioError::Overflow{header, payload_sum}});

    std::size_t pos = static_cast<std::size_t>(header);
    // Both paths end at the same position after the last payload, so the stuffing check applies to
    // full and header-only parses alike.
    if (copy_payloads) {
        for (const PacketInfo& p : out.packets) {
            out.payloads.emplace_back(sector.begin() + static_cast<std::ptrdiff_t>(pos),
                                      sector.begin() + static_cast<std::ptrdiff_t>(pos + p.length));
            pos += p.length;
        }
    } else {
        pos += static_cast<std::size_t>(payload_sum);
    }
    // Every byte after the payloads must be zero; the offset of the first nonzero byte is
    // reported.
    for (; pos < 2048; ++pos)
        if (sector[pos] != 0) return err(AudioError{AudioError::Stuffing{pos}});
    return {};
}

}  // namespace

platform::Result<AudioSector, AudioError> AudioSector::parse(std::span<const std::uint8_t> sector,
                                                             std::uint8_t frame_format) {
    AudioSector out;
    if (auto r = parse_into(sector, frame_format, true, out); !r) return err(std::move(r).error());
    return out;
}

platform::Result<AudioSector, AudioError> AudioSector::parse_header(std::span<const std::uint8_t> sector,
                                                                    std::uint8_t frame_format) {
    AudioSector out;
    if (auto r = parse_header_into(sector, frame_format, out); !r) return err(std::move(r).error());
    return out;
}

platform::Result<void, AudioError> AudioSector::parse_header_into(std::span<const std::uint8_t> sector,
                                                                  std::uint8_t frame_format, AudioSector& out) {
    return parse_into(sector, frame_format, false, out);
}

// Matches the position parse_into reaches: 1 byte, plus 2 per packet, plus 3 or 4 per frame.
// Example: 2 packets and 1 DST frame give 1 + 4 + 4 = 9. The DST size follows the given format,
// not dst_coded.
std::size_t AudioSector::header_size(std::uint8_t frame_format) const {
    return 1 + 2 * packets.size() + (is_dst(frame_format) ? 4 : 3) * frame_infos.size();
}

// Offsets are from the start of the sector. Example: a 9-byte header and packets of 100 and 200
// bytes give (9, 100) and (109, 200).
std::vector<std::pair<std::uint64_t, std::uint16_t>> AudioSector::packet_offsets(std::uint8_t frame_format) const {
    std::vector<std::pair<std::uint64_t, std::uint16_t>> out;
    out.reserve(packets.size());
    std::uint64_t offset = header_size(frame_format);
    for (const PacketInfo& p : packets) {
        out.emplace_back(offset, p.length);
        offset += p.length;
    }
    return out;
}

std::string AudioError::display() const {
    namespace m = demux_msg;
    // Each error alternative maps to its own message key with its fields filled in.
    return std::visit(
        platform::Overloaded{
            [](const WrongSectorSize& e) { return trf(m::kWrongSectorSize, {{"len", e.len}}); },
            [](const HeaderPastEnd& e) { return trf(m::kHeaderPastEnd, {{"need", e.need}, {"have", e.have}}); },
            [](const ReservedSet& e) { return trf(m::kReservedSet, {{"name", e.name}}); },
            [](const BadFrameFormat& e) { return trf(m::kBadFrameFormat, {{"value", int{e.value}}}); },
            [](const DstFlagMismatch& e) {
                return trf(m::kDstFlagMismatch, {{"flag", int{e.flag}}, {"format", int{e.format}}});
            },
            [](const BadDataType& e) { return trf(m::kBadDataType, {{"value", int{e.value}}}); },
            [](const BadPacketLength& e) { return trf(m::kBadPacketLength, {{"len", int{e.len}}}); },
            [](const BadNSectors& e) { return trf(m::kBadNSectors, {{"n", int{e.n}}}); },
            [](const NoPackets& e) { return trf(m::kNoPackets, {{"n", int{e.n}}}); },
            [](const Overflow& e) { return trf(m::kOverflow, {{"h", e.header}, {"p", e.packets}}); },
            [](const Stuffing& e) { return trf(m::kStuffing, {{"offset", e.offset}}); },
            [](const Demux& e) { return trf(m::kDemux, {{"reason", e.reason}}); },
        },
        value);
}

}  // namespace sacd::audio
