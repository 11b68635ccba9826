// User-facing texts of the edit command. The "edit: " prefix is added by the caller and stays
// English in both languages, as do option names at the start of a message. The edit engine's
// own error texts are not here: they are English only.
#pragma once

#include "i18n/i18n.h"

namespace cli::edit_msg {

// Each X entry gives the message name, then the English text, then the Russian text. Words in
// braces are placeholders that i18n::trf fills from the keys its caller passes, so renaming one
// means changing the caller too: kAreaOutOfRange gets n and count from resolve_area, and
// kMoreWarnings gets hidden and shown from unencodable_char_warnings. kUnknownGenre and
// kTooManyGenres name no option because append_family_edits prefixes the option to build_genre4
// errors, while the --set-genre-track path reports kUnknownGenre bare.
#define VELMORA_EDIT_MESSAGES(X)                                                                                    \
    /* The argument pass. */                                                                                        \
    X(kLocaleBadChannel, "--locale: incorrect channel index '{text}'",                                              \
      "--locale: неверный номер канала '{text}'")                                                                   \
    X(kLocaleChannelRange, "--locale: channel index 0..7 (max 8 channels, spec §1.7.2.8.1)",                        \
      "--locale: номер канала 0..7 (не более 8 каналов, spec §1.7.2.8.1)")                                          \
    X(kSetTrackUnknownField,                                                                                        \
      "--set-track: unknown field '{name}' (title|performer|songwriter|composer|arranger|message|extra-message|"    \
      "copyright, and their -phonetic variants)",                                                                   \
      "--set-track: неизвестное поле '{name}' (title|performer|songwriter|composer|arranger|message|"               \
      "extra-message|copyright и их варианты -phonetic)")                                                           \
    X(kSetTrackAllTitle, "--set-track: 'all' cannot set the title (titles are per track); use a track number",      \
      "--set-track: 'all' не может задать название (названия у каждого трека свои); укажите номер трека")           \
    X(kUnknownGenre, "unknown genre '{name}' (see the General Genre Table)",                                        \
      "неизвестный жанр '{name}' (см. General Genre Table)")                                                        \
    X(kIsrcAllNeedsClear,                                                                                           \
      "--set-isrc: 'all' is only valid with '-' (clear); an ISRC is unique per track, set it per track number",     \
      "--set-isrc: 'all' допустим только с '-' (очистить); ISRC у каждого трека свой, задавайте его по номеру "     \
      "трека")                                                                                                      \
    X(kBadDiscNumber, "--disc: incorrect disc number '{text}' (counts from 1)",                                     \
      "--disc: неверный номер диска '{text}' (счёт с 1)")                                                           \
    X(kTwoSources, "--from-discogs and --from-musicbrainz cannot be given together - choose one source",            \
      "--from-discogs и --from-musicbrainz нельзя указывать вместе - выберите один источник")                       \
    X(kBadTrackNumber, "{option}: incorrect track number '{text}' (a number from 1 or 'all')",                      \
      "{option}: неверный номер трека '{text}' (число от 1 или 'all')")                                             \
    /* Areas and genres, resolved against the disc. */                                                              \
    X(kNoSuchArea, "the disc has no area '{text}'", "на диске нет области '{text}'")                                \
    X(kAreaOutOfRange, "--set-track: area {n} is out of range (the disc has {count} area(s))",                      \
      "--set-track: область {n} вне диапазона (областей на диске: {count})")                                        \
    X(kAreaNotANumber, "--set-track: area must be stereo, mch or a number (got '{text}')",                          \
      "--set-track: область должна быть stereo, mch или числом (получено '{text}')")                                \
    X(kTooManyGenres, "{n} genres given, but the set holds at most 4 - remove the extras",                          \
      "указано жанров: {n}, а в наборе помещается не больше 4 - уберите лишние")                                    \
    /* The checks after the argument pass. */                                                                       \
    X(kBackupAndOutput, "--backup and --output cannot be given together - choose one safe mode",                    \
      "--backup и --output нельзя указывать вместе - выберите один безопасный режим")                               \
    X(kBackupNextToImage, "The backup will be saved next to the image: {folder}",                                   \
      "Резервная копия будет сохранена рядом с образом: {folder}")                                                  \
    X(kOutputIsInput,                                                                                               \
      "--output matches the input image - refused (it would destroy the source image); specify a different path",   \
      "--output совпадает с исходным образом - отказ (это уничтожило бы исходный образ); укажите другой путь")      \
    X(kOutputNotAFile, "--output: {path} is {kind}, not a file - specify the path of a new image file",             \
      "--output: {path} - это {kind}, а не файл - укажите путь к новому файлу образа")                              \
    /* Replaying the options into edits. */                                                                         \
    X(kSetUnknownField,                                                                                             \
      "--set: unknown field '{name}' (allowed: album-title, album-artist, album-publisher, album-copyright, "       \
      "disc-title, disc-artist, disc-publisher, disc-copyright, and their -phonetic variants)",                     \
      "--set: неизвестное поле '{name}' (допустимы: album-title, album-artist, album-publisher, album-copyright, "  \
      "disc-title, disc-artist, disc-publisher, disc-copyright и их варианты -phonetic)")                           \
    X(kDateFormat, "incorrect date format '{text}' - expected YYYY-MM-DD",                                          \
      "неверный формат даты '{text}' - ожидается YYYY-MM-DD")                                                       \
    X(kDateYear, "incorrect year in date '{text}'", "неверный год в дате '{text}'")                                 \
    X(kDateMonth, "incorrect month in date '{text}'", "неверный месяц в дате '{text}'")                             \
    X(kDateDay, "incorrect day in date '{text}'", "неверный день в дате '{text}'")                                  \
    X(kDateMonthRange, "month out of range 0-12 in date '{text}'", "месяц вне диапазона 0-12 в дате '{text}'")      \
    X(kDateDayRange, "day out of range 0-31 in date '{text}'", "день вне диапазона 0-31 в дате '{text}'")           \
    X(kAlbumSetSequence, "--set-album-set: incorrect sequence number '{text}'",                                     \
      "--set-album-set: неверный номер в наборе '{text}'")                                                          \
    X(kAlbumSetSize, "--set-album-set: incorrect set size '{text}'",                                                \
      "--set-album-set: неверный размер набора '{text}'")                                                           \
    X(kLanguageLength, "--add-locale: the language code is exactly 2 ISO 639 letters, got '{text}'",                \
      "--add-locale: код языка - ровно 2 буквы ISO 639, получено '{text}'")                                         \
    X(kLanguageZero, "--add-locale: the language code $0000 is forbidden (spec §1.7.2.8.2)",                        \
      "--add-locale: код языка $0000 запрещён (spec §1.7.2.8.2)")                                                   \
    X(kUnknownCharset,                                                                                              \
      "--add-locale: unknown charset '{name}' (Iso646|Iso8859_1|RisShiftJis|KscKorean|GbChinese|Big5|"              \
      "Iso8859_1Esc)",                                                                                              \
      "--add-locale: неизвестная кодировка '{name}' (Iso646|Iso8859_1|RisShiftJis|KscKorean|GbChinese|Big5|"        \
      "Iso8859_1Esc)")                                                                                              \
    X(kRemoveLocaleIndex, "--remove-locale: incorrect index '{text}'", "--remove-locale: неверный номер '{text}'")  \
    X(kLocaleIndex, "--locale: incorrect index '{text}'", "--locale: неверный номер '{text}'")                      \
    /* The online release. */                                                                                       \
    X(kNoMbid, "no MusicBrainz release MBID given", "не указан MBID релиза MusicBrainz")                            \
    X(kDiscogsMasterLink,                                                                                           \
      "this is a Discogs *master* link - open the specific release (a link like \"/release/...\") and use that",    \
      "это ссылка на *master* в Discogs - откройте конкретный релиз (ссылка вида \"/release/...\") и укажите её")   \
    X(kDiscogsBadId, "could not parse a Discogs release id in '{value}'",                                           \
      "не удалось разобрать номер релиза Discogs в '{value}'")                                                      \
    X(kDiscogsNeedsToken,                                                                                           \
      "loading from Discogs needs a token - set it in the application settings (MusicBrainz needs no token)",       \
      "для загрузки из Discogs нужен токен - задайте его в настройках приложения (MusicBrainz токен не нужен)")     \
    X(kReleaseSource, "Release source: {reference}", "Источник релиза: {reference}")                                \
    /* The plan. */                                                                                                 \
    X(kNormalizingFirst,                                                                                            \
      "Normalizing first: this disc declares text channels but stores no text - it will be reset to the honest "    \
      "no-text state before the other edits (nothing is lost, it was empty). A full backup is made first.",         \
      "Сначала нормализация: диск заявляет текстовые каналы, но не хранит текста - перед остальными правками он "   \
      "будет приведён к честному состоянию без текста (ничего не теряется, текста не было). Сначала делается "      \
      "полная резервная копия.")                                                                                    \
    X(kNoField, "no field given to change", "не указано ни одного поля для изменения")                              \
    X(kCharNotInCharset,                                                                                            \
      "warning: character '{c}' is not in the disc charset ({charset}) - field \"{field}\"",                        \
      "предупреждение: символа '{c}' нет в кодировке диска ({charset}) - поле \"{field}\"")                         \
    X(kMoreWarnings, "warning: ... and {hidden} more such warnings (the first {shown} are shown)",                  \
      "предупреждение: ... и ещё {hidden} таких предупреждений (показаны первые {shown})")                          \
    X(kPerformerTrimmed, "track {track} (area {area}): performer instruments trimmed to fit the disc text budget",  \
      "трек {track} (область {area}): инструменты исполнителей убраны, чтобы уложиться в объём текста диска")       \
    X(kNormalizeTip, "  Tip: re-run with --normalize to bring the disc to standard first.",                         \
      "  Совет: запустите снова с --normalize, чтобы сначала привести диск к стандарту.")                           \
    /* The checks of the result and the writing. */                                                                 \
    X(kLayoutCheckFailedCount, "layout check failed ({count}): {issues}",                                           \
      "проверка раскладки не пройдена ({count}): {issues}")                                                         \
    X(kCouldNotApply, "could not apply the edits: {error}", "не удалось применить правки: {error}")                 \
    X(kLayoutCheckFailed, "layout check failed: {issue}", "проверка раскладки не пройдена: {issue}")                \
    X(kCouldNotWriteNewImage, "could not write the new image: {diagnostic}",                                        \
      "не удалось записать новый образ: {diagnostic}")                                                              \
    X(kCheckReopenFailed, "could not re-read {path} for the check: {error}",                                        \
      "не удалось заново прочитать {path} для проверки: {error}")                                                   \
    X(kCheckUnreadable, "self-check FAILED - the new image cannot be read back: {diagnostic}",                      \
      "самопроверка НЕ ПРОЙДЕНА - новый образ не читается: {diagnostic}")                                           \
    X(kCheckNotRecognised, "self-check FAILED - the new image is not recognised as a SACD image",                   \
      "самопроверка НЕ ПРОЙДЕНА - новый образ не распознаётся как SACD-образ")                                      \
    X(kCheckBridgeFailed,                                                                                           \
      "self-check FAILED - the image's transferred file system is inconsistent: {error}",                           \
      "самопроверка НЕ ПРОЙДЕНА - перенесённая файловая система образа несогласована: {error}")                     \
    X(kCorruptDeleted, "the corrupt image was deleted: {path}", "повреждённый образ удалён: {path}")                \
    X(kCorruptNotDeleted,                                                                                           \
      "WARNING - could not delete the corrupt image {path} ({error}) - delete it manually, do NOT use it",          \
      "ВНИМАНИЕ - не удалось удалить повреждённый образ {path} ({error}) - удалите его вручную и НЕ используйте")   \
    X(kNewImageWritten, "Done: a new image was written {path} ({bytes} bytes).",                                    \
      "Готово: записан новый образ {path} ({bytes} байт).")                                                         \
    X(kOriginalUnchanged, "  The original image is unchanged: {input}", "  Исходный образ не изменён: {input}")     \
    X(kEditedInPlace, "Done: the image was edited in place.", "Готово: образ изменён на месте.")                    \
    X(kReportBackup, "  Backup: {folder}", "  Резервная копия: {folder}")                                           \
    X(kReportSectors, "  Sectors written: {count}", "  Записано секторов: {count}")                                 \
    X(kReportFinalSize, "  Final image size: {bytes} bytes", "  Итоговый размер образа: {bytes} байт")

// Expands the list into the cli::edit_msg names that edit_plan.cpp passes as i18n::Message to
// i18n::tr and i18n::trf; a new message is added as an entry in the list above.
VELMORA_MESSAGE_CATALOGUE(VELMORA_EDIT_MESSAGES)

}  // namespace cli::edit_msg
