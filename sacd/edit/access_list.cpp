#include "sacd/edit/reflow.h"

namespace sacd::edit {

platform::Result<std::size_t, ReflowError> shift_block_access_lists(std::vector<Region>&, const std::string&,
                                                                    std::int64_t, std::uint8_t area) {
    return platform::err(ReflowError(ReflowError::AccessListPresent{area}));
}

bool area_declares_access_list(const DiscArea&) { return false; }

bool block_has_acc(std::span<const Region>) { return false; }

}  // namespace sacd::edit
