// What a region's bytes are, for writing a layout out: in place (only the bytes the model
// holds are compared and written) or as a new image (held bytes, then copies from the source).
#pragma once

#include <optional>

#include "platform/result.h"
#include "sacd/edit_error.h"
#include "sacd/region.h"

namespace sacd::edit {

// A region's bytes front to back: bytes the model holds (a typed record's emission, owned
// bytes, a streamed tail's window), then a range still to be copied from the source image (an
// untyped range, the rest of a streamed tail).
struct RegionContent {
    Bytes held;
    std::optional<SourceRange> from_source;
};

// The content of one region; a typed record that cannot be emitted gives its emitter's error.
platform::Result<RegionContent, EditError> region_content(const Region& region);

}  // namespace sacd::edit
