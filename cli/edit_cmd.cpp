#include <optional>

#include "cli/app.h"
#include "cli/messages.h"
#include "i18n/i18n.h"

namespace cli {

namespace {

// Until the edit command is built, only its image path is read from the arguments (the first
// one that is neither an option nor an option's value), so that a path naming no file is
// refused as the other commands refuse it.
std::optional<std::string> image_path(const std::vector<std::string>& args) {
    struct Option {
        const char* name;
        std::size_t values;
    };
    static constexpr Option kOptions[] = {
        {"--set", 2},           {"--locale", 1},          {"--set-date", 1},      {"--set-catalog-album", 1},
        {"--set-catalog-disc", 1}, {"--set-album-set", 2}, {"--add-locale", 1},    {"--remove-locale", 1},
        {"--set-track", 4},     {"--set-genre-album", 1}, {"--set-genre-disc", 1}, {"--set-genre-track", 3},
        {"--set-isrc", 3},      {"--disc", 1},            {"--from-discogs", 1},  {"--from-musicbrainz", 1},
        {"--backup", 1},        {"--output", 1},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') return a;
        for (const Option& o : kOptions) {
            if (a != o.name) continue;
            i += o.values;
            // "--add-locale" takes a character set too when one follows.
            if (a == "--add-locale" && i + 1 < args.size() &&
                (args[i + 1].size() == 1 || args[i + 1].rfind("--", 0) != 0))
                ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

int edit_cmd(const std::vector<std::string>& args) {
    if (auto path = image_path(args); path && refuse_non_regular_image("edit", *path)) return kExitFailed;
    fail("edit", i18n::tr(msg::kNotAvailableYet));
    return kExitFailed;
}

}  // namespace cli
