// User-facing texts of the front end's guards: image paths that are not files, standard output
// that cannot be written, and an extraction stopped by a signal.
#pragma once

#include "i18n/i18n.h"

namespace cli::safety_msg {

// Each entry is an identifier, its English text and its Russian text. The kKind texts are noun
// phrases that fit the {kind} slot of kNotRegularImage, so a new kind needs both languages in the
// same form. kImageCutShort carries its own program-name prefix, and kCancelled takes {total},
// {mm} and {ss} as separate slots, so minutes and seconds are formatted by whoever fills them.
#define VELMORA_CLI_SAFETY_MESSAGES(X)                                                                              \
    X(kNotRegularImage, "could not read the image: {path} is {kind}, not a regular file",                           \
      "не удалось прочитать образ: {path} - это {kind}, а не обычный файл")                                         \
    X(kKindFolder, "a folder", "папка")                                                                             \
    X(kKindPipe, "a named pipe", "именованный канал")                                                               \
    X(kKindDevice, "a device", "устройство")                                                                        \
    X(kKindSocket, "a socket", "сокет")                                                                             \
    X(kKindSpecial, "a special file", "специальный файл")                                                           \
    X(kStdoutFailed, "could not write to standard output: {error}",                                                 \
      "не удалось записать в стандартный вывод: {error}")                                                           \
    X(kImageCutShort,                                                                                               \
      "velmora-cli: the image file became shorter while it was being read (another program changed it); "          \
      "velmora-cli did not change it",                                                                              \
      "velmora-cli: файл образа стал короче во время чтения (его изменила другая программа); "                      \
      "velmora-cli его не менял")                                                                                   \
    X(kCancelled, "Cancelled: {total} file(s) complete in {mm}:{ss}; no unfinished file was kept.",                 \
      "Отменено: готовых файлов: {total} за {mm}:{ss}; незаконченные файлы не сохранены.")

// Turns the list into identifiers reachable as safety_msg::kNotRegularImage and the like, for
// i18n::tr and i18n::trf.
VELMORA_MESSAGE_CATALOGUE(VELMORA_CLI_SAFETY_MESSAGES)

}  // namespace cli::safety_msg
