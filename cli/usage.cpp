/*
 * Builds the help text in English or Russian from constant parts, picking the language from
 * i18n::LANG at each call. usage joins the head, the six command parts and the examples with blank
 * lines, and usage_command turns a command word into a UsageCommand by its position in
 * kCommandWords. usage_of assembles one command's help from the head's usage heading, that
 * command's synopsis line, its part, and the example lines that start with its invocation. The
 * text tables, kCommandWords and UsageCommand share one command order, and usage_of relies on the
 * layout of the head and examples rather than on their words, so both languages must keep that
 * layout.
 */
#include "cli/usage.h"

#include <array>

#include "i18n/i18n.h"

namespace cli {

namespace {

// The usage text in parts: the head (synopsis and global options), one part per command in the
// order of UsageCommand, and the examples. The whole text is the parts joined by empty lines;
// a command's help is its synopsis line, its part and its examples.
struct UsageParts {
    // The title line, one blank line, the usage heading, then one synopsis line per command of the
    // form "  velmora-cli <word> ", then the global options; it ends without a line break.
    std::string_view head;
    // Indexed by UsageCommand converted to a number, so entry i must describe kCommandWords[i];
    // each part ends without a line break, which usage and usage_of supply.
    std::array<std::string_view, 6> commands;
    // Starts with its heading line and ends with a line break after the last example; every
    // example line starts with "  velmora-cli " and a command word, so usage_of can pick it out.
    std::string_view examples;
};

// Raw strings keep backslashes such as those in D:\music literal. Synopsis lines may pad the
// command word with extra blanks, as in "extract  <image.iso>", because matching stops at the
// first blank after the word. The --version and --help synopsis lines match no command and appear
// only in the full text.
constexpr UsageParts kEnglish{
    R"(velmora-cli - read and extract data from a SACD image

Usage:
  velmora-cli describe <image.iso> [sections] [--ms] [--json]
  velmora-cli extract  <image.iso> --format <f> --area <a> -o <dir> [options]
  velmora-cli edit     <image.iso> [--backup <dir> | --output <new.iso>] [fields...]
  velmora-cli lookup   <image.iso> [--source <discogs|musicbrainz>] [--discogs-token <t>] [--json]
  velmora-cli restore  <backup folder> [<image.iso>]
  velmora-cli verify   <image.iso> [--json]
  velmora-cli --version
  velmora-cli --help

Global options:
  --lang ru   show messages in Russian)",
    {R"(The describe command - shows the disc data (album, artist, areas, tracks).
By default a short summary. Sections add detail:
  --tracks   per-track detail (ISRC, Genre, flags, addresses)
  --text     all text fields (Master_Text, Area_Text)
  --flags    decoded bit fields
  --links    web links and playlists
  --full     all sections at once
  --ms       time in milliseconds (MM:SS.mmm) instead of frames (MM:SS:FF)
  --json     JSON output (for scripts))",
     R"(The extract command - pulls the audio out into files. Three keys are required:
  --format <dsf|dsdiff|dsdiff-dst|edit-master|edit-master-dst>
              dsf             - Sony .dsf (unpacked DSD), read by most players
              dsdiff          - Philips .dff, unpacked DSD
              dsdiff-dst      - Philips .dff, DST (exact copy from the disc; plain-DSD stereo is compressed)
              edit-master     - one .dff per area, as is (DST disc -> DST; plain-DSD -> DSD)
              edit-master-dst - one .dff per area, forced DST (plain-DSD stereo is compressed)
  --area <stereo|mch|all>  which area to extract (mch - multichannel)
  -o <dir>                 where to write
Optional extract keys:
  --track <selection>      only these tracks, e.g. 3 or 2-5,7 (not valid for edit-master)
  --album-name <name>      set the album folder name manually
  --with-artist            accepted, but not needed: the artist is always added to the folder name
  --overwrite              overwrite existing files
  --gaps <drop|append>     the pauses between tracks: drop (default) leaves them
                           out of every file; append adds each pause to the end of
                           the track before it, so the files played in order give
                           the whole programme from track 1 on without a cut
  --compression <mode>     compression when encoding to DST (the dsdiff-dst
                           format on a stereo area without DST): max (default,
                           maximum compression) | high | fast | turbo
                           (faster - slightly larger files); always lossless)",
     R"(The edit command - changes metadata directly inside the image. A BACKUP IS
MANDATORY and is always created: with no keys, the pre-edit copy is saved in the
folder next to the image being edited. Optional modes:
  --backup <dir>        save the pre-edit copy into <dir> (instead of the image folder)
  --output <new.iso>    write the edited image to a new file, leave the original untouched
--backup and --output cannot be given together.
You can fill the fields from an online database (Discogs or MusicBrainz) - give
a release and its artist/album/year/catalog + per track the title and credits
(performer/songwriter/composer/arranger, by the role table) go into the plan
BEFORE the manual edits, so a manual --set of the same field overrides the
online value:
  --from-discogs <id|url>          take data from a Discogs release (token needed)
  --from-musicbrainz <mbid|url>    take data from a MusicBrainz release (no token)
  --disc N                         which release disc to take tracks from (default 1)
--from-discogs and --from-musicbrainz cannot be given together.
Fields (several allowed, each with its own key):
  --set <field> <value>       fields: album-title album-artist album-publisher
                              album-copyright disc-title disc-artist
                              disc-publisher disc-copyright
                              (and their -phonetic variants, e.g.
                              album-title-phonetic - for the phonetic spelling)
  --set-catalog-album <v>     album catalog number
  --set-catalog-disc <v>      disc catalog number
  --set-date YYYY-MM-DD       disc date (year required, month and day - 0 if absent)
  --set-album-set <n> <m>     disc number in the set: n - sequence, m - size
  --set-track <stereo|mch|N> <track|all> <field> <v>
                              track text (track counts from 1; all - all
                              tracks in the area; stereo / mch - area by type,
                              N - area number)
                              fields: title performer songwriter composer
                              arranger message extra-message copyright
                              (and their -phonetic variants, e.g.
                              title-phonetic - for the phonetic spelling)
  --set-genre-album <genre>   album genre (several keys allowed, up to 4 genres)
  --set-genre-disc <genre>    disc genre (several keys allowed, up to 4 genres)
  --set-genre-track <stereo|mch|N> <track|all> <genre>
                              track genre (area and track - as for --set-track;
                              all - one genre for every track in the area)
  --set-isrc <stereo|mch|N> <track|all> <code|->
                              track ISRC code; - clears the code
                              (area and track - as for --set-track)
  --locale N                  language channel for the following --set/--set-track (default 0)
  --add-locale <ja> [charset] add a language (charset defaults from the language)
  --remove-locale N           remove a language (channel N); the last one cannot be removed
  --normalize                 bring a non-standard disc (declares text but stores
                              none) to standard first, then apply the other edits
Genre names are the English names from the General Genre Table, e.g. Jazz,
Classical, Pop Music, Rhythm & Blues (see the list in the documentation).)",
     R"(The lookup command - searches an online database for releases matching the open
image's data (artist, album, catalog) and prints a numbered list. The id number
from the list can be passed to edit via --from-discogs / --from-musicbrainz.
  --source <discogs|musicbrainz>  where to search (default discogs)
  --discogs-token <t>             Discogs token (otherwise taken from settings)
  --json                          the list as JSON (for scripts)
MusicBrainz needs no token; Discogs - requires one.)",
     R"(The restore command - undoes an edit: puts back what the edit changed, from the
backup folder it made (a sector or a full-file backup). Without <image.iso> it
restores onto the image path stored in the backup. It first checks the backup
(its hashes) and the image (its size and the disc's fingerprint) and writes
nothing when a check fails. Before writing it backs up what it replaces, in the
image's folder, so a restore can itself be undone.)",
     R"(The verify command - checks that an image is whole, without writing anything:
the disc structures and their mirror copies, every audio sector and frame (DST
frames are decoded), each track's length, the bridge file system; and prints a
SHA-256 per track of its DSD audio (the data extract --format dsdiff writes).
  --json     the result as JSON (for scripts)
Exit status: 0 - the image is whole, 1 - problems found, 2 - command line error.)"},
    R"(Examples:
  velmora-cli describe disc.iso --full
  velmora-cli describe disc.iso --json
  velmora-cli extract disc.iso --format dsf --area stereo -o D:\music
  velmora-cli extract disc.iso --format dsdiff-dst --area all -o D:\music
  velmora-cli extract disc.iso --format dsf --area mch --track 2-5,7 -o D:\out
  velmora-cli edit disc.iso --backup D:\backups --set album-artist "Marbleweir" --set-date 2011-09-26
  velmora-cli edit disc.iso --output disc-edited.iso --set-catalog-album "EMI 5099"
  velmora-cli edit disc.iso --backup D:\bak --set-track stereo 3 title "Time"
  velmora-cli edit disc.iso --backup D:\bak --set-track stereo 2 composer "Quillory"
  velmora-cli edit disc.iso --backup D:\bak --set-genre-album Jazz
  velmora-cli edit disc.iso --backup D:\bak --set-genre-track stereo 2 Classical
  velmora-cli edit disc.iso --backup D:\bak --set-genre-track stereo all Jazz
  velmora-cli edit disc.iso --backup D:\bak --set-isrc stereo 2 GBF080500201
  velmora-cli edit disc.iso --backup D:\bak --add-locale ja --locale 1 --set-track stereo 1 title "日本語"
  velmora-cli lookup disc.iso --source musicbrainz
  velmora-cli edit disc.iso --backup D:\bak --from-discogs 10370353
  velmora-cli edit disc.iso --backup D:\bak --from-musicbrainz a1b2c3d4-... --set album-title "My Name"
  velmora-cli restore D:\bak\backup_20240517-101500
  velmora-cli verify disc.iso --json
)"};

// Must keep the English layout in the places usage_of reads: the title, one blank line, the
// "Использование:" heading, synopsis and example lines that still begin with the English "
// velmora-cli <word> ", and "Примеры:" as the first line of the examples. Only the wording around
// them is translated.
constexpr UsageParts kRussian{
    R"(velmora-cli - чтение и извлечение данных из образа SACD

Использование:
  velmora-cli describe <image.iso> [разделы] [--ms] [--json]
  velmora-cli extract  <image.iso> --format <f> --area <a> -o <папка> [ключи]
  velmora-cli edit     <image.iso> [--backup <папка> | --output <new.iso>] [поля...]
  velmora-cli lookup   <image.iso> [--source <discogs|musicbrainz>] [--discogs-token <t>] [--json]
  velmora-cli restore  <папка копии> [<image.iso>]
  velmora-cli verify   <image.iso> [--json]
  velmora-cli --version
  velmora-cli --help

Общие ключи:
  --lang ru   показывать сообщения на русском языке)",
    {R"(Команда describe - показывает данные диска (альбом, исполнитель, области, треки).
По умолчанию - краткая сводка. Разделы добавляют подробности:
  --tracks   подробности по трекам (ISRC, жанр, флаги, адреса)
  --text     все текстовые поля (Master_Text, Area_Text)
  --flags    расшифрованные битовые поля
  --links    веб-ссылки и плей-листы
  --full     все разделы сразу
  --ms       время в миллисекундах (MM:SS.mmm) вместо кадров (MM:SS:FF)
  --json     вывод в JSON (для скриптов))",
     R"(Команда extract - извлекает звук в файлы. Обязательны три ключа:
  --format <dsf|dsdiff|dsdiff-dst|edit-master|edit-master-dst>
              dsf             - Sony .dsf (несжатый DSD), читается большинством плееров
              dsdiff          - Philips .dff, несжатый DSD
              dsdiff-dst      - Philips .dff, DST (точная копия с диска; стерео в чистом DSD сжимается)
              edit-master     - один .dff на область, как есть (DST-диск -> DST; чистый DSD -> DSD)
              edit-master-dst - один .dff на область, всегда DST (стерео в чистом DSD сжимается)
  --area <stereo|mch|all>  какую область извлекать (mch - многоканальная)
  -o <папка>               куда записывать
Необязательные ключи extract:
  --track <выбор>          только эти треки, например 3 или 2-5,7 (не для edit-master)
  --album-name <имя>       задать имя папки альбома вручную
  --with-artist            принимается, но не нужен: исполнитель всегда добавляется к имени папки
  --overwrite              перезаписывать существующие файлы
  --gaps <drop|append>     паузы между треками: drop (по умолчанию) - не попадают
                           ни в один файл; append - каждая пауза дописывается в
                           конец трека перед ней, и файлы, сыгранные по порядку,
                           дают всю программу с трека 1 без разрывов
  --compression <режим>    сжатие при кодировании в DST (формат dsdiff-dst
                           для стереообласти без DST): max (по умолчанию,
                           максимальное сжатие) | high | fast | turbo
                           (быстрее - файлы чуть больше); всегда без потерь)",
     R"(Команда edit - меняет метаданные прямо внутри образа. РЕЗЕРВНАЯ КОПИЯ
ОБЯЗАТЕЛЬНА и создаётся всегда: без ключей копия до правки сохраняется в
папке рядом с редактируемым образом. Необязательные режимы:
  --backup <папка>      сохранить копию до правки в <папку> (вместо папки образа)
  --output <new.iso>    записать изменённый образ в новый файл, оригинал не трогать
--backup и --output нельзя указывать вместе.
Поля можно заполнить из онлайн-базы (Discogs или MusicBrainz) - укажите
релиз, и его исполнитель/альбом/год/каталог + для каждого трека название и участники
(исполнитель/автор песни/композитор/аранжировщик, по таблице ролей) попадут в план
ДО ручных правок, так что ручной --set того же поля заменяет
значение из базы:
  --from-discogs <id|url>          взять данные из релиза Discogs (нужен токен)
  --from-musicbrainz <mbid|url>    взять данные из релиза MusicBrainz (токен не нужен)
  --disc N                         с какого диска релиза брать треки (по умолчанию 1)
--from-discogs и --from-musicbrainz нельзя указывать вместе.
Поля (можно несколько, каждое со своим ключом):
  --set <поле> <значение>     поля: album-title album-artist album-publisher
                              album-copyright disc-title disc-artist
                              disc-publisher disc-copyright
                              (и их варианты -phonetic, например
                              album-title-phonetic - для фонетического написания)
  --set-catalog-album <v>     каталожный номер альбома
  --set-catalog-disc <v>      каталожный номер диска
  --set-date YYYY-MM-DD       дата диска (год обязателен, месяц и день - 0, если нет)
  --set-album-set <n> <m>     номер диска в комплекте: n - порядковый номер, m - размер комплекта
  --set-track <stereo|mch|N> <трек|all> <поле> <v>
                              текст трека (треки считаются с 1; all - все
                              треки области; stereo / mch - область по типу,
                              N - номер области)
                              поля: title performer songwriter composer
                              arranger message extra-message copyright
                              (и их варианты -phonetic, например
                              title-phonetic - для фонетического написания)
  --set-genre-album <жанр>    жанр альбома (можно несколько ключей, до 4 жанров)
  --set-genre-disc <жанр>     жанр диска (можно несколько ключей, до 4 жанров)
  --set-genre-track <stereo|mch|N> <трек|all> <жанр>
                              жанр трека (область и трек - как в --set-track;
                              all - один жанр для всех треков области)
  --set-isrc <stereo|mch|N> <трек|all> <код|->
                              код ISRC трека; - очищает код
                              (область и трек - как в --set-track)
  --locale N                  языковой канал для следующих --set/--set-track (по умолчанию 0)
  --add-locale <ja> [кодировка] добавить язык (кодировка по умолчанию - по языку)
  --remove-locale N           удалить язык (канал N); последний удалить нельзя
  --normalize                 сначала привести нестандартный диск (заявляет текст, но
                              не хранит его) к стандарту, затем применить остальные правки
Названия жанров - английские названия из общей таблицы жанров (General Genre Table),
например Jazz, Classical, Pop Music, Rhythm & Blues (см. список в документации).)",
     R"(Команда lookup - ищет в онлайн-базе релизы, совпадающие с данными открытого
образа (исполнитель, альбом, каталог), и выводит нумерованный список. Номер id
из списка можно передать в edit через --from-discogs / --from-musicbrainz.
  --source <discogs|musicbrainz>  где искать (по умолчанию discogs)
  --discogs-token <t>             токен Discogs (иначе берётся из настроек)
  --json                          список в виде JSON (для скриптов)
MusicBrainz токен не нужен; Discogs - требует его.)",
     R"(Команда restore - отменяет правку: возвращает то, что правка изменила, из
папки резервной копии, сделанной ею (копия секторов или полная копия файла).
Без <image.iso> восстанавливает образ по пути, записанному в копии. Сначала
проверяет копию (её хеши) и образ (его размер и отпечаток диска) и ничего не
записывает, если проверка не прошла. Перед записью сохраняет то, что заменяет,
в папке образа, так что и само восстановление можно отменить.)",
     R"(Команда verify - проверяет, что образ цел, ничего не записывая: структуры
диска и их зеркальные копии, каждый звуковой сектор и кадр (кадры DST
декодируются), длину каждого трека, мостовую файловую систему; и выводит
SHA-256 звука DSD каждого трека (данных, которые пишет extract --format dsdiff).
  --json     результат в виде JSON (для скриптов)
Код выхода: 0 - образ цел, 1 - найдены проблемы, 2 - ошибка командной строки.)"},
    R"(Примеры:
  velmora-cli describe disc.iso --full
  velmora-cli describe disc.iso --json
  velmora-cli extract disc.iso --format dsf --area stereo -o D:\music
  velmora-cli extract disc.iso --format dsdiff-dst --area all -o D:\music
  velmora-cli extract disc.iso --format dsf --area mch --track 2-5,7 -o D:\out
  velmora-cli edit disc.iso --backup D:\backups --set album-artist "Marbleweir" --set-date 2011-09-26
  velmora-cli edit disc.iso --output disc-edited.iso --set-catalog-album "EMI 5099"
  velmora-cli edit disc.iso --backup D:\bak --set-track stereo 3 title "Time"
  velmora-cli edit disc.iso --backup D:\bak --set-track stereo 2 composer "Quillory"
  velmora-cli edit disc.iso --backup D:\bak --set-genre-album Jazz
  velmora-cli edit disc.iso --backup D:\bak --set-genre-track stereo 2 Classical
  velmora-cli edit disc.iso --backup D:\bak --set-genre-track stereo all Jazz
  velmora-cli edit disc.iso --backup D:\bak --set-isrc stereo 2 GBF080500201
  velmora-cli edit disc.iso --backup D:\bak --add-locale ja --locale 1 --set-track stereo 1 title "日本語"
  velmora-cli lookup disc.iso --source musicbrainz
  velmora-cli edit disc.iso --backup D:\bak --from-discogs 10370353
  velmora-cli edit disc.iso --backup D:\bak --from-musicbrainz a1b2c3d4-... --set album-title "My Name"
  velmora-cli restore D:\bak\backup_20240517-101500
  velmora-cli verify disc.iso --json
)"};


// Kept in UsageCommand order: usage_command turns a position here straight into the enumerator,
// and usage_of uses the enumerator as an index back into this array and into the command parts.
constexpr std::array<std::string_view, 6> kCommandWords = {"describe", "extract", "edit", "lookup", "restore", "verify"};

// Reads i18n::LANG on every call, so help requested after the language changes follows the change;
// a set value selects Russian.
const UsageParts& parts() { return i18n::LANG ? kRussian : kEnglish; }

// The lines of `text` that `keep` accepts, each with its line break.
template <class Keep>
std::string lines_of(std::string_view text, Keep keep) {
    std::string out;
    // Stops once the text is used up, so a trailing line break adds no empty line; blank lines
    // inside the text still reach keep as empty views.
    while (!text.empty()) {
        // When no break remains, end is npos and substr takes the rest, so a last line without a
        // break is still kept and gets one added: "a\nb" with every line kept gives "a\nb\n".
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (keep(line)) {
            out += line;
            out += '\n';
        }
        // The break is needed here: npos + 1 wraps to 0, so remove_prefix would remove nothing and
        // the loop would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

// For a head "H", parts "A" to "F" and examples "X\n", the result is "H", then "\n\n" and one part
// six times, then "\n\nX\n"; the text ends with the examples' own line break.
std::string usage() {
    const UsageParts& p = parts();
    std::string out(p.head);
    for (std::string_view part : p.commands) {
        out += "\n\n";
        out += part;
    }
    out += "\n\n";
    out += p.examples;
    return out;
}

// An exact, case-sensitive match; an unknown or empty word gives nothing, and the position found
// is cast straight to the enumerator.
std::optional<UsageCommand> usage_command(std::string_view word) {
    for (std::size_t i = 0; i < kCommandWords.size(); ++i)
        if (kCommandWords[i] == word) return static_cast<UsageCommand>(i);
    return std::nullopt;
}

// command must be one of the six enumerators, because its number indexes kCommandWords and the
// command parts without a bounds check. For lookup the result is "Usage:\n", the lookup synopsis
// line, a blank line, the lookup part, a blank line, "Examples:\n" and "  velmora-cli lookup
// disc.iso --source musicbrainz\n".
std::string usage_of(UsageCommand command) {
    const UsageParts& p = parts();
    const auto index = static_cast<std::size_t>(command);
    // The trailing blank keeps one command word from matching a longer word that begins with it,
    // while padded synopsis lines such as "  velmora-cli extract  <image.iso>" still match.
    const std::string invocation = "  velmora-cli " + std::string(kCommandWords[index]) + " ";
    auto of_command = [&](std::string_view line) { return line.starts_with(invocation); };
    // The head's first line is the program's title, its first indented block the synopsis.
    const std::size_t usage_at = p.head.find("\n\n") + 2;
    // The length runs to the heading's line break and includes it, so this is "Usage:\n" or its
    // Russian counterpart, without any synopsis line.
    const std::string_view usage_heading = p.head.substr(usage_at, p.head.find('\n', usage_at) - usage_at + 1);
    // The first line of the examples together with its break, "Examples:\n" in English.
    const std::string_view examples_heading = p.examples.substr(0, p.examples.find('\n') + 1);
    std::string out(usage_heading);
    // Only this command's synopsis line passes; the title, the headings, other commands and the
    // global options all fail the prefix test.
    out += lines_of(p.head, of_command);
    // The synopsis line already ends in a break, so this one makes the blank line before the part.
    out += '\n';
    out += p.commands[index];
    // The part ends without a break, so two are needed to leave a blank line before the examples.
    out += "\n\n";
    out += examples_heading;
    // Keeps every example of this command in its written order, each ending in a break; a command
    // with no example would end right after the heading.
    out += lines_of(p.examples, of_command);
    return out;
}

}  // namespace cli
