/*
 * Gives the bytes of one region as a RegionContent by dispatching on its variant. Typed records
 * contribute their emission as held bytes, owned bytes are held as they are, and untyped ranges
 * and streamed tails point back into the source image. Emitters that can fail pass their error up.
 */
#include "sacd/edit/region_content.h"

#include "platform/overloaded.h"

namespace sacd::edit {

namespace {

using Out = platform::Result<RegionContent, EditError>;

// Wraps a fallible emission: an emitter error is returned as it is, and a success becomes held
// bytes with nothing left to copy from the source.
Out held(platform::Result<Bytes, EditError> emitted) {
    if (!emitted) return platform::err(std::move(emitted).error());
    return RegionContent{std::move(emitted).value(), std::nullopt};
}

}  // namespace

platform::Result<RegionContent, EditError> region_content(const Region& region) {
    // The Master TOC and Area TOC emitters are used directly and cannot fail here. An untyped
    // range holds no bytes and is copied whole from its source range. A streamed tail holds its
    // window and then copies from its source, so both members of RegionContent are set.
    return std::visit(platform::Overloaded{
                          [](const regions::Untyped& r) -> Out { return RegionContent{{}, r.source}; },
                          [](const regions::MasterTocRecord& r) -> Out { return RegionContent{r.record.emit(), {}}; },
                          [](const regions::MasterTextRecord& r) -> Out { return held(r.record.emit()); },
                          [](const regions::AreaTocRecord& r) -> Out { return RegionContent{r.record.emit(), {}}; },
                          [](const regions::Trl1Record& r) -> Out { return held(r.record.emit()); },
                          [](const regions::Trl2Record& r) -> Out { return held(r.record.emit()); },
                          [](const regions::IglRecord& r) -> Out { return held(r.record.emit()); },
                          [](const regions::TrackTextRecord& r) -> Out { return held(r.record.emit()); },
                          [](const regions::OwnedBytes& r) -> Out { return RegionContent{r.bytes, {}}; },
                          [](const regions::StreamedTail& r) -> Out { return RegionContent{r.window, r.source}; },
                      },
                      region.value);
}

}  // namespace sacd::edit
