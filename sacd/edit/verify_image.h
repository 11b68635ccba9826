// Checks of a whole image that need no audio: the structural layout check, every mirror copy the
// disc holds against its primary (as the bytes lie in the image), and the bridge file system.
// Nothing here writes; the findings are plain values for the caller to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sacd/disc.h"
#include "sacd/image.h"

namespace sacd::edit {

// A copy that is not what its primary is.
struct MirrorDifference {
    enum class Kind {
        Bytes,  // the copy's bytes differ from the primary's
        Shape,  // an area's TOC-2 block is not laid out like its TOC-1 block
    };
    Kind kind = Kind::Bytes;
    std::string structure;  // "Master TOC", "Master Text", "SACD_Man", "area TOC", "SACDTTxt", ...
    std::size_t area = 0;   // 1-based; 0 for the master area
    std::uint64_t primary_lsn = 0;
    std::uint64_t copy_lsn = 0;
};

struct MirrorReport {
    std::size_t compared = 0;  // copies compared with their primary
    std::vector<MirrorDifference> differences;
};

// The Master TOC, the eight Master Text sectors and the manufacturer sector at LSN 510..519
// against their copies at 520..529 and 530..539; per area, every list of the TOC-2 block (its
// Area TOC, track lists, ISRC and genre list, Access List, Track Text, further lists) against the
// same list in the TOC-1 block. Padding is not compared. Fails only when the image cannot be read.
platform::Result<MirrorReport, FsError> compare_mirrors(const Disc& disc, ByteSource& image);

struct BridgeCheck {
    bool present = false;          // the image carries an ISO 9660 or UDF bridge
    std::optional<FsError> fault;  // why the bridge is not consistent
};

// Whether the image has a bridge file system and, when it has, whether both trees agree and stay
// inside the image.
BridgeCheck check_bridge(ByteSource& image);

struct StructureReport {
    std::vector<std::string> layout_issues;  // validate_layout's, English
    MirrorReport mirrors;
    BridgeCheck bridge;
};

// All three checks of an imported (recognised) disc.
platform::Result<StructureReport, FsError> verify_structure(const Disc& disc, ByteSource& image);

}  // namespace sacd::edit
