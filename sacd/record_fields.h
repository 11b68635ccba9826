// Reading and writing a record's fields at their sector offsets. A record lists its fields once,
// as (offset, member) pairs, and walks that list with the reader to parse and with the writer
// to emit, so that the two directions cannot disagree about the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/bytes.h"
#include "sacd/genre.h"
#include "sacd/time_code.h"

namespace sacd {

// Bytes a field takes in the sector (numbers big-endian).
constexpr std::size_t field_width(const std::uint8_t&) { return 1; }
constexpr std::size_t field_width(const std::uint16_t&) { return 2; }
constexpr std::size_t field_width(const std::uint32_t&) { return 4; }
constexpr std::size_t field_width(const TimeCode&) { return 3; }
constexpr std::size_t field_width(const GenreCode&) { return 4; }

struct FieldReader {
    const std::uint8_t* sector;

    void operator()(std::size_t at, std::uint8_t& v) const { v = sector[at]; }
    void operator()(std::size_t at, std::uint16_t& v) const { v = platform::read_u16_be(sector + at); }
    void operator()(std::size_t at, std::uint32_t& v) const { v = platform::read_u32_be(sector + at); }
    void operator()(std::size_t at, TimeCode& v) const { v = TimeCode::read(sector + at); }
    void operator()(std::size_t at, GenreCode& g) const {
        g.table = sector[at];
        g.reserved = sector[at + 1];
        g.index = platform::read_u16_be(sector + at + 2);
    }
    template <std::size_t N>
    void operator()(std::size_t at, std::array<std::uint8_t, N>& v) const {
        std::memcpy(v.data(), sector + at, N);
    }
    // Arrays of wider fields, element after element.
    template <class T, std::size_t N>
    void operator()(std::size_t at, std::array<T, N>& v) const {
        for (std::size_t i = 0; i < N; ++i) (*this)(at + i * field_width(v[i]), v[i]);
    }
};

struct FieldWriter {
    std::uint8_t* sector;

    void operator()(std::size_t at, const std::uint8_t& v) const { sector[at] = v; }
    void operator()(std::size_t at, const std::uint16_t& v) const { platform::write_u16_be(sector + at, v); }
    void operator()(std::size_t at, const std::uint32_t& v) const { platform::write_u32_be(sector + at, v); }
    void operator()(std::size_t at, const TimeCode& v) const { v.write(sector + at); }
    void operator()(std::size_t at, const GenreCode& g) const {
        sector[at] = g.table;
        sector[at + 1] = g.reserved;
        platform::write_u16_be(sector + at + 2, g.index);
    }
    template <std::size_t N>
    void operator()(std::size_t at, const std::array<std::uint8_t, N>& v) const {
        std::memcpy(sector + at, v.data(), N);
    }
    template <class T, std::size_t N>
    void operator()(std::size_t at, const std::array<T, N>& v) const {
        for (std::size_t i = 0; i < N; ++i) (*this)(at + i * field_width(v[i]), v[i]);
    }
};

}  // namespace sacd
