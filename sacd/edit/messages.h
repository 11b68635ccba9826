// User-facing texts of writing an edited image back. Every failure ends with what became of the
// image: not changed, or changed with the backup to restore it from.
#pragma once

#include "i18n/i18n.h"

namespace sacd::edit::msg {

// Each X entry holds a message name, its English text and its Russian text. In every entry both
// texts use the same {placeholders}, so either language can be filled from the same named values.
// kUnchanged, kUnchangedWithBackup, kPartlyWritten and kWrittenUnchecked wrap a {reason} with what
// became of the image; most other entries are reasons or self-check results. A new message needs
// both texts with matching placeholders and a trailing backslash on every line but the list's
// last.
#define VELMORA_EDIT_SAVE_MESSAGES(X)                                                                               \
    X(kNotRecognised, "file not recognised as a SACD image", "файл не распознан как SACD-образ")                    \
    X(kLayoutValidationFailed, "layout validation failed ({count}): {issues}",                                      \
      "проверка разметки не пройдена ({count}): {issues}")                                                          \
    X(kStreamedTailInPlace,                                                                                         \
      "StreamedTail region is unexpected in the in-place sector-diff round-trip (only the grow/relocate assemble "  \
      "path produces it)",                                                                                          \
      "область StreamedTail неожиданна при посекторной записи на месте (её создаёт только сборка увеличенного "     \
      "образа)")                                                                                                    \
    X(kRegionNotSectorMultiple, "region {bytes} bytes - not a multiple of sector {sector}; write cancelled",         \
      "область размером {bytes} байт - не кратна сектору {sector}; запись отменена")                               \
    X(kSectorBeyondBackup, "sector {lsn} lies beyond what a sector backup can address; write cancelled",            \
      "сектор {lsn} лежит за пределами того, что может адресовать посекторная резервная копия; запись отменена")   \
    X(kBackupNotCreated, "backup was not created in {folder}: {error}",                                             \
      "резервная копия не создана в {folder}: {error}")                                                             \
    X(kNotAFolder, "{path} is not a folder", "{path} - не папка")                                                  \
    X(kShorterThanExpected,                                                                                         \
      "ISO is shorter than expected (sector {lsn} past end of file) - write cancelled; backup in {backup}",         \
      "ISO-образ короче ожидаемого (сектор {lsn} за концом файла) - запись отменена; резервная копия в {backup}")   \
    X(kImageReplaced, "the image file was replaced after it was read - write cancelled; backup in {backup}",       \
      "файл образа был заменён после чтения - запись отменена; резервная копия в {backup}")                        \
    X(kImageChangedMeanwhile,                                                                                       \
      "the image changed after it was read (sector {lsn} no longer holds the backed-up bytes) - write cancelled; "  \
      "backup in {backup}",                                                                                         \
      "образ изменился после чтения (сектор {lsn} больше не совпадает с резервной копией) - запись отменена; "     \
      "резервная копия в {backup}")                                                                                 \
    X(kSelfCheckAfterWrite,                                                                                         \
      "self-check after write failed - the image was written but no longer reads as a SACD image: restore it "     \
      "from the backup in {backup}",                                                                                \
      "самопроверка после записи не пройдена - образ записан, но больше не читается как SACD-образ: "              \
      "восстановите его из резервной копии в {backup}")                                                             \
    X(kAssembleFailed, "assembling the image failed: {diagnostic}", "не удалось собрать образ: {diagnostic}")      \
    X(kGrownUnreadable, "self-check: the grown image cannot be read: {error}",                                      \
      "самопроверка: выросший образ не читается: {error}")                                                          \
    X(kGrownNotSacd, "self-check: the grown image is not recognised as a SACD",                                     \
      "самопроверка: выросший образ не распознан как SACD")                                                         \
    X(kGrownWrongSize, "self-check: the grown image has {size} bytes, but its layout needs {expected}",             \
      "самопроверка: в выросшем образе {size} байт, а по разметке нужно {expected}")                                \
    X(kGrownBridge, "self-check: the bridge file system is inconsistent: {error}",                                  \
      "самопроверка: файловая система моста несогласована: {error}")                                                \
    X(kCouldNotReplace, "could not replace the image: {error}", "не удалось заменить образ: {error}")              \
    X(kUnchanged, "{reason} - the image was not changed", "{reason} - образ не изменён")                           \
    X(kUnchangedWithBackup, "{reason} - the image was not changed; backup in {backup}",                            \
      "{reason} - образ не изменён; резервная копия в {backup}")                                                   \
    X(kPartlyWritten, "{reason} - the image may be partly written: restore it from the backup in {backup}",       \
      "{reason} - образ мог быть записан частично: восстановите его из резервной копии в {backup}")                \
    X(kWrittenUnchecked,                                                                                            \
      "{reason} - the image was written but could not be checked: restore it from the backup in {backup} if it "   \
      "does not read",                                                                                              \
      "{reason} - образ записан, но проверить его не удалось: если он не читается, восстановите его из резервной " \
      "копии в {backup}")                                                                                           \
    X(kNewImageLeft, "the new image {path} could not be deleted ({error}) - delete it, do not use it",             \
      "новый образ {path} не удалось удалить ({error}) - удалите его, не используйте")

// The catalogue macro from the i18n header expands the list, supplying X, so an entry added above
// needs no change on this line.
VELMORA_MESSAGE_CATALOGUE(VELMORA_EDIT_SAVE_MESSAGES)

}  // namespace sacd::edit::msg
