// User-facing texts of plain-DSD to DST encoding.
#pragma once

#include "i18n/i18n.h"

namespace sacd::audio::encode_msg {

// {i} and {error} are named placeholders, filled by trf as extract.cpp does for its own keys. Both
// language texts carry the same placeholders.
#define VELMORA_ENCODE_MESSAGES(X)                                                                                  \
    X(kEncodeFrame, "encode frame {i}: {error}", "кодирование кадра {i}: {error}")                                  \
    X(kSelfCheckFailed, "lossless self-check failed at frame {i}",                                                  \
      "проверка сжатия без потерь не прошла на кадре {i}")

// Defines the keys in encode_msg, so callers write encode_msg::kEncodeFrame.
VELMORA_MESSAGE_CATALOGUE(VELMORA_ENCODE_MESSAGES)

}  // namespace sacd::audio::encode_msg
