// User-facing texts of the verify command: the check names, their results and the summary.
// Texts that come from the libraries (the layout check's and the bridge check's, English only;
// the audio readers') are shown as they are.
#pragma once

#include "i18n/i18n.h"

namespace cli::verify_msg {

// Each entry is X(key, English text, Russian text), and the backslash continuations make the whole
// list one function-like macro. Words in braces are named placeholders, and every entry here uses
// the same names in both texts, for example kTrackFramesBadDst with {n}, {bad}, {frames}, {time}
// and {error}, so a new entry should keep the two sets equal. The Russian texts put a count after
// a colon ("проблем: {n}"), so one form serves any number. English has a separate singular text,
// kOneProblemFound, next to kProblemsFound. A long pair such as kTracksExact continues its Russian
// text on the following line, still inside the same X call.
#define VELMORA_CLI_VERIFY_MESSAGES(X)                                                                              \
    X(kCheckImport, "import", "чтение образа")                                                                      \
    X(kCheckLayout, "layout", "разметка")                                                                           \
    X(kCheckMirrors, "mirror copies", "зеркальные копии")                                                           \
    X(kCheckBridge, "bridge file system", "мостовая файловая система")                                              \
    X(kCheckSectors, "{area}: audio sectors", "{area}: звуковые секторы")                                           \
    X(kCheckWindows, "{area}: track lengths", "{area}: длины треков")                                               \
    X(kCheckFrames, "{area}: frames", "{area}: кадры")                                                              \
    X(kStereoArea, "stereo area", "стереообласть")                                                                  \
    X(kMultichannelArea, "multichannel area", "многоканальная область")                                             \
    X(kOk, "{check}: ok", "{check}: в порядке")                                                                     \
    X(kOkWith, "{check}: ok ({detail})", "{check}: в порядке ({detail})")                                           \
    X(kSkipped, "{check}: skipped ({reason})", "{check}: пропущено ({reason})")                                     \
    X(kProblems, "{check}: {n} problems", "{check}: проблем: {n}")                                                  \
    X(kRegions, "{n} regions", "областей разметки: {n}")                                                            \
    X(kCopiesCompared, "{n} copies compared with their primaries", "сравнено копий с основными: {n}")               \
    X(kSectorsAndFrames, "{sectors} sectors, {frames} frames", "секторов: {sectors}, кадров: {frames}")            \
    X(kTracksExact, "{n} tracks, each with exactly the frames of its duration",                                     \
      "треков: {n}, в каждом ровно столько кадров, сколько задаёт его длительность")                                \
    X(kDstDecoded, "{n} DST frames decoded on {threads} threads", "декодировано кадров DST: {n}, потоков: {threads}") \
    X(kPlainComplete, "{n} plain DSD frames complete", "полных кадров DSD без сжатия: {n}")                         \
    X(kNoBridge, "the image has no bridge file system", "в образе нет мостовой файловой системы")                   \
    X(kNotRead, "the image could not be read", "образ не удалось прочитать")                                        \
    X(kAudioNotRead, "the area's audio could not be read", "звук области не удалось прочитать")                     \
    X(kMirrorDiffers, "{structure} at LSN {copy} differs from its primary at LSN {primary}",                        \
      "{structure} на LSN {copy} отличается от основной копии на LSN {primary}")                                    \
    X(kMirrorInArea, "area {area}: {text}", "область {area}: {text}")                                               \
    X(kBlockShape, "the TOC-2 block is not laid out like the TOC-1 block (from LSN {copy} against LSN {primary})",  \
      "блок TOC-2 размечен не так, как блок TOC-1 (с LSN {copy} против LSN {primary})")                             \
    X(kReadFailed, "could not read the image: {error}", "не удалось прочитать образ: {error}")                      \
    X(kTrackLength, "track {n}: its duration asks for {expected} frames, the audio gives it {found}",               \
      "трек {n}: его длительность требует кадров: {expected}, а в звуке их: {found}")                               \
    X(kTrackFramesBadDst, "track {n}: {bad} of {frames} frames do not decode; the first, at {time}: {error}",       \
      "трек {n}: не декодируются кадров: {bad} из {frames}; первый, на {time}: {error}")                            \
    X(kTrackFramesBadPlain, "track {n}: {bad} of {frames} frames are not whole; the first, at {time}: {error}",     \
      "трек {n}: неполных кадров: {bad} из {frames}; первый, на {time}: {error}")                                   \
    X(kOutsideBadDst, "{bad} frames outside the tracks do not decode; the first, at {time}: {error}",               \
      "вне треков не декодируются кадров: {bad}; первый, на {time}: {error}")                                       \
    X(kOutsideBadPlain, "{bad} frames outside the tracks are not whole; the first, at {time}: {error}",             \
      "вне треков неполных кадров: {bad}; первый, на {time}: {error}")                                              \
    X(kHashesHeading, "Track hashes (SHA-256 of the DSD data that extract --format dsdiff writes):",                \
      "Хеши треков (SHA-256 данных DSD, которые записывает extract --format dsdiff):")                              \
    X(kHashLine, "  {area} track {n}: {hash}", "  {area}, трек {n}: {hash}")                                        \
    X(kNoHash, "none (a frame is bad)", "нет (есть плохой кадр)")                                                   \
    X(kProgress, "verify: {area}: {done} of {total} frames checked", "verify: {area}: проверено кадров: {done} из {total}") \
    X(kWhole, "the image is whole", "образ цел")                                                                    \
    X(kOneProblemFound, "1 problem found", "найдено проблем: 1")                                                    \
    X(kProblemsFound, "{n} problems found", "найдено проблем: {n}")

// The list macro is passed by name without parentheses, so it is not expanded here. The catalogue
// macro has to invoke it with an X of its own, which makes each entry expand however that X
// defines. Because this sits inside namespace cli::verify_msg, whatever the expansion declares is
// reached under that namespace, for example cli::verify_msg::kOk. Entries come out in the order of
// the list above.
VELMORA_MESSAGE_CATALOGUE(VELMORA_CLI_VERIFY_MESSAGES)

}  // namespace cli::verify_msg
