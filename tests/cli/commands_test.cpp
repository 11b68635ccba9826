// The command line as users meet it: the real binary, its output streams and exit status.
#include "cli/usage.h"
#include "i18n/i18n.h"
#include "platform/file.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

using testsupport::run_cli;

namespace {

// Flips the process-wide i18n::LANG to render the usage in the wanted language, then restores it,
// so expectations match what the binary prints with or without --lang ru.
std::string usage_in(bool russian) {
    bool saved = i18n::LANG;
    i18n::LANG = russian;
    std::string u = cli::usage();
    i18n::LANG = saved;
    return u;
}

// One command-line error: the exit status, the exact standard error, whether the full usage must
// follow on standard output, and in which language.
struct CliCase {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool usage_on_stdout;
    bool russian = false;
};

}  // namespace

TEST(Cli, HelpAndVersion) {
    // With no arguments the binary prints the usage exactly as -h and --help do, with status 0 and
    // nothing on standard error.
    for (auto args : {std::vector<std::string>{}, {"-h"}, {"--help"}}) {
        auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, usage_in(false));
        EXPECT_EQ(r.err, "");
    }
    for (auto v : {"-v", "--version"}) {
        auto r = run_cli({v});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "velmora-cli 2.4.0\n");
        EXPECT_EQ(r.err, "");
    }
    auto ru = run_cli({"--lang", "ru"});
    EXPECT_EQ(ru.out, usage_in(true));
    EXPECT_NE(ru.out.find("Использование:"), std::string::npos);
    // rfind with position 0 can only match at the very start, so this is a prefix check.
    EXPECT_EQ(usage_in(false).rfind("velmora-cli - read and extract data from a SACD image\n\nUsage:\n", 0), 0u);
}

// Each command's --help is its own part of the usage text: its synopsis, its options and its
// examples, and nothing of the other commands.
TEST(Cli, EachCommandHasItsOwnHelp) {
    const std::string whole = usage_in(false);
    const std::pair<const char*, const char*> commands[] = {
        {"describe", "The describe command - "}, {"extract", "The extract command - "}, {"edit", "The edit command - "},
        {"lookup", "The lookup command - "},     {"restore", "The restore command - "}, {"verify", "The verify command - "}};
    for (const auto& [word, heading] : commands) {
        SCOPED_TRACE(word);
        // The second form shows that -h after an image path still prints help and is not read as
        // an unknown flag.
        for (const std::vector<std::string>& args : {std::vector<std::string>{word, "--help"},
                                                     std::vector<std::string>{word, "disc.iso", "-h"}}) {
            auto r = run_cli(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind("Usage:\n  velmora-cli " + std::string(word) + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find(heading), std::string::npos);
            // Its part is the whole text's part, word for word.
            const std::size_t at = whole.find(heading);
            // The part runs from the heading to the first blank line after it. The command's help
            // must hold it between blank lines, directly followed by its examples.
            const std::string part = whole.substr(at, whole.find("\n\n", at) - at);
            EXPECT_NE(r.out.find("\n\n" + part + "\n\nExamples:\n"), std::string::npos) << r.out;
            for (const auto& [other, other_heading] : commands) {
                if (other != word) {
                    EXPECT_EQ(r.out.find(other_heading), std::string::npos) << other;
                }
            }
        }
    }
    // A command's Russian help keeps the same shape: a localised synopsis, heading and examples,
    // and no other command's heading.
    auto ru = run_cli({"extract", "--help", "--lang", "ru"});
    EXPECT_EQ(ru.status, 0);
    EXPECT_EQ(ru.out.rfind("Использование:\n  velmora-cli extract ", 0), 0u) << ru.out;
    EXPECT_NE(ru.out.find("Команда extract - "), std::string::npos);
    EXPECT_NE(ru.out.find("Примеры:\n  velmora-cli extract disc.iso --format dsf"), std::string::npos);
    EXPECT_EQ(ru.out.find("Команда edit - "), std::string::npos);
}

TEST(Cli, CommandLineErrors) {
    // Every error here exits with 2. The usage follows on standard output only when no command or
    // no image path was recognised, which is also when the error text ends in a blank line.
    // Commands are case-sensitive, a lone "-" counts as a flag, and --lang leaves "de" as an extra
    // argument.
    const CliCase cases[] = {
        {{"frobnicate"}, 2, "Unknown command: frobnicate\n\n", true},
        {{"Describe"}, 2, "Unknown command: Describe\n\n", true},
        {{"--lang", "ru", "frobnicate"}, 2, "Неизвестная команда: frobnicate\n\n", true, true},
        {{"describe"}, 2, "describe: no path to the .iso image given\n\n", true},
        {{"describe", "--full", "--ms"}, 2, "describe: no path to the .iso image given\n\n", true},
        {{"describe", "--lang", "ru"}, 2, "describe: не указан путь к образу .iso\n\n", true, true},
        {{"describe", "--lang=ru", "--bogus"}, 2, "describe: неизвестный ключ: --bogus\n", false, true},
        {{"describe", "x.iso", "--wat"}, 2, "describe: unknown flag: --wat\n", false},
        {{"describe", "x.iso", "y.iso"}, 2, "describe: extra argument: y.iso\n", false},
        {{"describe", "x.iso", "--lang", "de"}, 2, "describe: extra argument: de\n", false},
        {{"describe", "-"}, 2, "describe: unknown flag: -\n", false},
        {{"lookup"}, 2, "lookup: no path to the .iso image given\n\n", true},
        {{"lookup", "x.iso", "--discogs-token"}, 2, "lookup: key --discogs-token requires a value\n", false},
        {{"lookup", "x.iso", "--discogs-token", "-abc"}, 2, "lookup: key --discogs-token requires a value\n", false},
        {{"lookup", "x.iso", "--source"}, 2, "lookup: key --source requires a value\n", false},
        {{"lookup", "x.iso", "--source", "amazon"}, 2,
         "lookup: --source must be discogs or musicbrainz (got 'amazon')\n", false},
        {{"lookup", "x.iso", "--source", ""}, 2, "lookup: --source must be discogs or musicbrainz (got '')\n", false},
        // --option=value: the value is taken as given, a leading "-" included.
        {{"lookup", "x.iso", "--source=amazon"}, 2, "lookup: --source must be discogs or musicbrainz (got 'amazon')\n",
         false},
        {{"lookup", "x.iso", "--source="}, 2, "lookup: --source must be discogs or musicbrainz (got '')\n", false},
        {{"lookup", "x.iso", "--source=-x"}, 2, "lookup: --source must be discogs or musicbrainz (got '-x')\n", false},
        {{"lookup", "x.iso", "--json=yes"}, 2, "lookup: unknown flag: --json=yes\n", false},
        {{"lookup", "x.iso", "--verbose"}, 2, "lookup: unknown flag: --verbose\n", false},
        {{"lookup", "x.iso", "y.iso"}, 2, "lookup: extra argument: y.iso\n", false},
        {{"lookup", "--source", "musicbrainz", "--lang", "ru"}, 2, "lookup: не указан путь к образу .iso\n\n", true,
         true},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        auto r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Standard output must be empty whenever no usage is expected, so a flag error prints its
        // one line and nothing else.
        EXPECT_EQ(r.out, c.usage_on_stdout ? usage_in(c.russian) : "");
    }
}

// A missing file and a file that is not an image both exit with 1, not the 2 used for command-line
// errors. The junk run fails on the image even though it gives no --source.
TEST(Cli, LookupReadsTheImageBeforeAnythingElse) {
    auto missing = run_cli({"lookup", "/nonexistent/x.iso", "--source", "musicbrainz"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "lookup: could not read the image: The file could not be found - it may have been moved or "
                           "deleted.\n");
    testsupport::TempDir dir;
    const std::string junk = dir.file("junk.iso");
    // The file exists and can be read, but holds only 4096 bytes of 'x', so recognition fails
    // rather than reading. The message is Russian because --lang ru comes before the command.
    std::string bytes(4096, 'x');
    ASSERT_TRUE(platform::write_whole_file(junk, bytes.data(), bytes.size()).ok());
    auto junk_run = run_cli({"--lang", "ru", "lookup", junk});
    EXPECT_EQ(junk_run.status, 1);
    EXPECT_EQ(junk_run.err, "lookup: файл не распознан как SACD-образ\n");
}
