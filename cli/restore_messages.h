// User-facing texts of the restore command. The refusals and failures of restoring itself come
// from the backup library (sacd/backup/restore_messages.h).
#pragma once

#include "i18n/i18n.h"

namespace cli::restore_msg {

// Each entry is an identifier, its English text and its Russian text. kDone heads the report and
// the indented lines follow in the order restore_cmd builds it; only one of kBackupOfSectors and
// kBackupOfImage is shown, chosen by whether the backup was a full file. Slot names must match the
// keys restore_cmd passes, such as {folder}, {path}, {n} and {bytes}.
#define VELMORA_CLI_RESTORE_MESSAGES(X)                                                                             \
    X(kNoFolder, "no backup folder given", "не указана папка резервной копии")                                      \
    X(kDone, "Done: the image was restored from {folder}.", "Готово: образ восстановлен из {folder}.")             \
    X(kImage, "  Image: {path}", "  Образ: {path}")                                                                 \
    X(kSectorsWritten, "  Sectors written: {n}", "  Записано секторов: {n}")                                        \
    X(kBackupOfSectors, "  Backup of the replaced sectors: {folder}", "  Резервная копия заменённых секторов: {folder}") \
    X(kBackupOfImage, "  Backup of the replaced image: {folder}", "  Резервная копия заменённого образа: {folder}")  \
    X(kImageCopied, "  (copied: the file system could not keep it under a second name - {error})",                  \
      "  (скопирован: файловая система не смогла сохранить его под вторым именем - {error})")                       \
    X(kFinalSize, "  Final image size: {bytes} bytes", "  Итоговый размер образа: {bytes} байт")

// Makes the identifiers that restore_cmd reaches as restore_msg::kDone and the like.
VELMORA_MESSAGE_CATALOGUE(VELMORA_CLI_RESTORE_MESSAGES)

}  // namespace cli::restore_msg
