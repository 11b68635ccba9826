// User-facing texts of importing a release into a disc: the catalog-number notice and the text
// channel the release's text needs. The edit command prints them, refusals after "edit: ".
#pragma once

#include "i18n/i18n.h"

namespace online::release_msg {

// Each entry is X(identifier, English text, Russian text). The words in braces are placeholders
// that i18n::trf fills by name, so a renamed placeholder must be renamed with it in the trf calls
// of Refusal::text and announcement. The four kScript entries fill {script} in kAddingChannel and
// kExistingChannel, so each phrase must read on after "Imported text is" in English and after
// "Импортируемый текст" in Russian. The entries whose text starts in lower case are refusals, read
// after the "edit: " prefix.
#define VELMORA_RELEASE_MESSAGES(X)                                                                                 \
    X(kKeptCatalog,                                                                                                 \
      "Kept the disc's catalog number. The release value {value} contains characters not allowed in a SACD "        \
      "catalog number (ASCII only).",                                                                               \
      "Номер по каталогу на диске оставлен прежним. Значение релиза {value} содержит символы, недопустимые в "      \
      "номере по каталогу SACD (только ASCII).")                                                                    \
    /* The script of the imported text, as it reads after "Imported text is". */                                    \
    X(kScriptJapanese, "Japanese", "на японском")                                                                   \
    X(kScriptKorean, "Korean", "на корейском")                                                                      \
    X(kScriptChinese, "Chinese", "на китайском")                                                                    \
    X(kScriptOther, "non-Western", "в незападной письменности")                                                     \
    X(kAddingChannel, "Imported text is {script} - adding a '{language}' text channel in {charset} for it.",        \
      "Импортируемый текст {script} - для него добавляется текстовый канал '{language}' в кодировке {charset}.")    \
    X(kExistingChannel,                                                                                             \
      "Imported text is {script} - it goes to the disc's existing '{language}' text channel in {charset}.",         \
      "Импортируемый текст {script} - он записывается в уже имеющийся на диске текстовый канал '{language}' в "     \
      "кодировке {charset}.")                                                                                       \
    X(kSeveralNoRegion,                                                                                             \
      "the imported Chinese text could be stored in several charsets ({list}) and the disc carries no region "      \
      "hint (ISRC / release country) to choose - re-run with --add-locale {language} {charset} (or another from "   \
      "the list) to pick one.",                                                                                     \
      "импортируемый китайский текст можно сохранить в нескольких кодировках ({list}), а на диске нет подсказки "   \
      "о регионе (ISRC / страна релиза) для выбора - запустите снова с --add-locale {language} {charset} (или с "   \
      "другой кодировкой из списка), чтобы выбрать одну.")                                                          \
    X(kSeveralWrongRegion,                                                                                          \
      "the imported Chinese text could be stored in several charsets ({list}); the disc's region ({region}) "       \
      "points at a charset that cannot hold this text, so it cannot be chosen automatically - re-run with "         \
      "--add-locale {language} {charset} (or another from the list) to pick one.",                                  \
      "импортируемый китайский текст можно сохранить в нескольких кодировках ({list}); регион диска ({region}) "    \
      "указывает на кодировку, в которой этот текст не помещается, поэтому выбрать автоматически нельзя - "         \
      "запустите снова с --add-locale {language} {charset} (или с другой кодировкой из списка), чтобы выбрать "     \
      "одну.")                                                                                                      \
    X(kMixedScripts,                                                                                                \
      "the imported text mixes scripts that no single SACD text charset can hold together - it cannot be stored "   \
      "in one channel. Split it into per-language text, or import a single-script release.",                        \
      "импортируемый текст смешивает письменности, которые вместе не вмещает ни одна кодировка текста SACD - его "  \
      "нельзя сохранить в одном канале. Разделите его на тексты по языкам или импортируйте релиз с одной "          \
      "письменностью.")                                                                                             \
    X(kNoCharsetFits,                                                                                               \
      "the imported text cannot be stored in any single SACD text charset - these characters fit no SACD "          \
      "charset: {characters}",                                                                                      \
      "импортируемый текст нельзя сохранить ни в одной кодировке текста SACD - эти символы не входят ни в одну "    \
      "кодировку SACD: {characters}")

// Expands the list into the identifiers in online::release_msg, such as kScriptJapanese, that
// i18n::tr and i18n::trf take. An entry added to the list becomes usable under its own name.
VELMORA_MESSAGE_CATALOGUE(VELMORA_RELEASE_MESSAGES)

}  // namespace online::release_msg
