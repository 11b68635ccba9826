#include "platform/file_kind.h"

#include <sys/stat.h>

namespace platform {

namespace {

FileKind kind_from_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISLNK(mode)) return FileKind::Link;
    if (S_ISFIFO(mode)) return FileKind::Pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

}  // namespace

// stat and lstat never open the path, so a named pipe cannot block them.
FileKind kind_of(const Path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FileKind::None;
    return kind_from_mode(st.st_mode);
}

FileKind entry_kind_of(const Path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return FileKind::None;
    return kind_from_mode(st.st_mode);
}

}  // namespace platform
