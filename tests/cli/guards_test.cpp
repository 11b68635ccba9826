// What every command refuses before it reads (image paths that are not files) and after it has
// printed (standard output that could not be written).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tools/image_builder/image_builder.h"

using namespace testsupport;
namespace fs = std::filesystem;

// Four commands, four paths that are not regular files and two languages give 32 runs. Each run
// must end with status 1 and an empty standard output. Its standard error must hold a single line:
// the command name, then the reason naming the path and its kind.
TEST(CliGuards, ImagePathsThatAreNoRegularFileAreRefusedAtOnce) {
    TempDir dir;
    const std::string pipe = dir.file("disc.iso"), folder = dir.file("folder.iso");
    // The pipe is made but never opened here. A refusal that comes back at all therefore shows the
    // command looked at the file type without reading. ASSERT stops the test early because every
    // later case needs the pipe.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder);
    // The link is expected to be reported by its own path but with its target's kind ("a named
    // pipe"). So the type check must look through the link rather than at the link itself.
    fs::create_symlink(pipe, dir.file("link.iso"));
    const std::string out = dir.file("out");
    struct Image {
        std::string path, en, ru;
    };
    // A named pipe would block the first read for ever; a link to one is no better.
    const Image images[] = {
        {pipe, "a named pipe", "именованный канал"},
        {dir.file("link.iso"), "a named pipe", "именованный канал"},
        {folder, "a folder", "папка"},
        {"/dev/null", "a device", "устройство"},
    };
    // "{}" stands for the image path and is replaced in each run. edit also gets the folder as its
    // --backup, and extract gets `out` as its output, so the two checks at the end can see whether
    // any refused run wrote something.
    const std::vector<std::vector<std::string>> commands = {
        {"describe", "{}", "--json"},
        {"extract", "{}", "--format", "dsf", "--area", "all", "-o", out},
        {"edit", "--backup", folder, "{}", "--set", "album-title", "x"},
        {"lookup", "{}", "--source", "musicbrainz"},
    };
    for (const auto& command : commands) {
        for (const Image& image : images) {
            for (const bool russian : {false, true}) {
                std::vector<std::string> args = command;
                for (auto& a : args)
                    if (a == "{}") a = image.path;
                // --lang goes before the command name, so it is given as a global option and not
                // as an option of the command.
                if (russian) args.insert(args.begin(), {"--lang", "ru"});
                SCOPED_TRACE(command[0] + " " + image.path + (russian ? " ru" : ""));
                auto r = run_cli(args);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, command[0] + (russian ? ": не удалось прочитать образ: " + image.path + " - это " +
                                                             image.ru + ", а не обычный файл\n"
                                                       : ": could not read the image: " + image.path + " is " +
                                                             image.en + ", not a regular file\n"));
                EXPECT_EQ(r.out, "");
            }
        }
    }
    // Together these show that none of the 32 runs wrote anything: extract made no output file,
    // and edit put no backup into the folder it was given.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(CliGuards, OutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    const std::string iso = dir.file("disc.iso");
    ASSERT_TRUE(image_builder::build_image(image_builder::sample_spec(2, 2), iso).ok());
    struct Case {
        std::vector<std::string> args;
        std::string prefix;
    };
    const Case cases[] = {
        {{"describe", iso, "--json"}, "describe: "},
        {{"describe", iso, "--full"}, "describe: "},
        {{"extract", iso, "--format", "dsf", "--area", "stereo", "-o", dir.file("out")}, "extract: "},
        {{"--version"}, ""},
        {{"--help"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        // /dev/full refuses every write with ENOSPC, as a full disk does.
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", cli_binary()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_process("/bin/sh", args);
        EXPECT_EQ(r.status, 1);
        const std::string message = c.prefix + "could not write to standard output: No space left on device\n";
        // This guards the substr below, which would throw if the error text were shorter than the
        // message.
        ASSERT_GE(r.err.size(), message.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
        // find returns the first occurrence. It equals the offset inside the trailing message only
        // if "could not write" appears once. For describe the prefix "describe: " adds 10 to that
        // offset.
        EXPECT_EQ(r.err.find("could not write"), r.err.size() - message.size() + c.prefix.size()) << "said once";
    }
    // The same report written where it can go succeeds.
    auto ok = run_cli({"describe", iso, "--json"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_FALSE(ok.out.empty());
}
