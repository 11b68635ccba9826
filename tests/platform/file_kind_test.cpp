// What a path names, and exclusive creation that never writes through a link.
#include "platform/file.h"
#include "platform/file_kind.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

using namespace platform;
namespace fs = std::filesystem;

// Each kind of entry is made in a temporary folder, plus links to a file, a folder and a missing
// target; kind_of follows links while entry_kind_of reports the link itself.
TEST(FileKind, WhatAPathNamesWithAndWithoutFollowingLinks) {
    testsupport::TempDir dir;
    ASSERT_TRUE(write_whole_file(dir.file("file"), "x", 1).ok());
    fs::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    fs::create_symlink(dir.file("file"), dir.file("to-file"));
    fs::create_symlink(dir.file("folder"), dir.file("to-folder"));
    fs::create_symlink(dir.file("gone"), dir.file("dangling"));
    // The socket file appears only once bind succeeds; addr starts zeroed and copy adds no
    // terminator, so the path must be shorter than sun_path to keep a zero byte after it.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = dir.file("sock");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    sock_path.copy(addr.sun_path, sock_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        FileKind followed, entry;
    };
    // A dangling link reads as None when followed but Link as an entry; /dev/null gives the Device
    // case without creating a device node.
    const Case cases[] = {
        {dir.file("file"), FileKind::Regular, FileKind::Regular},
        {dir.file("folder"), FileKind::Folder, FileKind::Folder},
        {dir.file("pipe"), FileKind::Pipe, FileKind::Pipe},
        {"/dev/null", FileKind::Device, FileKind::Device},
        {sock_path, FileKind::Socket, FileKind::Socket},
        {dir.file("to-file"), FileKind::Regular, FileKind::Link},
        {dir.file("to-folder"), FileKind::Folder, FileKind::Link},
        {dir.file("dangling"), FileKind::None, FileKind::Link},
        {dir.file("missing"), FileKind::None, FileKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(kind_of(c.path), c.followed);
        EXPECT_EQ(entry_kind_of(c.path), c.entry);
    }
    ::close(sock);
}

// Links to a file, to a folder and to nothing must each make create_new fail with AlreadyExists.
// The checks after the loop prove nothing was written through them: the target keeps its bytes,
// the dangling link's target was never created, and the folder stays empty.
TEST(FileKind, CreateNewNeverFollowsALink) {
    testsupport::TempDir dir;
    ASSERT_TRUE(write_whole_file(dir.file("target"), "keep", 4).ok());
    fs::create_directory(dir.file("folder"));
    fs::create_symlink(dir.file("target"), dir.file("to-file"));
    fs::create_symlink(dir.file("folder"), dir.file("to-folder"));
    fs::create_symlink(dir.file("created-through-link"), dir.file("dangling"));
    for (const char* name : {"to-file", "to-folder", "dangling"}) {
        SCOPED_TRACE(name);
        auto f = File::create_new(dir.file(name));
        ASSERT_FALSE(f.ok());
        EXPECT_EQ(f.error().kind, IoError::Kind::AlreadyExists);
    }
    EXPECT_EQ(*read_whole_file(dir.file("target")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(dir.file("created-through-link")));
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}
