// The image a layout describes, put together the plain way for tests (the real assembler streams
// it to a file): each region's held bytes, then its source range read from the layout's source
// image in pieces of at most 1 MiB. Every region must start where region_lsns says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"
#include "sacd/edit/layout.h"
#include "sacd/edit/region_content.h"
#include "sacd/image.h"

namespace testsupport {

inline platform::Result<sacd::Bytes, std::string> layout_bytes(const sacd::edit::Layout& layout) {
    using platform::err;
    auto opened = sacd::ByteSource::open(layout.source_path);
    if (!opened) return err("open " + layout.source_path + ": " + opened.error().text);
    sacd::ByteSource& source = *opened;
    const std::vector<std::uint64_t> lsns = sacd::edit::region_lsns(layout.regions);
    sacd::Bytes out;
    for (std::size_t i = 0; i < layout.regions.size(); ++i) {
        const std::string region = "region " + std::to_string(i) + ": ";
        if (out.size() != lsns[i] * sacd::kSectorSize) return err(region + "does not start where region_lsns says");
        auto content = sacd::edit::region_content(layout.regions[i]);
        if (!content) return err(region + content.error().message());
        out.insert(out.end(), content->held.begin(), content->held.end());
        if (!content->from_source) continue;
        for (std::uint64_t done = 0; done < content->from_source->length;) {
            const std::uint64_t n = std::min<std::uint64_t>(content->from_source->length - done, 1 << 20);
            auto piece = source.read_at(content->from_source->offset + done, n);
            if (!piece) return err(region + piece.error().display());
            out.insert(out.end(), piece->begin(), piece->end());
            done += n;
        }
        if (out.size() != lsns[i] * sacd::kSectorSize + layout.regions[i].size())
            return err(region + "holds a different number of bytes than its size");
    }
    return out;
}

}  // namespace testsupport
