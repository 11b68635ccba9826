/*
 * Tests MasterToc parsing, emitting and setters against sectors built by hand. SectorFixture
 * writes big-endian integers and raw text at fixed offsets into a one-sector buffer that starts
 * with the "SACDMTOC" signature. parsed() wraps MasterToc::parse, and most tests then check fields
 * or accessors and compare emit() output byte for byte with the fixture. Setter tests check two
 * things on bad input: the call returns a typed edit_errors value, and the record's fields keep
 * the values they held before the call.
 */
#include "sacd/master_toc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/support/same_bytes.h"

using namespace sacd;
using namespace sacd::edit_errors;
using testsupport::same_bytes;

namespace {

// Sectors are written here byte by byte from the layout table, not by the emitter.
struct SectorFixture {
    // Exactly one zeroed sector, so any offset a test does not write reads back as zero.
    Bytes b = Bytes(kSectorSize, 0);

    // Every fixture starts signed, so parse accepts it unless a test overwrites the first eight
    // bytes.
    SectorFixture() { text(0, "SACDMTOC"); }
    // Each writer returns *this so a test can chain all its writes in one expression.
    SectorFixture& u8(std::size_t at, std::uint8_t v) { b[at] = v; return *this; }
    // Most significant byte first: 0x1234 at 316 becomes 0x12 at 316 and 0x34 at 317.
    SectorFixture& u16(std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v);
        return *this;
    }
    // Built from two u16 writes, so 0x01020304 at 328 lands as 01 02 03 04.
    SectorFixture& u32(std::size_t at, std::uint32_t v) {
        u16(at, static_cast<std::uint16_t>(v >> 16));
        return u16(at + 2, static_cast<std::uint16_t>(v));
    }
    // Copies only s.size() bytes and adds no terminator. "DISC-1" at 88 leaves 94..103 as they
    // were, which is why disc_catalog_number[6] reads 0 below.
    SectorFixture& text(std::size_t at, std::string_view s) {
        std::memcpy(b.data() + at, s.data(), s.size());
        return *this;
    }
    SectorFixture& fill(std::size_t at, std::size_t n, std::uint8_t v) {
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), n, v);
        return *this;
    }
};

// Raw bytes of a string, for comparison with a slice taken by field_bytes.
Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Uses EXPECT rather than ASSERT so the helper can still return a value. A failed parse yields a
// default record, and the caller's own checks then fail instead of reading an error as a value.
MasterToc parsed(const Bytes& sector) {
    auto toc = MasterToc::parse(sector);
    EXPECT_TRUE(toc.ok());
    return toc.ok() ? *toc : MasterToc{};
}

// Copies the n bytes starting at at, so a test can inspect one field of an emitted sector.
Bytes field_bytes(const Bytes& sector, std::size_t at, std::size_t n) {
    return Bytes(sector.begin() + static_cast<std::ptrdiff_t>(at), sector.begin() + static_cast<std::ptrdiff_t>(at + n));
}

}  // namespace

// Each reserved region gets its own marker byte (0xA1..0xA8), so a field read from a shifted or
// swapped offset shows up as a wrong value.
TEST(MasterToc, ParsesEveryFieldAtItsTableOffset) {
    SectorFixture f;
    // Genre codes are four bytes each (table, reserved, big-endian index): table 1 at 40 with
    // index 25 at 42, then table 1 at 44 with index 3 at 46. Text channels are a count at 128 and
    // four-byte entries from 136.
    f.u8(8, 1).u8(9, 20).fill(10, 6, 0xA1)
        .u16(16, 3).u16(18, 2).fill(20, 4, 0xA2)
        .text(24, "EMI 5099        ")
        .u8(40, 1).u8(41, 0).u16(42, 25).u8(44, 1).u16(46, 3)
        .fill(56, 8, 0xA3)
        .u32(64, 544).u32(68, 100000).u32(72, 600).u32(76, 200000)
        .u8(80, 0x85).u16(81, 0xBEEF).u8(83, 0x77)
        .u16(84, 5).u16(86, 6)
        .text(88, "DISC-1")
        .u8(104, 1).u16(106, 14)
        .u16(120, 2011).u8(122, 9).u8(123, 26).fill(124, 4, 0xA4)
        .u8(128, 2).fill(129, 7, 0xA5).text(136, "en").u8(138, 2).u8(139, 0x11).text(140, "ja").u8(142, 3)
        .text(168, "http://example.com/\xE9")
        .u32(296, 0).u32(300, 0).u32(304, 0).u32(308, 0x0B0B0B0B).fill(312, 4, 0xA6)
        .u16(316, 0x1234).u16(318, 0x5678).u32(320, 0).u16(324, 0x9ABC).fill(326, 2, 0xA7)
        .u32(328, 0x01020304).u32(332, 0xCAFEBABE).u32(336, 7).u32(340, 0).u32(344, 9).u32(348, 0xDEADBEEF)
        .fill(352, 8, 0xA8).fill(360, 1688, 0x5A).u8(2047, 0xFE);

    const MasterToc toc = parsed(f.b);
    EXPECT_EQ(toc.spec_version_major, 1);
    EXPECT_EQ(toc.spec_version_minor, 20);
    EXPECT_EQ(toc.reserved_10[5], 0xA1);
    EXPECT_EQ(toc.album_set_size, 3);
    EXPECT_EQ(toc.album_sequence_number, 2);
    EXPECT_EQ(toc.reserved_20[0], 0xA2);
    EXPECT_EQ(std::string(toc.album_catalog_number.begin(), toc.album_catalog_number.end()), "EMI 5099        ");
    EXPECT_EQ(toc.album_genre[0], (GenreCode{1, 0, 25}));
    EXPECT_EQ(toc.album_genre[1], (GenreCode{1, 0, 3}));
    // Only two genre codes are written, so the third is all zeros.
    EXPECT_EQ(toc.album_genre[2], GenreCode{});
    EXPECT_EQ(toc.reserved_56[7], 0xA3);
    EXPECT_EQ(toc.stereo_toc1_lsn, 544u);
    EXPECT_EQ(toc.stereo_toc2_lsn, 100000u);
    EXPECT_EQ(toc.multichannel_toc1_lsn, 600u);
    EXPECT_EQ(toc.multichannel_toc2_lsn, 200000u);
    EXPECT_EQ(toc.disc_flags, 0x85);
    // 0x85 has bit 7 set.
    EXPECT_TRUE(toc.hybrid());
    EXPECT_EQ(toc.reserved_81, 0xBEEF);
    EXPECT_EQ(toc.reserved_83, 0x77);
    EXPECT_EQ(toc.stereo_toc_length, 5);
    EXPECT_EQ(toc.multichannel_toc_length, 6);
    EXPECT_EQ(toc.disc_catalog_number[5], '1');
    EXPECT_EQ(toc.disc_catalog_number[6], 0);
    EXPECT_EQ(toc.disc_genre[0], (GenreCode{1, 0, 14}));
    EXPECT_EQ(toc.disc_date_year, 2011);
    EXPECT_EQ(toc.disc_date_month, 9);
    EXPECT_EQ(toc.disc_date_day, 26);
    EXPECT_EQ(toc.reserved_124[3], 0xA4);
    EXPECT_EQ(toc.text_channel_count(), 2);
    EXPECT_EQ(toc.text_channel(0), (TextChannel{{'e', 'n'}, 2, 0x11}));
    EXPECT_EQ(toc.text_channel(1), (TextChannel{{'j', 'a'}, 3, 0}));
    // Charset code 3 in the second channel entry reads as Shift_JIS.
    EXPECT_EQ(toc.text_channel(1)->charset(), CharSet(CharSet::Value::RisShiftJis));
    // Slot 2 lies within the channel table but past the count of 2, and it reads as a zeroed
    // entry; only index 8 and up have no slot at all.
    EXPECT_EQ(toc.text_channel(2), (TextChannel{}));
    EXPECT_FALSE(toc.text_channel(8).has_value());
    // The byte 0xE9 is taken as Latin-1 and returned as the UTF-8 "é".
    EXPECT_EQ(toc.weblink(), "http://example.com/\u00E9");
    EXPECT_EQ(toc.area_toc_b_words[3], 0x0B0B0B0Bu);
    // True here even though only the fourth of the words at 296..311 is non-zero.
    EXPECT_TRUE(toc.has_area_toc_b());
    EXPECT_EQ(toc.reserved_312[0], 0xA6);
    EXPECT_EQ(toc.extension_half_words[0], 0x1234);
    EXPECT_EQ(toc.extension_half_words[1], 0x5678);
    EXPECT_EQ(toc.extension_half_word_324, 0x9ABC);
    EXPECT_EQ(toc.reserved_326[1], 0xA7);
    EXPECT_EQ(toc.extension_area_pointer, 0x01020304u);
    // The word at 320 is zero, so the non-zero pointer at 328 alone sets this.
    EXPECT_TRUE(toc.has_extension_area());
    EXPECT_EQ(toc.extension_word_332, 0xCAFEBABEu);
    // Of the words at 336, 340 and 344, only the one at 340 is zero, and it is the only one of
    // these three flags that is false.
    EXPECT_TRUE(toc.has_ekb1());
    EXPECT_FALSE(toc.has_ekb2());
    EXPECT_TRUE(toc.has_revocation_data());
    EXPECT_EQ(toc.extension_word_348, 0xDEADBEEFu);
    EXPECT_EQ(toc.reserved_352[0], 0xA8);
    // The remainder runs from 360 to the sector end: 1688 bytes of 0x5A, with the last one
    // overwritten by 0xFE at 2047.
    EXPECT_EQ(toc.remainder.front(), 0x5A);
    EXPECT_EQ(toc.remainder.back(), 0xFE);

    // The check covers reserved bytes and the remainder too, not only the named fields.
    EXPECT_TRUE(same_bytes(toc.emit(), f.b));
}

// A fixed seed keeps the 200 sectors the same on every run. Emitting any signed sector unchanged
// shows that parse keeps every byte after the signature.
TEST(MasterToc, EmitReproducesAnySignedSector) {
    std::mt19937 rng(20110926);
    for (int round = 0; round < 200; ++round) {
        SectorFixture f;
        // Starting at 8 leaves the signature intact, so every round parses.
        for (std::size_t i = 8; i < kSectorSize; ++i) f.b[i] = static_cast<std::uint8_t>(rng());
        const MasterToc toc = parsed(f.b);
        ASSERT_TRUE(same_bytes(toc.emit(), f.b)) << "round " << round;
    }
}

TEST(MasterToc, ExtensionAreaIsFlaggedByEitherWord) {
    struct Case {
        std::uint32_t word, pointer;
        bool has;
    };
    // The third case shows that the pointer's top bit alone is enough.
    for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 0x80000000, true}}) {
        const MasterToc toc = parsed(SectorFixture().u32(320, c.word).u32(328, c.pointer).b);
        EXPECT_EQ(toc.has_extension_area(), c.has) << c.word << " " << c.pointer;
    }
}

// Areas are read from their table offsets; one is declared by a non-zero TOC-1 LSN alone.
TEST(MasterToc, DeclaredAreasStereoFirst) {
    // Stereo uses TOC-1 600, TOC-2 900 and length 20; multichannel uses 1000, 1300 and 21. Entries
    // read as {multichannel?, TOC-1, TOC-2, length}.
    const MasterToc both = parsed(
        SectorFixture().u32(64, 600).u32(68, 900).u32(72, 1000).u32(76, 1300).u16(84, 20).u16(86, 21).b);
    EXPECT_EQ(both.declared_areas(),
              (std::vector<AreaTocEntry>{{false, 600, 900, 20}, {true, 1000, 1300, 21}}));
    // The stereo TOC-1 at 64 stays zero, so stereo is not declared even though its TOC-2 at 68 is
    // 900. Multichannel is still listed with a zero TOC-2.
    const MasterToc multichannel_only = parsed(SectorFixture().u32(68, 900).u32(72, 1000).u32(76, 0).b);
    EXPECT_EQ(multichannel_only.declared_areas(), (std::vector<AreaTocEntry>{{true, 1000, 0, 0}}));
    EXPECT_TRUE(parsed(SectorFixture().b).declared_areas().empty());
}

TEST(MasterToc, HybridIsBitSevenOfTheFlagsByteOnly) {
    // 0x7F and 0x01 show the low seven bits do not affect hybrid(). The emit check shows those
    // bits are kept anyway.
    for (std::uint8_t flags : {0x00, 0x80, 0x7F, 0xFF, 0x01}) {
        const SectorFixture f = SectorFixture().u8(80, flags);
        const MasterToc toc = parsed(f.b);
        EXPECT_EQ(toc.hybrid(), (flags & 0x80) != 0) << int(flags);
        EXPECT_TRUE(same_bytes(toc.emit(), f.b)) << int(flags);
    }
}

// The signature match is exact and case-sensitive, and a sector with another block's signature is
// refused too. All three fail with the same malformed-text message.
TEST(MasterToc, RefusesSectorsWithoutTheSignature) {
    const Bytes wrong_case = SectorFixture().text(0, "sacdmtoc").b;
    const Bytes master_text = SectorFixture().text(0, "SACDText").b;
    const Bytes zeros(kSectorSize, 0);
    for (const Bytes* sector : {&wrong_case, &master_text, &zeros}) {
        auto toc = MasterToc::parse(*sector);
        ASSERT_FALSE(toc.ok());
        ASSERT_NE(toc.error().malformed_text(), nullptr);
        EXPECT_EQ(*toc.error().malformed_text(), "missing SACDMTOC magic");
    }
}

TEST(MasterToc, RefusesBuffersThatAreNotOneSector) {
    const Bytes signed_sector = SectorFixture().b;
    // Buffers of 8, 2047 and 2049 bytes all carry the full signature (2049 adds one zero byte), so
    // they fail on size alone; 0 and 7 are shorter than the signature.
    for (std::size_t n : {0, 7, 8, 2047, 2049}) {
        Bytes buffer(signed_sector.begin(), signed_sector.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, kSectorSize)));
        buffer.resize(n, 0);
        EXPECT_FALSE(MasterToc::parse(buffer).ok()) << n;
    }
}

TEST(MasterToc, DefaultRecordEmitsTheSignatureAndZeros) {
    const MasterToc toc;
    // A default record emits the signature and then only zeros.
    EXPECT_TRUE(same_bytes(toc.emit(), SectorFixture().b));
}

TEST(MasterToc, DiscDateValidation) {
    struct Case {
        std::uint16_t year;
        std::uint8_t month, day;
        bool ok;
    };
    // Month 0 with day 0 means no date and is accepted, but a zero in only one of the two is
    // refused. Year 0 is accepted. February 29 follows the Gregorian rule: 2000 and 2024 yes, 1900
    // and 2023 no.
    const Case cases[] = {
        {2011, 9, 26, true}, {2000, 2, 29, true},  {1900, 2, 29, false}, {2023, 4, 31, false},
        {2011, 0, 0, true},  {2011, 9, 0, false},  {2011, 0, 5, false},  {2011, 13, 1, false},
        {2024, 2, 29, true}, {2023, 2, 29, false}, {2023, 12, 31, true}, {2023, 1, 32, false},
        {0, 0, 0, true},     {0, 6, 30, true},     {2023, 11, 31, false}, {2023, 8, 31, true},
    };
    for (const Case& c : cases) {
        // The date is preloaded with 1999-1-2 so a refused call can be shown to leave it alone.
        MasterToc toc;
        toc.disc_date_year = 1999;
        toc.disc_date_month = 1;
        toc.disc_date_day = 2;
        auto set = toc.set_disc_date(c.year, c.month, c.day);
        const std::string label = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
        ASSERT_EQ(set.ok(), c.ok) << label;
        if (c.ok) {
            const Bytes sector = toc.emit();
            // The year goes out big-endian at 120..121, then the month at 122 and the day at 123.
            EXPECT_EQ(field_bytes(sector, 120, 4),
                      (Bytes{static_cast<std::uint8_t>(c.year >> 8), static_cast<std::uint8_t>(c.year), c.month, c.day}))
                << label;
        } else {
            // InvalidDate carries the triple exactly as passed in.
            const auto* e = set.error().as<InvalidDate>();
            ASSERT_NE(e, nullptr) << label;
            EXPECT_EQ(e->year, c.year);
            EXPECT_EQ(e->month, c.month);
            EXPECT_EQ(e->day, c.day);
            EXPECT_EQ(toc.disc_date_year, 1999) << label;
            EXPECT_EQ(toc.disc_date_month, 1) << label;
            EXPECT_EQ(toc.disc_date_day, 2) << label;
        }
    }
}

TEST(MasterToc, GenreValidation) {
    const std::string not_packed = "used Genre_Codes must be packed first; zeros must follow";
    const std::string unused_index = "GenreCode with Genre_Table == 0 must have Genre_Index == 0";
    const std::string reserved = "GenreCode reserved byte must be 0";
    struct Case {
        Genre4 codes;
        std::string reason;  // empty: accepted
    };
    // Rules per code: the reserved byte must be 0; table 0 needs index 0; used codes (table
    // non-zero) come first, with only zero codes after them.
    const Case cases[] = {
        {{{{1, 0, 25}, {0, 0, 0}, {1, 0, 3}, {0, 0, 0}}}, not_packed},
        {{{{0, 0, 0}, {1, 0, 3}, {0, 0, 0}, {0, 0, 0}}}, not_packed},
        {{{{0, 0, 7}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, unused_index},
        // The reserved byte is judged before packing, even when a later code breaks the packing.
        {{{{1, 1, 2}, {0, 0, 0}, {1, 0, 3}, {0, 0, 0}}}, reserved},
        // Codes are judged in order: the first code's rule decides.
        {{{{0, 0, 7}, {1, 1, 2}, {0, 0, 0}, {0, 0, 0}}}, unused_index},
        {{{{1, 0, 25}, {1, 0, 3}, {0, 0, 0}, {0, 0, 0}}}, ""},
        {{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, ""},
        {{{{5, 0, 1}, {1, 0, 2}, {2, 0, 3}, {1, 0, 65535}}}, ""},
    };
    // Preset on both genres so a refused call, and the setter for the other genre, can each be
    // shown to leave them unchanged.
    const Genre4 before{{{1, 0, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Each case is run through both setters, since they share the same rules but write
        // different fields.
        for (bool album : {true, false}) {
            MasterToc toc;
            toc.album_genre = before;
            toc.disc_genre = before;
            auto set = album ? toc.set_album_genre(c.codes) : toc.set_disc_genre(c.codes);
            if (c.reason.empty()) {
                ASSERT_TRUE(set.ok()) << "case " << i;
                // The album genre sits at 40 and the disc genre at 104. Each takes 16 bytes: four
                // codes of table, zero, and a big-endian index.
                const std::size_t at = album ? 40 : 104;
                Bytes want;
                for (const GenreCode& g : c.codes)
                    want.insert(want.end(), {g.table, 0, static_cast<std::uint8_t>(g.index >> 8),
                                             static_cast<std::uint8_t>(g.index)});
                EXPECT_EQ(field_bytes(toc.emit(), at, 16), want) << "case " << i;
                EXPECT_EQ(album ? toc.disc_genre : toc.album_genre, before) << "case " << i;
            } else {
                ASSERT_FALSE(set.ok()) << "case " << i;
                const auto* e = set.error().as<InvalidGenre4>();
                ASSERT_NE(e, nullptr) << "case " << i;
                EXPECT_EQ(e->reason, c.reason) << "case " << i;
                EXPECT_EQ(toc.album_genre, before) << "case " << i;
                EXPECT_EQ(toc.disc_genre, before) << "case " << i;
            }
        }
    }
}

TEST(MasterToc, CatalogNumbersArePaddedWithSpaces) {
    // Input is padded on the right with spaces up to 16 bytes.
    auto emi = write_fixed_16_ascii("EMI 5099", "AlbumCatalogNumber");
    ASSERT_TRUE(emi.ok());
    EXPECT_EQ(std::string(emi->begin(), emi->end()), "EMI 5099        ");

    auto empty = write_fixed_16_ascii("", "AlbumCatalogNumber");
    ASSERT_TRUE(empty.ok());
    // Empty input gives the same value as a default CatalogNumber, while a single space below is
    // padded out to sixteen spaces.
    EXPECT_EQ(*empty, CatalogNumber{});

    auto full = write_fixed_16_ascii("ABCDEFGHIJKLMNOP", "DiscCatalogNumber");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(std::string(full->begin(), full->end()), "ABCDEFGHIJKLMNOP");

    auto spaces = write_fixed_16_ascii(" ", "DiscCatalogNumber");
    ASSERT_TRUE(spaces.ok());
    EXPECT_EQ(std::string(spaces->begin(), spaces->end()), std::string(16, ' '));
}

TEST(MasterToc, CatalogNumberErrorsNameTheField) {
    // Seventeen bytes are one over the limit, and the field name is passed through unchanged into
    // the error.
    auto too_long = write_fixed_16_ascii("ABCDEFGHIJKLMNOPQ", "DiscCatalogNumber");
    ASSERT_FALSE(too_long.ok());
    const auto* e = too_long.error().as<FieldTooLong>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->field, "DiscCatalogNumber");
    EXPECT_EQ(e->actual_bytes, 17u);
    EXPECT_EQ(e->limit_bytes, 16u);

    struct Case {
        const char* text;
        char32_t bad;
    };
    // A tab, "é" and DEL are all refused. "é" is reported as the code point U+00E9, not as one of
    // its UTF-8 bytes. The charset code is reported as 1 in every case.
    for (const Case c : {Case{"EMI\t1", U'\t'}, Case{"Caf\u00E9", U'\u00E9'}, Case{"A\x7F", U'\x7F'}}) {
        auto refused = write_fixed_16_ascii(c.text, "AlbumCatalogNumber");
        ASSERT_FALSE(refused.ok()) << c.text;
        const auto* n = refused.error().as<CharacterNotInCharset>();
        ASSERT_NE(n, nullptr) << c.text;
        EXPECT_EQ(n->character, c.bad);
        EXPECT_EQ(n->charset_code, 1);
        EXPECT_EQ(n->field, "AlbumCatalogNumber");
    }
}

TEST(MasterToc, CatalogSettersWriteTheirOwnFieldAndKeepTheOldValueOnError) {
    MasterToc toc;
    // The album catalog number lands at 24..39 and the disc catalog number at 88..103, each padded
    // with spaces.
    ASSERT_TRUE(toc.set_album_catalog_number("EMI 5099").ok());
    ASSERT_TRUE(toc.set_disc_catalog_number("D-2").ok());
    const Bytes sector = toc.emit();
    EXPECT_EQ(field_bytes(sector, 24, 16), ascii("EMI 5099        "));
    EXPECT_EQ(field_bytes(sector, 88, 16), ascii("D-2             "));

    auto refused = toc.set_album_catalog_number("\u00C9MI");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().as<CharacterNotInCharset>()->field, "AlbumCatalogNumber");
    // Comparing the whole emitted sector shows a refused setter changes no byte anywhere.
    EXPECT_TRUE(same_bytes(toc.emit(), sector));
    ASSERT_FALSE(toc.set_disc_catalog_number(std::string(17, 'X')).ok());
    EXPECT_TRUE(same_bytes(toc.emit(), sector));
}

TEST(MasterToc, AlbumSetNeedsSequenceWithinSize) {
    struct Case {
        std::uint16_t size, sequence;
        bool ok;
    };
    // The sequence must be from 1 to size, and size 0 is refused even with sequence 0.
    for (const Case c : {Case{1, 1, true}, Case{3, 2, true}, Case{3, 3, true}, Case{2, 3, false}, Case{0, 0, false},
                         Case{5, 0, false}}) {
        MasterToc toc;
        // Preset values that no case uses, so a refused call can be shown to leave them.
        toc.album_set_size = 7;
        toc.album_sequence_number = 4;
        auto set = toc.set_album_set(c.size, c.sequence);
        ASSERT_EQ(set.ok(), c.ok) << c.size << "/" << c.sequence;
        if (c.ok) {
            // Size and sequence go out as big-endian u16 at 16 and 18. Every accepted case is
            // below 256, so each high byte is 0.
            EXPECT_EQ(field_bytes(toc.emit(), 16, 4), (Bytes{0, static_cast<std::uint8_t>(c.size), 0,
                                                              static_cast<std::uint8_t>(c.sequence)}));
        } else {
            const auto* e = set.error().as<InvalidAlbumSet>();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->size, c.size);
            EXPECT_EQ(e->sequence, c.sequence);
            EXPECT_EQ(toc.album_set_size, 7);
            EXPECT_EQ(toc.album_sequence_number, 4);
        }
    }
}

TEST(MasterToc, SetTextChannelsRewritesCountAndEntriesOnly) {
    // Starts from count 3, reserved bytes 129..135 set to 0xC3, and all eight entry slots at
    // 136..167 set to 0xEE.
    const SectorFixture f = SectorFixture().u8(128, 3).fill(129, 7, 0xC3).fill(136, 32, 0xEE);
    MasterToc toc = parsed(f.b);
    const TextChannel channels[] = {{{'e', 'n'}, 2, 0}, {{'j', 'a'}, 3, 0}};
    ASSERT_TRUE(toc.set_text_channels(channels).ok());

    // Expected bytes 128..167: the new count, the untouched 0xC3 bytes, two written entries, and
    // the six unused slots cleared to zero.
    Bytes want(40, 0);
    want[0] = 2;
    std::fill(want.begin() + 1, want.begin() + 8, 0xC3);
    // An entry is two language bytes, then the charset code, then a fourth byte, which is zero
    // here.
    want[8] = 'e', want[9] = 'n', want[10] = 2;
    want[12] = 'j', want[13] = 'a', want[14] = 3;
    EXPECT_EQ(field_bytes(toc.emit(), 128, 40), want);

    // Nine channels is one more than the eight entry slots.
    const std::vector<TextChannel> nine(9, TextChannel{{'d', 'e'}, 2, 0});
    auto refused = toc.set_text_channels(nine);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().as<LocaleLimitReached>(), nullptr);
    EXPECT_EQ(field_bytes(toc.emit(), 128, 40), want);
}

TEST(MasterToc, WeblinkIsLatin1UpToTheFirstZero) {
    EXPECT_FALSE(parsed(SectorFixture().b).weblink().has_value());
    // The text stops at the zero byte at 173, so "junk" written from 174 is not part of the link.
    EXPECT_EQ(parsed(SectorFixture().text(168, "a.b/c").text(174, "junk").b).weblink(), "a.b/c");
    // A link filling all 128 bytes ends at the field's end, not in the next field.
    EXPECT_EQ(parsed(SectorFixture().fill(168, 128, 'w').u32(296, 0x41414141).b).weblink(), std::string(128, 'w'));
}
