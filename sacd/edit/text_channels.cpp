// The text-channel kinds and the repairs (AddLocale, RemoveLocale, EnsureTrackText,
// NormalizeToStandard, RepairAliasedPositions, RepairStandard).
#include "sacd/edit/apply.h"

namespace sacd::edit {}  // namespace sacd::edit
