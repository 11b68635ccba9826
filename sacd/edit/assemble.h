// Writing a layout out as a complete image file: typed records emitted from the model, owned
// bytes as held, everything else copied from the source image (by the kernel where it can,
// otherwise through one 1 MiB buffer; the audio is never held in memory). The destination
// appears under its name only once it was written completely and flushed.
#pragma once

#include "platform/file.h"
#include "platform/result.h"
#include "sacd/edit/layout.h"
#include "sacd/error.h"

namespace sacd::edit {

// Writes `destination` + ".partial", flushes it to the device and renames it to `destination`.
// Refuses a destination (or side file) that is the source image, however the path is spelled:
// through a link, `..` or a hard link. The source is only read. On failure the side file is
// left for the caller to remove; the destination is untouched.
platform::Result<void, SacdError> assemble(const Layout& layout, const platform::Path& destination);

}  // namespace sacd::edit
