// Assembling a layout into a new image: an unchanged model gives a byte-identical copy, the
// source is never the destination however it is named, and regions that cannot be written stop
// the assembly before the destination appears.
#include "sacd/edit/assemble.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "sacd/edit/layout.h"
#include "sacd/edit/plan.h"
#include "tests/sacd/built_disc.h"
#include "tests/support/audio_files.h"
#include "tests/support/same_bytes.h"

using namespace sacd;
using namespace sacd::edit;
using testsupport::Bytes;

namespace {

// Returns a copy of the spec with its tail length set, so a stock spec gains a tail without being
// changed; the cases below ask for three sectors, which leaves room to cut a 2048-byte window from
// the tail.
image_builder::ImageSpec with_tail(image_builder::ImageSpec spec, std::uint32_t sectors) {
    spec.tail_sectors = sectors;
    return spec;
}

// The stereo short spec made hybrid, with a default bridge and a three-sector tail, so the copy
// test also covers an image that carries a filesystem bridge and tail bytes.
image_builder::ImageSpec bridge_spec() {
    image_builder::ImageSpec spec = testsupport::short_spec(2);
    spec.hybrid = true;
    spec.bridge = image_builder::BridgeSpec{};
    spec.tail_sectors = 3;
    return spec;
}

}  // namespace

TEST(Assemble, AnUnchangedModelAssemblesToACopyOfItsImage) {
    struct Shape {
        const char* name;
        image_builder::ImageSpec spec;
    };
    // Each shape is built, imported and run through an empty plan, so any region the layout writes
    // differently from the builder shows up as a byte difference against the built image.
    const Shape shapes[] = {
        {"stereo", testsupport::short_spec(2)},
        {"two areas with lists, gaps and a tail", testsupport::two_area_spec()},
        {"ISO 9660 / UDF bridge", bridge_spec()},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto built = testsupport::build_disc(shape.spec);
        const Disc disc = testsupport::import_ok(built->path);
        ASSERT_FALSE(disc.is_not_recognised());
        // An empty plan changes nothing, so the compiled layout should reproduce the imported
        // image exactly.
        auto edited = apply_plan_with_grow(disc, {});
        ASSERT_TRUE(edited.ok());
        const std::string out = built->dir.file("out.iso");
        // An existing destination is replaced.
        testsupport::write_file(out, Bytes(10, 'x'));
        // The destination already holds 10 bytes of 'x', so a correct result proves the file was
        // replaced whole rather than written over from its start.
        auto done = assemble(compile_layout(*edited), out);
        ASSERT_TRUE(done.ok()) << done.error().display();
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(out), testsupport::read_file(built->path)));
        // Assembly writes to the ".partial" side file before the destination appears, and after a
        // success no side file may remain.
        EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
    }
}

// Each case names the source's own file by a different route, and every one must fail with the
// same message and leave the source bytes as they were.
TEST(Assemble, RefusesEveryNameOfItsSource) {
    struct Case {
        const char* name;
        // Given the image, returns the destination (and may rename the image: returns it too).
        std::function<std::pair<std::string, std::string>(const testsupport::BuiltDisc&)> names;
    };
    const Case cases[] = {
        {"the same path", [](const auto& b) { return std::pair{b.path, b.path}; }},
        {"a path through ..",
         [](const auto& b) {
             // The "sub" directory has to exist so that "sub/../disc.iso" resolves back to the
             // image itself.
             std::filesystem::create_directory(b.dir.file("sub"));
             return std::pair{b.path, b.dir.file("sub/../disc.iso")};
         }},
        {"a symbolic link",
         [](const auto& b) {
             std::filesystem::create_symlink(b.path, b.dir.file("link.iso"));
             return std::pair{b.path, b.dir.file("link.iso")};
         }},
        {"a hard link",
         [](const auto& b) {
             std::filesystem::create_hard_link(b.path, b.dir.file("hard.iso"));
             return std::pair{b.path, b.dir.file("hard.iso")};
         }},
        {"the side file's name",
         [](const auto& b) {
             // The image is moved onto the destination's side-file name, so opening the side file
             // for writing would truncate the input.
             const std::string source = b.dir.file("out.iso.partial");
             std::filesystem::rename(b.path, source);
             return std::pair{source, b.dir.file("out.iso")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = testsupport::build_disc(testsupport::short_spec(1));
        const Bytes original = testsupport::read_file(built->path);
        // A case may create links or rename the image, so the source path comes from the case and
        // not from built->path.
        const auto [source, destination] = c.names(*built);
        const Disc disc = testsupport::import_ok(source);
        auto done = assemble(compile_layout(disc), destination);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(render_error(done.error()),
                  "Could not access the file: assemble: source and dest refer to the same file - refusing to truncate "
                  "the input");
        // The bytes are compared with a read taken before the case ran, so the refusal must come
        // before any truncation.
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(source), original));
        // In the side-file case the source itself is destination + ".partial", so that file is
        // expected to exist.
        if (source != destination + ".partial") {
            EXPECT_FALSE(std::filesystem::exists(destination + ".partial"));
        }
    }
}

// Each case replaces only the tail region of an otherwise valid model, and every bad tail must
// fail with its own message, leave no destination and leave the side file.
TEST(Assemble, RegionsThatCannotBeWrittenStopBeforeTheDestinationAppears) {
    auto built = testsupport::build_disc(with_tail(testsupport::short_spec(1), 3));
    const Disc disc = testsupport::import_ok(built->path);
    // The messages quote this length; the one-byte-past case expects an end of size + 1, which
    // holds because the imported tail ends at the end of the image.
    const std::uint64_t size = testsupport::read_file(built->path).size();
    const SourceRange tail = *disc.tail->source();
    // kMax - 10 + 100 wraps past 2^64, so the extent check has to catch the overflow instead of
    // comparing the wrapped end.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        Region tail;
        std::string message;
    };
    const Case cases[] = {
        {"padding from offset 0", Region{regions::StreamedTail{{}, {0, 2048}}},
         "streamed-tail padding has a zero source offset but non-zero length"},
        {"window not whole sectors", Region{regions::StreamedTail{Bytes(100, 1), {tail.offset, 0}}},
         "streamed-tail FS window is 100 bytes, not a 2048-byte sector multiple"},
        {"padding one byte past the source", Region{regions::StreamedTail{{}, {tail.offset, tail.length + 1}}},
         "streamed-tail padding [" + std::to_string(tail.offset) + ".." + std::to_string(size + 1) +
             ") runs past the source length " + std::to_string(size)},
        {"padding whose end overflows", Region{regions::StreamedTail{{}, {kMax - 10, 100}}},
         "streamed-tail padding extent overflows u64"},
        {"owned bytes not whole sectors", Region{regions::OwnedBytes{Bytes(1000, 0), RangeKind::Tail}},
         "transformed FS region is 1000 bytes, not a 2048-byte sector multiple"},
        {"a range past the end of the source", Region::untyped(tail.offset, tail.length + 2048, RangeKind::Tail),
         "Could not access the file: unexpected end of file: the source image ends at byte " + std::to_string(size) +
             ", inside a range that runs to byte " + std::to_string(size + 2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy of the imported model, so only its tail is broken.
        Disc broken = disc;
        broken.tail = c.tail;
        const std::string out = built->dir.file("out.iso");
        // Any side file left by the previous case is removed first, so the existence check at the
        // end proves this case created one.
        std::filesystem::remove(out + ".partial");
        auto done = assemble(compile_layout(broken), out);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(render_error(done.error()), c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
        // The side file stays for the caller to remove.
        EXPECT_TRUE(std::filesystem::exists(out + ".partial"));
    }
}

// The expected image is the source with its first tail sector replaced by a patterned window, and
// the output must match it byte for byte.
TEST(Assemble, AStreamedTailIsItsWindowThenItsSourceRange) {
    auto built = testsupport::build_disc(with_tail(testsupport::short_spec(1), 3));
    Disc disc = testsupport::import_ok(built->path);
    Bytes expected = testsupport::read_file(built->path);
    const SourceRange tail = *disc.tail->source();
    Bytes window(2048);
    // Each byte depends on its position, so a shifted or misplaced window would not match.
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = static_cast<std::uint8_t>(i ^ 0x5a);
    std::copy(window.begin(), window.end(), expected.begin() + static_cast<std::ptrdiff_t>(tail.offset));
    // The source range starts one sector later and is one sector shorter, so the window plus the
    // range cover the original tail exactly; for a 6144-byte tail that is 2048 window bytes and
    // then 4096 source bytes.
    disc.tail = Region{regions::StreamedTail{window, {tail.offset + 2048, tail.length - 2048}}};
    const std::string out = built->dir.file("out.iso");
    auto done = assemble(compile_layout(disc), out);
    ASSERT_TRUE(done.ok()) << done.error().display();
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(out), expected));
}
