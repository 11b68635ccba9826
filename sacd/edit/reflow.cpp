#include "sacd/edit/reflow.h"

namespace sacd::edit {

namespace {

ReflowError not_yet() { return ReflowError(ReflowError::MalformedLayout{"growing Track Text is not available in this build yet"}); }

}  // namespace

platform::Result<Disc, ReflowError> make_track_text_room(const Disc&, std::uint8_t) { return platform::err(not_yet()); }

platform::Result<void, ReflowError> consume_gap(std::vector<DiscArea>&, std::uint8_t, std::uint32_t, std::uint32_t) {
    return platform::err(not_yet());
}

platform::Result<void, ReflowError> relocate(std::vector<DiscArea>&, std::uint8_t, std::uint32_t) {
    return platform::err(not_yet());
}

platform::Result<void, ReflowError> shift_following_list_pointers(AreaToc&, std::uint32_t) {
    return platform::err(not_yet());
}

bool post_audio_area_present(std::span<const Region>) { return false; }

bool trailing_list_out_of_bounds(const AreaToc&) { return false; }

}  // namespace sacd::edit
