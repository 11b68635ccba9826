// What a path names: the program reads images and replaces outputs only when they are plain
// files, and never writes through a link it did not make.
#pragma once

#include "platform/file.h"

namespace platform {

enum class FileKind { None, Regular, Folder, Link, Pipe, Device, Socket, Other };

// What `path` names, links followed; None when nothing can be found there (the caller's own
// open then reports why).
FileKind kind_of(const Path& path);
// What the entry `path` itself is (a link is Link, whatever it points to or whether it points
// anywhere); None when there is no such entry.
FileKind entry_kind_of(const Path& path);

}  // namespace platform
