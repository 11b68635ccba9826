#include "sacd/edit/reflow.h"

namespace sacd::edit {

namespace {

ReflowError not_yet() { return ReflowError(ReflowError::MalformedLayout{"relayout is not available in this build yet"}); }

}  // namespace

platform::Result<Disc, ReflowError> relayout(const Disc&) { return platform::err(not_yet()); }

platform::Result<Disc, ReflowError> relocate_then_relayout(const Disc&) { return platform::err(not_yet()); }

}  // namespace sacd::edit
