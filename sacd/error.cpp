/*
 * Turns a SacdError into text in two forms. display() gives the structural form, which is always
 * English, and render_error gives the wording users read in the selected language. Io errors go
 * through render_io in both forms, with the wording switch deciding the language. Malformed errors
 * pass their text through unchanged in both. Localized errors show their kind name in display(),
 * but in render_error they show their translated message with the detail filled in.
 */
#include "sacd/error.h"

#include "sacd/messages.h"

namespace sacd {

namespace {

// The kind names that display() prints; "?" is returned only when kind holds none of the listed
// values.
const char* kind_name(LocalizedKind kind) {
    switch (kind) {
        case LocalizedKind::BackupRangeTooLarge: return "BackupRangeTooLarge";
        case LocalizedKind::IsoChangedDuringBackup: return "IsoChangedDuringBackup";
        case LocalizedKind::BackupManifestBuildFailed: return "BackupManifestBuildFailed";
        case LocalizedKind::BackupCopyIncomplete: return "BackupCopyIncomplete";
        case LocalizedKind::TooManyBackupsOneTimestamp: return "TooManyBackupsOneTimestamp";
    }
    return "?";
}

const i18n::Message& localized_message(LocalizedKind kind) {
    switch (kind) {
        case LocalizedKind::BackupRangeTooLarge: return msg::kBackupRangeTooLarge;
        case LocalizedKind::IsoChangedDuringBackup: return msg::kIsoChangedDuringBackup;
        case LocalizedKind::BackupManifestBuildFailed: return msg::kBackupManifestBuildFailed;
        case LocalizedKind::BackupCopyIncomplete: return msg::kBackupCopyIncomplete;
        case LocalizedKind::TooManyBackupsOneTimestamp: return msg::kTooManyBackupsOneTimestamp;
    }
    // Reached only for a kind value outside the switch; such a value is shown with the
    // BackupCopyIncomplete message.
    return msg::kBackupCopyIncomplete;
}

// The structural form is English whatever the language switch; what users read follows it.
enum class Wording : std::uint8_t { EnglishOnly, SelectedLanguage };

// NotFound and PermissionDenied have fixed texts, while every other kind fills the {error}
// placeholder with the platform error's own text. EnglishOnly takes the message's en text and
// skips translation.
std::string render_io(const platform::IoError& e, Wording wording) {
    auto pick = [&](const i18n::Message& m) {
        return std::string(wording == Wording::EnglishOnly ? m.en : i18n::tr(m));
    };
    switch (e.kind) {
        case platform::IoError::Kind::NotFound: return pick(msg::kIoNotFound);
        case platform::IoError::Kind::PermissionDenied: return pick(msg::kIoPermissionDenied);
        default: return i18n::format(pick(msg::kIoOther), {{"error", e.text}});
    }
}

}  // namespace

std::string SacdError::display() const {
    if (auto* io = std::get_if<Io>(&value)) return render_io(io->error, Wording::EnglishOnly);
    if (auto* m = std::get_if<Malformed>(&value)) return m->text;
    const auto& l = std::get<Localized>(value);
    std::string s = kind_name(l.kind);
    // Only BackupManifestBuildFailed carries its detail in the structural form, e.g.
    // `BackupManifestBuildFailed { detail: ... }`; every other Localized kind shows its bare name.
    if (l.kind == LocalizedKind::BackupManifestBuildFailed) s += " { detail: " + l.detail + " }";
    return s;
}

std::string render_error(const SacdError& error) {
    if (auto* io = std::get_if<SacdError::Io>(&error.value)) return render_io(io->error, Wording::SelectedLanguage);
    if (auto* m = std::get_if<SacdError::Malformed>(&error.value)) return m->text;
    const auto& l = std::get<SacdError::Localized>(error.value);
    // Each localized message gets the same {detail} substitution, whether or not its text uses it.
    return i18n::trf(localized_message(l.kind), {{"detail", l.detail}});
}

}  // namespace sacd
