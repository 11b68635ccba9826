/*
 * Flattens a disc model into one region list in image order and records, for each area, where its
 * parts begin. Each start index is taken as the list's size just before that part is appended.
 */
#include "sacd/edit/layout.h"

namespace sacd::edit {

Layout compile_layout(const Disc& disc) {
    Layout layout;
    layout.source_path = disc.source_path;
    std::vector<Region>& out = layout.regions;
    out.insert(out.end(), disc.regions.begin(), disc.regions.end());
    for (const DiscArea& area : disc.areas) {
        AreaIndices at;
        at.toc1 = out.size();
        out.insert(out.end(), area.toc1.begin(), area.toc1.end());
        at.audio = out.size();
        out.push_back(Region{area.audio});
        // An area with no gap regions leaves gap equal to toc2.
        at.gap = out.size();
        out.insert(out.end(), area.gap.begin(), area.gap.end());
        at.toc2 = out.size();
        out.insert(out.end(), area.toc2.begin(), area.toc2.end());
        at.end = out.size();
        layout.areas.push_back(at);
    }
    if (disc.tail) out.push_back(*disc.tail);
    return layout;
}

}  // namespace sacd::edit
