// Every message catalogue: both forms present, the same placeholders in the same order,
// and a Russian form that is really Russian.
#include "cli/edit_messages.h"
#include "cli/messages.h"
#include "cli/restore_messages.h"
#include "cli/verify_messages.h"
#include "cli/safety_messages.h"
#include "dst/messages.h"
#include "i18n/i18n.h"
#include "online/messages.h"
#include "online/release_messages.h"
#include "sacd/audio/container_messages.h"
#include "sacd/audio/demux_messages.h"
#include "sacd/audio/edit_master_messages.h"
#include "sacd/audio/encode_messages.h"
#include "sacd/audio/extract_messages.h"
#include "sacd/backup/restore_messages.h"
#include "sacd/describe/messages.h"
#include "sacd/edit/messages.h"
#include "sacd/messages.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

// Collects the text between each '{' and the next '}' in order, keeping duplicates, so
// "{a}-{b}-{a}" gives a, b, a. The scan resumes one byte after each '{', so "{x{y}" gives "x{y"
// and then "y". A '{' with no later '}' ends the scan.
std::vector<std::string> placeholders(std::string_view s) {
    std::vector<std::string> names;
    for (std::size_t i = s.find('{'); i != std::string_view::npos; i = s.find('{', i + 1)) {
        std::size_t close = s.find('}', i);
        if (close == std::string_view::npos) break;
        names.emplace_back(s.substr(i + 1, close - i - 1));
    }
    return names;
}

bool has_cyrillic(std::string_view s) {
    // Cyrillic letters U+0400..U+04FF start with the UTF-8 lead bytes D0..D3.
    for (unsigned char c : s)
        if (c >= 0xD0 && c <= 0xD3) return true;
    return false;
}

// Returns true once three ASCII letters stand in a row. Any other byte resets the run, including
// each byte of a UTF-8 Cyrillic letter, so "OK" and "{n}" give false and "Disc" gives true.
bool has_latin_word(std::string_view s) {
    int run = 0;
    for (char c : s) {
        run = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? run + 1 : 0;
        if (run >= 3) return true;
    }
    return false;
}

// Pairs a label, used only in failure traces, with a view over one header's kAll message array.
struct Catalogue {
    const char* name;
    std::span<const i18n::Message> messages;
};

const Catalogue kCatalogues[] = {
    {"cli", cli::msg::kAll},
    {"cli guards", cli::safety_msg::kAll},
    {"edit command", cli::edit_msg::kAll},
    {"sacd", sacd::msg::kAll},
    {"describe", sacd::describe::msg::kAll},
    {"edit write-back", sacd::edit::msg::kAll},
    {"audio containers", sacd::audio::msg::kAll},
    {"audio sectors", sacd::audio::demux_msg::kAll},
    {"extraction", sacd::audio::extract_msg::kAll},
    {"DST encoding", sacd::audio::encode_msg::kAll},
    {"edit masters", sacd::audio::edit_master_msg::kAll},
    {"dst", dst::msg::kAll},
    {"online", online::msg::kAll},
    {"release import", online::release_msg::kAll},
    {"restore command", cli::restore_msg::kAll},
    {"verify command", cli::verify_msg::kAll},
    {"restoring", sacd::backup::restore_msg::kAll},
};

}  // namespace

// A Russian form must contain Cyrillic only when the English form holds a real word, so a message
// made only of placeholders, digits or symbols may be copied unchanged.
TEST(Catalogue, PairsAreCompleteAndConsistent) {
    for (const auto& cat : kCatalogues) {
        for (const auto& m : cat.messages) {
            SCOPED_TRACE(std::string(cat.name) + ": " + std::string(m.en));
            EXPECT_FALSE(m.en.empty());
            EXPECT_FALSE(m.ru.empty());
            // Vectors compare element by element, so the same names in another order, or a
            // placeholder dropped from one form, both fail.
            EXPECT_EQ(placeholders(m.en), placeholders(m.ru));
            if (has_latin_word(m.en)) {
                EXPECT_TRUE(has_cyrillic(m.ru));
            }
        }
    }
}

// i18n::LANG is a process-wide switch: false selects the English form and true the Russian one. It
// is set back to false at the end because later tests in the same binary expect English output.
TEST(Catalogue, TrFollowsTheSwitch) {
    i18n::LANG = false;
    EXPECT_EQ(i18n::tr(cli::msg::kNothingFound), "Nothing found.");
    i18n::LANG = true;
    EXPECT_EQ(i18n::tr(cli::msg::kNothingFound), "Ничего не найдено.");
    // trf fills each {n} with the integer 3 written in decimal.
    EXPECT_EQ(i18n::trf(cli::msg::kReleasesFound, {{"n", 3}}),
              "Найдено релизов: 3 (звёздочкой отмечены совпадения каталога)");
    i18n::LANG = false;
}

// Every occurrence of a supplied name is filled, 42 is written as decimal text, an unknown name
// such as {c} stays as written, and a trailing '{' with no closing brace is left alone.
TEST(Format, FillsNamedPlaceholdersAndLeavesOthers) {
    EXPECT_EQ(i18n::format("{a}-{b}-{a} {c} {", {{"a", "x"}, {"b", 42}}), "x-42-x {c} {");
}
