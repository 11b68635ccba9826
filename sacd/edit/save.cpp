#include "sacd/edit/save.h"

namespace sacd::edit {

platform::Result<SaveReport, std::string> save_edits(const platform::Path&, std::span<const MetadataEdit>,
                                                     const platform::Path&) {
    return platform::err(std::string("writing is not available in this build yet - the image was not changed"));
}

}  // namespace sacd::edit
