#include "sacd/edit/assemble.h"

namespace sacd::edit {

platform::Result<void, SacdError> assemble(const Layout&, const platform::Path&) {
    return platform::err(SacdError::malformed("writing a new image is not available in this build yet"));
}

}  // namespace sacd::edit
