// The edit command through the real binary: every command-line error with its exact text and
// status, and, whatever fails before the write, an image and folders exactly as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "i18n/i18n.h"
#include "platform/file.h"
#include "tests/cli/edit_specs.h"
#include "tests/support/backup_check.h"
#include "tests/support/fault_runs.h"
#include "tests/support/process.h"
#include "tests/support/same_bytes.h"
#include "tools/image_builder/image_builder.h"

using namespace testsupport;
namespace fs = std::filesystem;
using image_builder::ImageSpec;
using sacd::CharSet;

namespace {

// Flips the process-wide i18n::LANG only to render cli::usage() in the wanted language, then puts
// the old value back. The result matches what the binary prints after a no-path error, with or
// without --lang ru.
std::string usage_in(bool russian) {
    const bool saved = i18n::LANG;
    i18n::LANG = russian;
    std::string u = cli::usage();
    i18n::LANG = saved;
    return u;
}

// Brackets keep empty and spaced arguments visible in traces: {"--set", "album-title", ""} reads
// as "[--set] [album-title] [] ".
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += "[" + a + "] ";
    return s;
}

// Every path under a folder, folders included.
std::set<std::string> listing(const std::string& root) {
    std::set<std::string> paths;
    // The walk does not include the root itself, and a std::set makes two listings compare equal
    // whatever order the directory yields them in.
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().string());
    return paths;
}

// An image in a folder of its own, with an empty backup folder beside it; remembers both so that
// a run can be checked to have changed nothing.
class Workspace {
public:
    // Builds images/disc.iso from the spec, then keeps its bytes and a listing of the whole
    // temporary folder. The listing is taken last, so the built image and the empty backup folder
    // are part of the baseline.
    explicit Workspace(const ImageSpec& spec = image_builder::sample_spec(3, 4)) {
        fs::create_directory(images_);
        fs::create_directory(backups_);
        auto built = image_builder::build_image(spec, iso_);
        EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
        original_ = *platform::read_whole_file(iso_);
        listing_ = listing(dir_.path());
    }
    const std::string& iso() const { return iso_; }
    const std::string& images() const { return images_; }
    const std::string& backups() const { return backups_; }
    const std::vector<std::uint8_t>& original() const { return original_; }
    // Paths from file() lie in the temporary folder's root, beside images and backups, not inside
    // images.
    std::string file(const std::string& name) const { return dir_.file(name); }

    // The image byte for byte as built, and no file or folder added or removed anywhere.
    void expect_untouched() const {
        // Comparing the whole listing, not just the image, catches a stray backup folder, a
        // temporary file or an output left behind by a failed run.
        auto now = platform::read_whole_file(iso_);
        ASSERT_TRUE(now.ok());
        EXPECT_TRUE(same_bytes(*now, original_));
        EXPECT_EQ(listing(dir_.path()), listing_);
    }
    // Called after a test adds files of its own (a junk image, links, a folder), so that
    // expect_untouched counts only what a run changes.
    void relist() { listing_ = listing(dir_.path()); }

private:
    // Members are initialised in declaration order, so dir_ must come before the paths built from
    // it, and images_ must come before iso_.
    TempDir dir_;
    std::string images_ = dir_.file("images"), backups_ = dir_.file("backups");
    std::string iso_ = images_ + "/disc.iso";
    std::vector<std::uint8_t> original_;
    std::set<std::string> listing_;
};

// Status defaults to 2, the command-line error status. Cases that fail while reading or fetching
// set 1.
struct Case {
    std::vector<std::string> args;
    std::string err;
    int status = 2;
};

// Runs `edit` with the case's arguments ("{iso}" and "{bak}" replaced) and checks the exact
// standard error, an empty standard output and the status.
void run_cases(Workspace& w, const std::vector<Case>& cases, const std::map<std::string, std::string>& env = {}) {
    for (const Case& c : cases) {
        std::vector<std::string> args = {"edit"};
        // A placeholder is replaced only when it is the whole argument.
        for (const std::string& a : c.args) args.push_back(a == "{iso}" ? w.iso() : a == "{bak}" ? w.backups() : a);
        SCOPED_TRACE(joined(args));
        auto r = run_cli(args, env);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // This runs after every case, so a case that writes anything fails under its own trace.
        w.expect_untouched();
    }
}

}  // namespace

// The test creates no x.iso, so each error here comes from the command line alone, before any
// image is opened.
TEST(EditCli, ArgumentErrors) {
    const std::string req = " requires a value\n";
    const std::string no_path = "edit: no path to the .iso image given\n\n";
    // usage marks the no-path errors, the only ones here that are followed by the full usage on
    // standard output; russian picks that usage's language.
    struct UsageCase {
        std::vector<std::string> args;
        std::string err;
        bool usage = false;
        bool russian = false;
    };
    // The cases pin down parsing rules. A number out of 0..7 for --locale gets the range message,
    // while 256, -1 and an empty value get the incorrect-index one. 'all' matches in any case.
    // Giving --from-discogs twice is refused just like giving both sources. --lang consumes ru but
    // leaves de as an extra argument.
    const UsageCase cases[] = {
        {{}, no_path, true},
        // Values are taken whatever they look like, so these leave no image path.
        {{"--set", "album-title", "-x"}, no_path, true},
        {{"--set", "album-title", ""}, no_path, true},
        {{"--set-catalog-album", "--output"}, no_path, true},
        {{"--output=-new.iso", "--backup=-b"}, no_path, true},  // given after "=", a value may start with "-"
        {{"--locale", "+7", "--disc", "+4294967295", "--set-isrc", "mch", "ALL", "-"}, no_path, true},
        {{"--add-locale", "ja", "x.iso"}, no_path, true},  // the argument is taken as the character set
        {{"--add-locale", "ja", "-", "--normalize", "--repair-standard"}, no_path, true},
        {{"--set-track", "stereo", "all", "composer", "x"}, no_path, true},
        {{"--lang", "ru"}, "edit: не указан путь к образу .iso\n\n", true, true},
        {{"x.iso", "--set"}, "edit: key --set <field>" + req},
        {{"x.iso", "--set", "album-title"}, "edit: key --set <field> <value>" + req},
        {{"x.iso", "--locale"}, "edit: key --locale <channel>" + req},
        {{"x.iso", "--locale", "8"}, "edit: --locale: channel index 0..7 (max 8 channels, spec §1.7.2.8.1)\n"},
        {{"x.iso", "--locale", "256"}, "edit: --locale: incorrect channel index '256'\n"},
        {{"x.iso", "--locale", "-1"}, "edit: --locale: incorrect channel index '-1'\n"},
        {{"x.iso", "--locale", ""}, "edit: --locale: incorrect channel index ''\n"},
        {{"x.iso", "--set-date"}, "edit: key --set-date" + req},
        {{"x.iso", "--set-catalog-album"}, "edit: key --set-catalog-album" + req},
        {{"x.iso", "--set-catalog-disc"}, "edit: key --set-catalog-disc" + req},
        {{"x.iso", "--set-album-set"}, "edit: key --set-album-set <sequence>" + req},
        {{"x.iso", "--set-album-set", "1"}, "edit: key --set-album-set <size>" + req},
        {{"x.iso", "--add-locale"}, "edit: key --add-locale <language>" + req},
        {{"x.iso", "--remove-locale"}, "edit: key --remove-locale <channel>" + req},
        {{"x.iso", "--set-track"}, "edit: key --set-track <area>" + req},
        {{"x.iso", "--set-track", "stereo"}, "edit: key --set-track <track|all>" + req},
        {{"x.iso", "--set-track", "stereo", "1"}, "edit: key --set-track ... <field>" + req},
        {{"x.iso", "--set-track", "stereo", "1", "title"}, "edit: key --set-track ... <field> <value>" + req},
        {{"x.iso", "--set-track", "stereo", "0", "title", "x"},
         "edit: --set-track: incorrect track number '0' (a number from 1 or 'all')\n"},
        {{"x.iso", "--set-track", "stereo", "256", "title", "x"},
         "edit: --set-track: incorrect track number '256' (a number from 1 or 'all')\n"},
        {{"x.iso", "--set-track", "stereo", "1", "Title", "x"},
         "edit: --set-track: unknown field 'Title' (title|performer|songwriter|composer|arranger|message|"
         "extra-message|copyright, and their -phonetic variants)\n"},
        {{"x.iso", "--set-track", "stereo", "all", "title", "x"},
         "edit: --set-track: 'all' cannot set the title (titles are per track); use a track number\n"},
        {{"x.iso", "--set-track", "mch", "All", "title-phonetic", "x"},
         "edit: --set-track: 'all' cannot set the title (titles are per track); use a track number\n"},
        {{"x.iso", "--set-genre-album"}, "edit: key --set-genre-album <genre>" + req},
        {{"x.iso", "--set-genre-disc"}, "edit: key --set-genre-disc <genre>" + req},
        {{"x.iso", "--set-genre-track"}, "edit: key --set-genre-track <area>" + req},
        {{"x.iso", "--set-genre-track", "0"}, "edit: key --set-genre-track <track|all>" + req},
        {{"x.iso", "--set-genre-track", "0", "x"},
         "edit: --set-genre-track: incorrect track number 'x' (a number from 1 or 'all')\n"},
        {{"x.iso", "--set-genre-track", "0", "1"}, "edit: key --set-genre-track ... <genre>" + req},
        {{"x.iso", "--set-genre-track", "0", "1", "Polka"},
         "edit: unknown genre 'Polka' (see the General Genre Table)\n"},
        {{"x.iso", "--set-isrc"}, "edit: key --set-isrc <area>" + req},
        {{"x.iso", "--set-isrc", "mch"}, "edit: key --set-isrc <track|all>" + req},
        {{"x.iso", "--set-isrc", "mch", "1"}, "edit: key --set-isrc ... <code|->" + req},
        {{"x.iso", "--set-isrc", "mch", "+0", "-"},
         "edit: --set-isrc: incorrect track number '+0' (a number from 1 or 'all')\n"},
        {{"x.iso", "--set-isrc", "mch", "all", "GBF080500201"},
         "edit: --set-isrc: 'all' is only valid with '-' (clear); an ISRC is unique per track, set it per track "
         "number\n"},
        {{"x.iso", "--disc"}, "edit: key --disc <N>" + req},
        {{"x.iso", "--disc", "0"}, "edit: --disc: incorrect disc number '0' (counts from 1)\n"},
        {{"x.iso", "--disc", "4294967296"}, "edit: --disc: incorrect disc number '4294967296' (counts from 1)\n"},
        {{"x.iso", "--disc", "-1"}, "edit: --disc: incorrect disc number '-1' (counts from 1)\n"},
        {{"x.iso", "--from-discogs"}, "edit: key --from-discogs <id|url>" + req},
        {{"x.iso", "--from-musicbrainz"}, "edit: key --from-musicbrainz <mbid|url>" + req},
        {{"x.iso", "--from-discogs", "1", "--from-musicbrainz", "x"},
         "edit: --from-discogs and --from-musicbrainz cannot be given together - choose one source\n"},
        {{"x.iso", "--from-discogs", "1", "--from-discogs", "2"},
         "edit: --from-discogs and --from-musicbrainz cannot be given together - choose one source\n"},
        {{"x.iso", "--backup"}, "edit: key --backup" + req},
        {{"x.iso", "--backup", "-bak"}, "edit: key --backup" + req},
        {{"x.iso", "--output"}, "edit: key --output" + req},
        {{"x.iso", "--output", "-"}, "edit: key --output" + req},
        {{"x.iso", "--backup", "b", "--output", "o.iso"},
         "edit: --backup and --output cannot be given together - choose one safe mode\n"},
        {{"x.iso", "--verbose"}, "edit: unknown flag: --verbose\n"},
        {{"x.iso", "-"}, "edit: unknown flag: -\n"},
        {{"x.iso", "y.iso"}, "edit: extra argument: y.iso\n"},
        {{"x.iso", "--lang", "de"}, "edit: extra argument: de\n"},
        {{"--lang=ru", "x.iso", "--locale", "9"},
         "edit: --locale: номер канала 0..7 (не более 8 каналов, spec §1.7.2.8.1)\n", false, true},
        {{"x.iso", "--lang", "ru", "--set-isrc", "1", "all", "X"},
         "edit: --set-isrc: 'all' допустим только с '-' (очистить); ISRC у каждого трека свой, задавайте его по "
         "номеру трека\n",
         false, true},
    };
    // Every case exits with 2, and standard output holds the usage only where the case asks for
    // it.
    for (const UsageCase& c : cases) {
        std::vector<std::string> args = {"edit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(joined(args));
        auto r = run_cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.usage ? usage_in(c.russian) : "");
    }
}

// Each command line here parses and then fails once the disc is read and the values are checked
// against it. The status is still 2, and the image and folders stay exactly as built.
TEST(EditCli, ErrorsFoundWithTheDiscChangeNothing) {
    Workspace w;
    // This prefix is shared by the date errors that name the part which failed to parse. Range
    // errors, such as month 13 or day 32, have their own wording.
    const std::string date = "edit: incorrect ";
    // Area numbers count from 0, so area 1 is out of range on the built disc with its one area.
    // The second case shows that a valid --set-track does not hide a bad --set field. --output is
    // refused for a folder or a device.
    run_cases(w, {
        {{"{iso}", "--backup", "{bak}"}, "edit: no field given to change\n"},
        {{"{iso}", "--backup", "{bak}", "--set-track", "stereo", "all", "composer", "x", "--set", "title", "x"},
         "edit: --set: unknown field 'title' (allowed: album-title, album-artist, album-publisher, album-copyright, "
         "disc-title, disc-artist, disc-publisher, disc-copyright, and their -phonetic variants)\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "2011-09"},
         "edit: incorrect date format '2011-09' - expected YYYY-MM-DD\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "2011-09-26-1"},
         "edit: incorrect date format '2011-09-26-1' - expected YYYY-MM-DD\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "-09-26"}, date + "year in date '-09-26'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "65536-09-26"}, date + "year in date '65536-09-26'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "2011--26"}, date + "month in date '2011--26'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "2011-256-26"}, date + "month in date '2011-256-26'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "2011-09-x"}, date + "day in date '2011-09-x'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "2011-13-32"},
         "edit: month out of range 0-12 in date '2011-13-32'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-date", "2011-12-32"},
         "edit: day out of range 0-31 in date '2011-12-32'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-album-set", "x", "2"},
         "edit: --set-album-set: incorrect sequence number 'x'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-album-set", "1", "65536"},
         "edit: --set-album-set: incorrect set size '65536'\n"},
        {{"{iso}", "--backup", "{bak}", "--add-locale", "jpn"},
         "edit: --add-locale: the language code is exactly 2 ISO 639 letters, got 'jpn'\n"},
        {{"{iso}", "--backup", "{bak}", "--add-locale", "ja", "ShiftJis"},
         "edit: --add-locale: unknown charset 'ShiftJis' (Iso646|Iso8859_1|RisShiftJis|KscKorean|GbChinese|Big5|"
         "Iso8859_1Esc)\n"},
        {{"{iso}", "--backup", "{bak}", "--remove-locale", "256"}, "edit: --remove-locale: incorrect index '256'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-track", "1", "1", "composer", "x"},
         "edit: --set-track: area 1 is out of range (the disc has 1 area(s))\n"},
        {{"{iso}", "--backup", "{bak}", "--set-isrc", "mch", "1", "-"}, "edit: the disc has no area 'mch'\n"},
        {{"{iso}", "--backup", "{bak}", "--set-genre-track", "left", "1", "Jazz"},
         "edit: --set-track: area must be stereo, mch or a number (got 'left')\n"},
        {{"{iso}", "--backup", "{bak}", "--set-genre-album", "Jazz", "--set-genre-album", "Blues", "--set-genre-album",
          "Folk", "--set-genre-album", "Latin", "--set-genre-album", "Opera"},
         "edit: --set-genre-album: 5 genres given, but the set holds at most 4 - remove the extras\n"},
        {{"{iso}", "--backup", "{bak}", "--set-genre-disc", "Polka"},
         "edit: --set-genre-disc: unknown genre 'Polka' (see the General Genre Table)\n"},
        {{"{iso}", "--output", "{bak}"},
         "edit: --output: " + w.backups() + " is a folder, not a file - specify the path of a new image file\n"},
        {{"{iso}", "--output", "/dev/null", "--set", "album-title", "x"},
         "edit: --output: /dev/null is a device, not a file - specify the path of a new image file\n"},
        {{"--lang", "ru", "{iso}", "--backup", "{bak}", "--set-date", "2011-00"},
         "edit: неверный формат даты '2011-00' - ожидается YYYY-MM-DD\n"},
    });
    // Reading fails before any of these is looked at.
    const std::string junk = w.file("junk.iso");
    // A 1 MiB file of 'x' that can be read but is not an SACD image. Relisting makes it part of
    // the baseline.
    ASSERT_TRUE(platform::write_whole_file(junk, std::string(1 << 20, 'x').data(), 1 << 20).ok());
    w.relist();
    // These exit with 1: the failed read is reported even though each line also carries an unknown
    // --set field, and the last also names the image itself as --output. So reading comes before
    // those checks.
    run_cases(w, {
        {{w.file("missing.iso"), "--backup", "{bak}", "--set", "bogus", "x"},
         "edit: could not read the image: The file could not be found - it may have been moved or deleted.\n", 1},
        {{junk, "--backup", "{bak}", "--set", "bogus", "x"}, "edit: file not recognised as a SACD image\n", 1},
        {{"--lang", "ru", junk, "--output", "{iso}"}, "edit: файл не распознан как SACD-образ\n", 1},
    });
}

// Each plan runs in three modes: with a backup folder, with a new output file, and with neither,
// where the backup would go beside the image.
TEST(EditCli, FailuresOfThePlanChangeNothing) {
    Workspace w;
    // Each passes the command line and fails in the engine: nothing written, no backup made.
    const std::vector<std::vector<std::string>> plans = {
        {"--set-album-set", "3", "2"},
        {"--remove-locale", "9"},
        {"--set-isrc", "stereo", "1", "gbf080500201"},
        {"--set-track", "stereo", "9", "title", "x"},
    };
    for (const auto& plan : plans) {
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{"--backup", w.backups()}, {"--output", w.file("new.iso")}, {"--lang", "ru"}}) {
            // The engine's own texts are English in either language.
            std::vector<std::string> args = {"edit", w.iso()};
            args.insert(args.end(), mode.begin(), mode.end());
            args.insert(args.end(), plan.begin(), plan.end());
            SCOPED_TRACE(joined(args));
            auto r = run_cli(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("edit: edit #", 0), 0u) << r.err;
            // In the default mode the binary first announces, on standard output, where the backup
            // will be saved. The other modes print nothing there.
            const std::string beside = "Резервная копия будет сохранена рядом с образом: " + w.images() + "\n";
            EXPECT_EQ(r.out, mode[0] == "--lang" ? beside : "");
            // Even after that announcement no backup folder appears beside the image, because the
            // whole listing is compared.
            w.expect_untouched();
        }
    }
}

// The announced folder is the image's folder as the user wrote it: disc.iso and ./disc.iso give
// '.', images/disc.iso gives 'images', and an absolute path gives the absolute folder.
TEST(EditCli, SaysWhereTheBackupGoes) {
    Workspace w;
    struct Case {
        std::string cd, image, folder;
        bool russian = false;
    };
    const Case cases[] = {
        {w.images(), "disc.iso", "."},
        {w.file(""), "images/disc.iso", "images"},
        {"/", w.iso(), w.images()},
        {w.images(), "./disc.iso", "."},
        {w.images(), "disc.iso", ".", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cd + " " + c.image);
        // With sh -c, the word after the script becomes $0 and the rest become $@. The shell
        // changes to c.cd and then replaces itself with the binary and its arguments, which gives
        // the binary that working directory.
        std::vector<std::string> args = {"-c", "cd \"$0\" && exec \"$@\"", c.cd, cli_binary(), "edit", c.image};
        if (c.russian) args.insert(args.end(), {"--lang", "ru"});
        auto r = run_process("/bin/sh", args);
        // No field is given, so the run ends with status 2 after the announcement and writes
        // nothing.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, c.russian ? "Резервная копия будет сохранена рядом с образом: " + c.folder + "\n"
                                   : "The backup will be saved next to the image: " + c.folder + "\n");
        EXPECT_EQ(r.err, c.russian ? "edit: не указано ни одного поля для изменения\n"
                                   : "edit: no field given to change\n");
        w.expect_untouched();
    }
    // With --output there is no backup to announce.
    auto r = run_cli({"edit", w.iso(), "--output", w.file("new.iso")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "edit: no field given to change\n");
}

// Every option that takes values takes its first after "=" as well.
TEST(EditCli, OptionValuesAfterAnEqualsSign) {
    // Only an option's first value follows "=", and the rest stay separate arguments. In
    // --set-track=stereo 2 title -Second-, the value starting with a dash is still taken as the
    // title.
    Workspace w;
    const TempDir elsewhere;
    // The output goes to a folder outside the workspace, so the workspace listing stays as it was
    // and expect_untouched confirms the input image was left alone.
    const std::string out = elsewhere.file("new.iso");
    auto r = run_cli({"edit", w.iso(), "--output=" + out, "--set=album-title", "Tidal Hours", "--set-date=2011-09-26",
                      "--set-track=stereo", "2", "title", "-Second-"});
    ASSERT_EQ(r.status, 0) << r.err;
    w.expect_untouched();
    // The new image is read back with describe, to show that the values reached the written file.
    auto d = run_cli({"describe", out, "--json"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("\"Tidal Hours\""), std::string::npos);
    EXPECT_NE(d.out.find("\"-Second-\""), std::string::npos);
    EXPECT_NE(d.out.find("2011"), std::string::npos);
}

// The refusal must hold for the same file under any name: a symbolic link in either direction, a
// hard link, a path through .. and ., or a doubled slash. Comparing path strings alone would let
// some of these through.
TEST(EditCli, OutputThatNamesTheInputIsRefused) {
    Workspace w;
    fs::create_symlink(w.iso(), w.file("link.iso"));
    fs::create_hard_link(w.iso(), w.file("hard.iso"));
    // Created so that the path through sub/.. leads to the image on disk.
    fs::create_directory(w.file("sub"));
    w.relist();
    const std::string refused =
        "edit: --output matches the input image - refused (it would destroy the source image); specify a different "
        "path\n";
    run_cases(w, {
        {{"{iso}", "--output", "{iso}", "--set", "album-title", "x"}, refused},
        {{"{iso}", "--output", w.file("link.iso"), "--set", "album-title", "x"}, refused},
        {{w.file("link.iso"), "--output", "{iso}", "--set", "album-title", "x"}, refused},
        {{"{iso}", "--output", w.file("hard.iso"), "--set", "album-title", "x"}, refused},
        {{"{iso}", "--output", w.file("sub/../images/./disc.iso"), "--set", "album-title", "x"}, refused},
        {{"{iso}", "--output", w.images() + "//disc.iso", "--set", "album-title", "x"}, refused},
        {{"--lang", "ru", "{iso}", "--output", "{iso}", "--set", "album-title", "x"},
         "edit: --output совпадает с исходным образом - отказ (это уничтожило бы исходный образ); укажите другой "
         "путь\n"},
    });
}

// Each request is refused before anything is fetched: a blank MBID, a link with no MBID, a Discogs
// master link, an unparsable id, and a Discogs id with no token.
TEST(EditCli, ReleaseRequestsAreCheckedBeforeAnythingIsFetched) {
    Workspace w;
    TempDir settings;
    // APPDATA points at an empty folder, so the child finds no saved settings and therefore no
    // Discogs token.
    const std::map<std::string, std::string> no_token = {{"APPDATA", settings.path()}};
    // Statuses differ here: a release that cannot be requested gives 1, while a bad --set field
    // given alongside it still gives 2.
    run_cases(w,
              {
                  {{"{iso}", "--backup", "{bak}", "--from-musicbrainz", " "},
                   "edit: no MusicBrainz release MBID given\n", 1},
                  {{"{iso}", "--backup", "{bak}", "--from-musicbrainz", "https://musicbrainz.org/release/"},
                   "edit: no MusicBrainz release MBID given\n", 1},
                  {{"{iso}", "--backup", "{bak}", "--from-discogs", "https://www.discogs.com/master/1234-Velmora"},
                   "edit: this is a Discogs *master* link - open the specific release (a link like \"/release/...\") "
                   "and use that\n",
                   1},
                  {{"{iso}", "--backup", "{bak}", "--from-discogs", "abc"},
                   "edit: could not parse a Discogs release id in 'abc'\n", 1},
                  {{"{iso}", "--backup", "{bak}", "--from-discogs", "10370353"},
                   "edit: loading from Discogs needs a token - set it in the application settings (MusicBrainz needs "
                   "no token)\n",
                   1},
                  // The command line is checked against the disc first.
                  {{"{iso}", "--backup", "{bak}", "--from-discogs", "abc", "--set", "bogus", "x"},
                   "edit: --set: unknown field 'bogus' (allowed: album-title, album-artist, album-publisher, "
                   "album-copyright, disc-title, disc-artist, disc-publisher, disc-copyright, and their -phonetic "
                   "variants)\n"},
              },
              no_token);
}

// The warnings show each channel's character set in this spec: Iso646 for channel 0 (the default
// without --locale), Iso8859_1 for channel 1 and RisShiftJis for channel 2.
TEST(EditCli, WarnsAboutCharactersTheDiscCannotStore) {
    ImageSpec spec = edit_specs::three_channels();
    for (auto& track : spec.areas[0].tracks) track.texts.resize(3);
    Workspace w(spec);
    const std::string w1 = "edit: warning: character '";
    struct Warned {
        std::vector<std::string> args;
        std::string warnings;
    };
    // One warning is printed per character the channel cannot store, in text order: è, û, then é
    // for "Crème brûlée".
    const Warned cases[] = {
        {{"--set", "album-title", "Crème brûlée"},
         w1 + "è' is not in the disc charset (Iso646) - field \"AlbumTitle\"\n" + w1 +
             "û' is not in the disc charset (Iso646) - field \"AlbumTitle\"\n" + w1 +
             "é' is not in the disc charset (Iso646) - field \"AlbumTitle\"\n"},
        {{"--locale", "1", "--set-track", "stereo", "2", "title", "かな"},
         w1 + "か' is not in the disc charset (Iso8859_1) - field \"TrackText.Title (track 2)\"\n" + w1 +
             "な' is not in the disc charset (Iso8859_1) - field \"TrackText.Title (track 2)\"\n"},
        {{"--locale", "2", "--set", "disc-artist-phonetic", "한"},
         w1 + "한' is not in the disc charset (RisShiftJis) - field \"DiscArtistPhonetic\"\n"},
        {{"--set-track", "stereo", "all", "composer", "ÀÁÂÃÄÅÆÇ"},
         [&] {
             // All three tracks get the eight letters, which makes 24 warnings. The first 20 are
             // printed and the other 4 are summed up in one line.
             std::vector<std::string> lines;
             for (int track = 1; track <= 3; ++track)
                 for (const char* letter : {"À", "Á", "Â", "Ã", "Ä", "Å", "Æ", "Ç"})
                     lines.push_back(w1 + letter + "' is not in the disc charset (Iso646) - field " +
                                     "\"TrackText.Composer (track " + std::to_string(track) + ")\"\n");
             lines.resize(20);
             std::string text;
             for (const auto& line : lines) text += line;
             return text + "edit: warning: ... and 4 more such warnings (the first 20 are shown)\n";
         }()},
    };
    for (const Warned& c : cases) {
        std::vector<std::string> args = {"edit", w.iso(), "--backup", w.backups()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(joined(args));
        auto r = run_cli(args);
        // The engine refuses the text afterwards; warnings never stop the command themselves.
        EXPECT_EQ(r.status, 1);
        // The warnings open standard error and the engine's refusal follows them. Searching from
        // their end shows there is no further warning.
        EXPECT_EQ(r.err.substr(0, c.warnings.size()), c.warnings);
        EXPECT_EQ(r.err.find("warning", c.warnings.size()), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        w.expect_untouched();
    }
}

TEST(EditCli, AnnouncesNormalisationOnlyWhereTheDiscNeedsIt) {
    const std::string announcement =
        "Normalizing first: this disc declares text channels but stores no text - it will be reset to the honest "
        "no-text state before the other edits (nothing is lost, it was empty). A full backup is made first.\n";
    // The announcement is printed before the engine runs, so it appears even for an edit that then
    // fails. With the standard disc, standard output stays empty.
    for (const bool needs_it : {true, false}) {
        SCOPED_TRACE(needs_it);
        Workspace w(needs_it ? edit_specs::non_standard() : image_builder::sample_spec(2, 4));
        // The engine refuses the album set afterwards, so nothing is written either way.
        auto r = run_cli({"edit", w.iso(), "--backup", w.backups(), "--normalize", "--set-album-set", "3", "2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, needs_it ? announcement : "");
        EXPECT_EQ(r.err.rfind("edit: edit #", 0), 0u) << r.err;
        w.expect_untouched();
    }
}

// What a user does: an edit in place, one that grows the image, a check, then both undone from
// their backups, newest first, back to the image as it was built.
TEST(EditCli, EditsInPlaceGrowsAndIsUndoneByRestore) {
    // Owner read-write and group read only, so the checks below show that an in-place edit, a
    // growing edit and a restore all keep the image's permissions.
    Workspace w;
    fs::permissions(w.iso(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto mode = fs::status(w.iso()).permissions();

    // A short title change is written in place: three sectors, with the image size unchanged.
    auto small = run_cli({"edit", w.iso(), "--backup", w.backups(), "--set", "album-title", "Renamed"});
    ASSERT_EQ(small.status, 0) << small.err;
    auto in_place = backup_folders(w.backups());
    ASSERT_EQ(in_place.size(), 1u);
    EXPECT_EQ(small.out, "Done: the image was edited in place.\n  Backup: " + in_place[0] +
                             "\n  Sectors written: 3\n  Final image size: " +
                             std::to_string(w.original().size()) + " bytes\n");
    const auto after_small = *platform::read_whole_file(w.iso());

    std::vector<std::string> grow = {"edit", w.iso(), "--backup", w.backups()};
    // Nine 901-character fields, each made of the field's first letter 900 times plus the track
    // number. The arranger on track 3 is therefore 900 'a' followed by '3', which describe must
    // find below.
    for (const char* track : {"1", "2", "3"})
        for (const char* field : {"performer", "composer", "arranger"})
            grow.insert(grow.end(), {"--set-track", "stereo", track, field, std::string(900, field[0]) + track});
    auto big = run_cli(grow);
    ASSERT_EQ(big.status, 0) << big.err;
    auto folders = backup_folders(w.backups());
    ASSERT_EQ(folders.size(), 2u);
    // The new backup is taken to be the folder other than the first one, whatever order
    // backup_folders returns them in.
    const std::string grown_backup = folders[0] == in_place[0] ? folders[1] : folders[0];
    const auto grown = *platform::read_whole_file(w.iso());
    ASSERT_GT(grown.size(), w.original().size());
    // A grown image reports no sectors written, together with its new size.
    EXPECT_EQ(big.out, "Done: the image was edited in place.\n  Backup: " + grown_backup +
                           "\n  Sectors written: 0\n  Final image size: " + std::to_string(grown.size()) + " bytes\n");
    EXPECT_EQ(fs::status(w.iso()).permissions(), mode);
    // The growing edit's backup holds a full copy of the image as original.iso.
    EXPECT_TRUE(fs::exists(grown_backup + "/original.iso"));

    auto verified = run_cli({"verify", w.iso()});
    EXPECT_EQ(verified.status, 0) << verified.out;
    auto described = run_cli({"describe", w.iso(), "--json"});
    EXPECT_NE(described.out.find(std::string(900, 'a') + "3"), std::string::npos);

    // The grown edit's backup returns exactly the bytes left by the small edit, with the same
    // permissions. The small edit's backup then returns the image as built.
    auto undo_grow = run_cli({"restore", grown_backup});
    ASSERT_EQ(undo_grow.status, 0) << undo_grow.err;
    EXPECT_TRUE(same_bytes(*platform::read_whole_file(w.iso()), after_small));
    EXPECT_EQ(fs::status(w.iso()).permissions(), mode);
    auto undo_small = run_cli({"restore", in_place[0]});
    ASSERT_EQ(undo_small.status, 0) << undo_small.err;
    EXPECT_TRUE(same_bytes(*platform::read_whole_file(w.iso()), w.original()));
}

// The binary killed at every file-system call (and in the middle of every write) of an edit in
// place and of one that grows the image: the image is as it was or its one complete backup gives
// it back, and the same edit run again afterwards succeeds.
TEST(EditFaults, KillAtEveryCall) {
    // Both kinds of edit are swept: one title changed in place, and three 1500-character track
    // fields that grow the image.
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "grown" : "in place");
        Workspace w;
        std::vector<std::string> args = {"edit", w.iso(), "--backup", w.backups()};
        if (grow) {
            for (const char* field : {"performer", "composer", "arranger"})
                args.insert(args.end(), {"--set-track", "stereo", "1", field, std::string(1500, field[0])});
        } else {
            args.insert(args.end(), {"--set", "album-title", "Renamed"});
        }
        KillSweep sweep;
        sweep.program = cli_binary();
        // The kinds of file-system call at which the sweep kills the binary.
        sweep.calls = "write,sync,rename,copy,create,remove";
        // Kills in the middle of a write are swept only for the in-place edit.
        sweep.torn_writes = !grow;
        // Before every run the backups folder is removed, the images folder is emptied of whatever
        // a killed run left there, and the image is rewritten as built. The command line is then
        // returned for the run.
        sweep.prepare = [&] {
            fs::remove_all(w.backups());
            for (const auto& entry : fs::directory_iterator(w.images())) fs::remove_all(entry.path());
            EXPECT_TRUE(platform::write_whole_file(w.iso(), w.original().data(), w.original().size()).ok());
            return args;
        };
        sweep.check = [&](const ShimRun&) {
            // The helper returns an empty string when the state passes.
            EXPECT_EQ(untouched_or_restorable(w.iso(), w.original(), w.backups()), "");
            auto again = run_cli(args);
            EXPECT_EQ(again.status, 0) << again.err;
            // After the rerun the images folder holds only disc.iso, so nothing a killed run left
            // there survives.
            EXPECT_EQ(listing(w.images()).size(), 1u);
        };
        const auto swept = sweep_kill_points(sweep);
        // The run with no kill must succeed, or the sweep proves nothing.
        ASSERT_EQ(swept.undisturbed.result.status, 0) << swept.undisturbed.result.err;
        // The backup's folder, files and manifest, then the image's writes or the new image.
        EXPECT_GE(swept.points, 8u);
    }
}

// The builder's discs keep no room after the Track Text's table, as many discs do: a new
// language moves the entries and takes its texts.
TEST(EditCli, AddsALanguageAndItsTexts) {
    // The language is added and its texts are set in one run, with --locale 1 choosing the channel
    // that receives them.
    Workspace w;
    auto r = run_cli({"edit", w.iso(), "--backup", w.backups(), "--add-locale", "ja", "--locale", "1", "--set",
                      "album-title", "潮見表", "--set-track", "stereo", "2", "title", "灯籠通り"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto described = run_cli({"describe", w.iso(), "--json"});
    ASSERT_EQ(described.status, 0);
    EXPECT_NE(described.out.find("潮見表"), std::string::npos);
    EXPECT_NE(described.out.find("灯籠通り"), std::string::npos);
    // Text that was already on the built disc must still be found after the entries move.
    EXPECT_NE(described.out.find("Lantern Row"), std::string::npos);
    // verify must also accept the rewritten image.
    EXPECT_EQ(run_cli({"verify", w.iso()}).status, 0);
}
