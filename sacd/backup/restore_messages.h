// User-facing texts of restoring a backup. Every refusal before the first write ends with the
// words that nothing was written; every failure after it names the restore's own backup.
#pragma once

#include "i18n/i18n.h"

namespace sacd::backup::restore_msg {

// Each entry is X(key, English text, Russian text); the list macro hands every entry to the X it
// is given, so an entry added here must keep that three-argument shape. Words in braces are
// placeholders filled by name at use, so both languages must name the same placeholders. Most
// reasons are lower-case with no closing period because they read as the {reason} inside
// kNothingWritten. The entries from kPayloadNoCount to kPayloadTrailing name no path and read as
// the {detail} of kPayloadDamaged. The limit of 128 in kPayloadRangeTooLong is written into both
// texts, so changing it means editing both.
#define VELMORA_RESTORE_MESSAGES(X)                                                                                 \
    X(kNothingWritten, "{reason} - nothing was written to the image.",                                              \
      "{reason} - в образ ничего не записано.")                                                                     \
    X(kNoSuchFolder, "the backup folder {path} cannot be found", "папка резервной копии {path} не найдена")         \
    X(kNotAFolder, "{path} is not a backup folder", "{path} - не папка резервной копии")                            \
    X(kNoManifest, "{path} holds no manifest.json: it is not a backup folder, or its backup was interrupted",       \
      "в {path} нет manifest.json: это не папка резервной копии, или её создание было прервано")                    \
    X(kUnreadable, "could not read {path}: {error}", "не удалось прочитать {path}: {error}")                        \
    X(kManifestNotJson, "{path} is damaged (it is not valid JSON: {detail})",                                       \
      "{path} повреждён (это не корректный JSON: {detail})")                                                        \
    X(kManifestBadField, "{path} is damaged: the value of \"{key}\" is missing or malformed",                       \
      "{path} повреждён: значение \"{key}\" отсутствует или испорчено")                                             \
    X(kUnknownKind, "{path} names a kind of backup this program does not know: \"{kind}\"",                         \
      "{path} указывает неизвестный этой программе вид резервной копии: \"{kind}\"")                                \
    X(kPayloadDamaged, "{path} is damaged: {detail}", "{path} повреждён: {detail}")                                 \
    X(kPayloadNoCount, "it is shorter than its range count", "он короче счётчика диапазонов")                       \
    X(kPayloadRangeCount, "it holds {found} ranges, the manifest lists {listed}",                                   \
      "в нём диапазонов: {found}, а в манифесте: {listed}")                                                         \
    X(kPayloadEndsInRange, "it ends inside range {n}", "он обрывается внутри диапазона {n}")                        \
    X(kPayloadRangeDiffers, "its range {n} is LSN {start} + {count}, the manifest lists LSN {listed_start} + "      \
      "{listed_count}",                                                                                             \
      "его диапазон {n} - LSN {start} + {count}, а в манифесте - LSN {listed_start} + {listed_count}")              \
    X(kPayloadRangeTooLong, "its range {n} has {count} sectors, more than a backup ever holds (128)",               \
      "в его диапазоне {n} секторов: {count} - больше, чем бывает в резервной копии (128)")                         \
    X(kPayloadTrailing, "it has {bytes} bytes after its last range", "после его последнего диапазона ещё {bytes} байт") \
    X(kPayloadHash, "{path} does not match its manifest: its FNV-1a 64 is {found}, payload_hash says {expected}",   \
      "{path} не соответствует манифесту: его FNV-1a 64 равен {found}, а payload_hash - {expected}")                \
    X(kIntegrity, "the backup fails its integrity check: manifest.json or sectors.bin was changed after the "       \
      "backup was made",                                                                                            \
      "резервная копия не прошла проверку целостности: manifest.json или sectors.bin изменены после её создания")   \
    X(kRangesOverlap, "the backup's ranges overlap at LSN {lsn}", "диапазоны резервной копии перекрываются на LSN {lsn}") \
    X(kImageUnreadable, "could not read the image {path}: {error}", "не удалось прочитать образ {path}: {error}")    \
    X(kNotRegular, "{path} is not a regular file", "{path} - не обычный файл")                                      \
    X(kImageWrongSize, "the image {path} has {size} bytes, but the backup was made of an image of {expected} bytes", \
      "в образе {path} {size} байт, а резервная копия сделана с образа в {expected} байт")                          \
    X(kFingerprintMismatch, "the backup was made of another disc: the image's {len} bytes at offset {offset} do "   \
      "not match the backup's fingerprint",                                                                         \
      "резервная копия сделана с другого диска: {len} байт образа по смещению {offset} не совпадают с отпечатком "  \
      "резервной копии")                                                                                            \
    X(kCopyWrongSize, "the backup's copy {path} has {size} bytes, the manifest says {expected}",                    \
      "в копии {path} из резервной копии {size} байт, а в манифесте - {expected}")                                  \
    X(kCopyNotSacd, "the backup's copy {path} is not recognised as a SACD image",                                   \
      "копия {path} из резервной копии не распознана как SACD-образ")                                               \
    X(kImageIsCopy, "the image {path} is the backup's own copy", "образ {path} - это сама копия из резервной копии") \
    X(kOwnBackupFailed, "could not back up the sectors the restore would replace: {error}",                         \
      "не удалось сохранить секторы, которые восстановление заменило бы: {error}")                                  \
    X(kOpenForWriting, "could not open the image for writing: {error}", "не удалось открыть образ для записи: {error}") \
    X(kSideCopyFailed, "could not copy the backup next to the image as {path}: {error}",                            \
      "не удалось скопировать резервную копию рядом с образом как {path}: {error}")                                 \
    X(kSideCopyWrong, "the copy {path} made next to the image is not the backup's image",                           \
      "копия {path} рядом с образом не совпадает с образом из резервной копии")                                     \
    X(kKeepFailed, "could not keep the image the restore would replace: {error}",                                   \
      "не удалось сохранить образ, который восстановление заменило бы: {error}")                                    \
    X(kWriteFailed, "writing the image failed: {error}. The image may be partly restored; the sectors it held "     \
      "before are saved in {backup} (restore that backup to put them back, or run this restore again)",            \
      "запись образа не удалась: {error}. Образ мог быть восстановлен частично; секторы, которые в нём были, "       \
      "сохранены в {backup} (восстановите эту копию, чтобы вернуть их, или повторите это восстановление)")          \
    X(kReadBackFailed, "reading the restored sectors back failed: {error}. The sectors the image held before are "  \
      "saved in {backup}",                                                                                          \
      "не удалось прочитать восстановленные секторы обратно: {error}. Секторы, которые были в образе, сохранены в " \
      "{backup}")                                                                                                   \
    X(kReadBackDiffers, "the image does not read back what was restored (LSN {lsn}). The sectors it held before "   \
      "are saved in {backup}",                                                                                      \
      "образ не возвращает при чтении то, что было восстановлено (LSN {lsn}). Секторы, которые в нём были, "         \
      "сохранены в {backup}")                                                                                       \
    X(kSelfCheckFailed, "self-check after the restore failed: {error}. What the image held before the restore is "  \
      "saved in {backup}",                                                                                          \
      "самопроверка после восстановления не прошла: {error}. То, что было в образе до восстановления, сохранено в " \
      "{backup}")                                                                                                   \
    X(kNotSacd, "the image is not recognised as a SACD image", "образ не распознан как SACD-образ")                 \
    X(kReplaceFailed, "could not put the restored image in place: {error}. The image is unchanged (a backup of it " \
      "was made in {backup})",                                                                                      \
      "не удалось поставить восстановленный образ на место: {error}. Образ не изменён (его резервная копия "         \
      "сделана в {backup})")

// Expands the restore message list inside restore_msg, so the keys are used from this namespace
// together with the i18n calls.
VELMORA_MESSAGE_CATALOGUE(VELMORA_RESTORE_MESSAGES)

}  // namespace sacd::backup::restore_msg
