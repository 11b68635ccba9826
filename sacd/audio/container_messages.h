// User-facing texts of the audio container writers.
#pragma once

#include "i18n/i18n.h"

namespace sacd::audio::msg {

// Each entry is a key, the English text and the Russian text. The braced names are placeholders
// that MessageOf in container_error.cpp fills by passing values under the same names. For example,
// kFrameLengthMismatch takes i, expected and got, and kThreadStart takes the system's wording
// under error. A new entry must use the names its caller passes, and its Russian text must have
// the same placeholders as its English one.
#define VELMORA_CONTAINER_MESSAGES(X)                                                                              \
    X(kBadChannelCount, "N_Channels {n} has no DSDIFF channel layout (expected 2, 5 or 6)",                         \
      "N_Channels {n}: для такого числа каналов нет раскладки DSDIFF (ожидается 2, 5 или 6)")                      \
    X(kFrameLengthMismatch, "frame {i} length mismatch: index said {expected} bytes, stream gave {got}",            \
      "кадр {i}: длина не совпадает - по индексу {expected} байт, поток дал {got}")                                \
    X(kChannelCountMismatch, "frame {i} channel count mismatch: expected {expected} channels, got {got}",           \
      "кадр {i}: число каналов не совпадает - ожидалось каналов: {expected}, получено: {got}")                     \
    X(kDsfBlockCount, "DSF block count invariant: emitted {emitted} blocks, expected {expected}",                   \
      "нарушен инвариант числа блоков DSF: записано блоков: {emitted}, ожидалось: {expected}")                     \
    X(kSourceEndedEarly, "frame source ended early: expected {expected} frames, got {got}",                         \
      "источник кадров иссяк раньше времени: ожидалось кадров: {expected}, получено: {got}")                       \
    X(kTooManyFrames, "track has {n} frames, more than DSDIFF numFrames (u32) can hold",                            \
      "в треке кадров: {n} - больше, чем вмещает поле numFrames (u32) формата DSDIFF")                             \
    X(kMarkerModel, "marker model error - {error}", "ошибка модели маркеров - {error}")                             \
    X(kContainerIo, "container write I/O error: {error}", "ошибка ввода-вывода при записи контейнера: {error}")   \
    X(kFrameRead, "could not read frame {i} from the image: {error}",                                               \
      "не удалось прочитать кадр {i} из образа: {error}")                                                           \
    X(kFrameOutsideSpan, "frame {i} lies outside the part of the image read for it (short read or inconsistent frame map)", \
      "кадр {i} лежит вне прочитанного для него участка образа (неполное чтение или противоречивая карта кадров)") \
    X(kPlainFrameLength, "plain DSD frame {i} holds {have} bytes instead of {need}",                                \
      "несжатый DSD-кадр {i} содержит {have} байт вместо {need}")                                                   \
    X(kFrameDecode, "DST frame {i} could not be decoded: {error}", "не удалось декодировать DST-кадр {i}: {error}")  \
    X(kExtractCancelled, "extract cancelled", "извлечение отменено")                                                \
    X(kDecodeThreadDied, "decode thread panicked", "аварийно завершился поток декодирования")                      \
    X(kDecodeWorkerDied, "a parallel decode worker thread panicked",                                                \
      "аварийно завершился рабочий поток параллельного декодирования")                                              \
    X(kWriterThreadDied, "writer thread panicked", "аварийно завершился поток записи")                              \
    X(kEncodeThreadDied, "encode thread panicked", "аварийно завершился поток кодирования")                        \
    X(kProducerStopped, "producer stopped before all frames were delivered",                                        \
      "источник кадров остановился, не передав все кадры")                                                          \
    X(kThreadStart, "could not start a thread: {error}", "не удалось запустить поток: {error}")

// Expands the list above into the msg:: constants that tr and trf take. A key exists for
// container_error.cpp only once it is listed here. Some keys serve more than one kind:
// kEncodeThreadDied is shown both for a dead encode thread and for a panicked encode worker inside
// an Encode error.
VELMORA_MESSAGE_CATALOGUE(VELMORA_CONTAINER_MESSAGES)

}  // namespace sacd::audio::msg
