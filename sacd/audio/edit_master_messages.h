// User-facing texts of the edit-master writer's marker model.
#pragma once

#include "i18n/i18n.h"

namespace sacd::audio::edit_master_msg {

// Each X entry pairs a message key with its English and Russian text, so a new message is one more
// X line carrying both texts.
#define VELMORA_EDIT_MASTER_MESSAGES(X)                                                                             \
    X(kCountMismatch, "start/duration count mismatch", "число начал и длительностей треков не совпадает")           \
    X(kSentinel, "Time_Code is the invalid sentinel", "Time_Code хранит недопустимое значение FF FF FF")            \
    X(kOverlap, "track music end overlaps the next track start",                                                    \
      "конец музыки трека заходит на начало следующего трека")

// The list is expanded here, inside this namespace, so its keys are reached as
// edit_master_msg::kOverlap and so on.
VELMORA_MESSAGE_CATALOGUE(VELMORA_EDIT_MASTER_MESSAGES)

}  // namespace sacd::audio::edit_master_msg
