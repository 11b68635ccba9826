// User-facing texts of the command-line front end. Command prefixes ("describe: " and the
// like) are added by the caller and stay English in both languages.
#pragma once

#include "i18n/i18n.h"

namespace cli::msg {

// Each X entry is an identifier, its English text and its Russian text. Words in braces are named
// slots that i18n::trf fills from its list of pairs, as lookup_cmd passes {"value", ...} for
// kBadSource and {"n", count} for kReleasesFound, so a slot keeps its name and appears in both
// languages. Texts split over two literals, such as the Russian kTextChannelWarning, are joined by
// the compiler. Every line of the list except the last ends with a backslash, so a new final entry
// needs one added to the line before it.
#define VELMORA_CLI_MESSAGES(X)                                                                                     \
    X(kUnknownCommand, "Unknown command", "Неизвестная команда")                                                    \
    X(kUnknownFlag, "unknown flag: {arg}", "неизвестный ключ: {arg}")                                               \
    X(kExtraArgument, "extra argument: {arg}", "лишний аргумент: {arg}")                                            \
    X(kNoPath, "no path to the .iso image given", "не указан путь к образу .iso")                                   \
    X(kCouldNotReadImage, "could not read the image", "не удалось прочитать образ")                                 \
    X(kNotRecognised, "file not recognised as a SACD image", "файл не распознан как SACD-образ")                    \
    X(kNoMasterToc, "the image has no master TOC - nothing to describe",                                            \
      "в образе нет Master TOC - описывать нечего")                                                                 \
    X(kJsonFailed, "error building JSON: {error}", "ошибка построения JSON: {error}")                               \
    X(kTextChannelWarning,                                                                                          \
      "Warning: the disc declares {n} text channels, the format allows at most 8 - the extras are not shown.",        \
      "Предупреждение: на диске заявлено {n} текстовых каналов, формат допускает максимум 8 - лишние не "    \
      "показаны.")                                                                                                  \
    X(kKeyRequiresValue, "key {flag} requires a value", "ключу {flag} требуется значение")                          \
    X(kBadSource, "--source must be discogs or musicbrainz (got '{value}')",                                        \
      "--source должен быть discogs или musicbrainz (получено '{value}')")                                          \
    X(kCouldNotReadMetadata, "could not read the disc metadata", "не удалось прочитать метаданные диска")           \
    X(kDiscogsNeedsToken,                                                                                           \
      "a Discogs search needs a token - pass --discogs-token <t> or set it in the application settings "           \
      "(MusicBrainz needs no token)",                                                                               \
      "для поиска в Discogs нужен токен - передайте --discogs-token <t> или задайте его в настройках "             \
      "приложения (MusicBrainz токен не нужен)")                                                                    \
    X(kNothingFound, "Nothing found.", "Ничего не найдено.")                                                        \
    X(kReleasesFound, "Releases found: {n} (a star marks a catalog match)",                                         \
      "Найдено релизов: {n} (звёздочкой отмечены совпадения каталога)")                                             \
    X(kSpecify, "specify {flag}", "укажите {flag}")                                                                 \
    X(kPromptImagePath, "the path to the .iso image", "путь к образу .iso")                                           \
    X(kUnknownFormat, "unknown format: {value}", "неизвестный формат: {value}")                                     \
    X(kBadGaps, "--gaps must be append or drop (got: {value})", "--gaps должен быть append или drop (получено: {value})") \
    X(kBadCompression, "--compression must be max, high, fast or turbo (got: {value})",                             \
      "--compression должен быть max, high, fast или turbo (получено: {value})")                                    \
    X(kBadArea, "--area must be stereo, mch or all (got: {value})",                                                 \
      "--area должен быть stereo, mch или all (получено: {value})")                                                 \
    X(kTrackWithEditMaster, "--track is not valid for the edit-master / edit-master-dst format (it is one file per area)", \
      "--track не подходит для форматов edit-master / edit-master-dst (это один файл на область)")                 \
    X(kExtractChannelWarning, "Warning: the disc declares {n} text channels, the format allows at most 8.",           \
      "Предупреждение: на диске заявлено {n} текстовых каналов, формат допускает максимум 8.")                \
    X(kNoRequestedArea, "the disc has no requested area ({value})", "на диске нет запрошенной области ({value})")   \
    X(kRefuseLine1, "this disc cannot be safely edited yet.", "этот диск пока нельзя безопасно редактировать.")     \
    X(kRefuseLine2, "  We refuse so as not to damage an irreplaceable disc image.",                                 \
      "  Мы отказываемся, чтобы не повредить незаменимый образ диска.")                                             \
    X(kRefuseLine3, "  Help us add support - send this output to: ",                                                \
      "  Помогите нам добавить поддержку - отправьте этот вывод на адрес: ")                                        \
    X(kRefuseLine4, "  Technical detail:", "  Технические подробности:")

// Hands the list to the i18n catalogue macro, which applies it with its own X; the identifiers it
// yields are what the commands name as msg::kUnknownFlag and the like. Plain texts go to i18n::tr
// and texts with slots to i18n::trf, and restore_cmd uses kUnknownFlag and kExtraArgument from
// here alongside its own restore_msg texts.
VELMORA_MESSAGE_CATALOGUE(VELMORA_CLI_MESSAGES)

}  // namespace cli::msg
