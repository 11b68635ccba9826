/*
 * Checks that each ContainerError alternative renders its values into the expected English text,
 * which alternatives count as write failures, and that the global language switch changes the
 * text. Each case builds an error with known numbers and compares message() with a fixed string.
 * The last test sets i18n::LANG and sets it back to false, so later tests get English again.
 */
#include "sacd/audio/container_error.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

using namespace sacd::audio;
using namespace sacd::audio::container_errors;

// Each case uses distinct numbers, so a value placed in the wrong slot of its template shows up as
// a mismatch. TooManyFrames uses 4294967296, one more than the u32 maximum, so the count has to be
// printed at full width.
TEST(ContainerError, MessagesFillTheirValues) {
    struct Case {
        ContainerError error;
        std::string text;
    };
    const Case cases[] = {
        {BadChannelCount{4}, "N_Channels 4 has no DSDIFF channel layout (expected 2, 5 or 6)"},
        {FrameLengthMismatch{7, 9408, 9407}, "frame 7 length mismatch: index said 9408 bytes, stream gave 9407"},
        {ChannelCountMismatch{0, 6, 5}, "frame 0 channel count mismatch: expected 6 channels, got 5"},
        {DsfBlockCount{3, 4}, "DSF block count invariant: emitted 3 blocks, expected 4"},
        {SourceEndedEarly{100, 42}, "frame source ended early: expected 100 frames, got 42"},
        {TooManyFrames{4294967296}, "track has 4294967296 frames, more than DSDIFF numFrames (u32) can hold"},
        {MarkerModel{"track music end overlaps the next track start"},
         "marker model error - track music end overlaps the next track start"},
        {Write{platform::IoError::custom("No space left on device")},
         "container write I/O error: No space left on device"},
        {Read{12, sacd::FsError::read_failure("Input/output error")},
         "could not read frame 12 from the image: error reading the image file system: Input/output error"},
        {OutsideSpan{3},
         "frame 3 lies outside the part of the image read for it (short read or inconsistent frame map)"},
        {PlainFrameLength{5, 9408, 9407}, "plain DSD frame 5 holds 9407 bytes instead of 9408"},
        {Decode{17, dst::DstError::decoder(-1)}, "DST frame 17 could not be decoded: " + dst::DstError::decoder(-1).display()},
        {Encode{4, EncodeError(encode_errors::SelfCheckFailed{4})}, "lossless self-check failed at frame 4"},
        {Cancelled{}, "extract cancelled"},
        {Worker{Worker::Kind::WriterThreadDied, {}}, "writer thread panicked"},
        {Worker{Worker::Kind::ThreadStart, "Resource temporarily unavailable"},
         "could not start a thread: Resource temporarily unavailable"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// Only what goes wrong on the way to the file is a write failure; what goes wrong with a frame
// before it reaches the writer is said as it is.
TEST(ContainerError, TellsWriteFailuresFromSourceFailures) {
    EXPECT_TRUE(ContainerError::write(platform::IoError::custom("disk full")).is_write_failure());
    // DsfBlockCount carries no I/O error, yet it is still grouped with the write failures.
    EXPECT_TRUE(ContainerError(DsfBlockCount{3, 4}).is_write_failure());
    EXPECT_FALSE(ContainerError(Decode{0, dst::DstError::decoder(-1)}).is_write_failure());
    EXPECT_FALSE(ContainerError(Read{0, sacd::FsError::read_failure("x")}).is_write_failure());
    EXPECT_FALSE(ContainerError(PlainFrameLength{0, 9408, 1}).is_write_failure());
    EXPECT_FALSE(ContainerError::cancelled().is_write_failure());
}

TEST(ContainerError, FollowsTheLanguageSwitch) {
    // EXPECT does not abort the test, so the reset two lines down still runs when the Russian text
    // differs.
    i18n::LANG = true;
    EXPECT_EQ(ContainerError(SourceEndedEarly{100, 42}).message(),
              "источник кадров иссяк раньше времени: ожидалось кадров: 100, получено: 42");
    i18n::LANG = false;
}
