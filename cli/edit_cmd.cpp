#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/edit_messages.h"
#include "cli/edit_plan.h"
#include "cli/messages.h"
#include "i18n/i18n.h"
#include "online/discogs.h"
#include "online/musicbrainz.h"
#include "online/release_edits.h"
#include "online/settings.h"
#include "online/text.h"
#include "online/text_channel.h"
#include "platform/file.h"
#include "platform/file_kind.h"
#include "sacd/describe/description.h"
#include "sacd/disc.h"
#include "sacd/edit/assemble.h"
#include "sacd/edit/layout.h"
#include "sacd/edit/plan.h"
#include "sacd/edit/save.h"
#include "sacd/edit_error.h"
#include "sacd/error.h"
#include "sacd/fs/output_check.h"
#include "sacd/fs/transform.h"
#include "sacd/image.h"

namespace cli {

namespace {

namespace m = edit_msg;
using edit::EditArgs;
using edit::OnlineSource;
using sacd::edit::MetadataEdit;

void fail_edit(std::string_view text) { fail("edit", text); }

void print_out_line(const std::string& text) { print_out(text + "\n"); }

// The folder a file is in: "." for a bare file name. The backup goes there when neither --backup
// nor --output is given.
platform::Path folder_of(const platform::Path& file) {
    platform::Path parent = file.parent_path();
    return parent.empty() ? platform::Path(".") : parent;
}

// An engine error that names the missing normalisation gets the remedy as a second line.
void eprint_normalize_hint_if_gated(std::string_view error_text) {
    if (error_text.find("bring the disc to standard first") != std::string_view::npos)
        print_line_err(i18n::tr(m::kNormalizeTip));
}

void warn_unencodable_chars(const sacd::Disc& disc, std::span<const MetadataEdit> plan) {
    for (const std::string& line : edit::unencodable_char_warnings(disc, plan)) print_line_err(line);
}

// The output path as it will be once written: canonical when it exists, otherwise its canonical
// folder and its own name. Nothing when that cannot be worked out (the writer then reports why).
std::optional<platform::Path> canonical_output(const platform::Path& output) {
    if (platform::path_exists(output)) {
        auto canonical = platform::canonical_path(output);
        return canonical ? std::optional<platform::Path>(*canonical) : std::nullopt;
    }
    auto folder = platform::canonical_path(folder_of(output));
    if (!folder) return std::nullopt;
    return *folder / output.filename();
}

// --output must name a new or replaceable file that is not the source image, however spelled.
bool refuse_output(const std::string& image, const std::string& output) {
    const platform::FileKind kind = platform::kind_of(output);
    if (kind != platform::FileKind::None && kind != platform::FileKind::Regular) {
        fail_edit(i18n::trf(m::kOutputNotAFile, {{"path", output}, {"kind", file_kind_name(kind)}}));
        return true;
    }
    auto input = platform::canonical_path(image);
    auto target = canonical_output(output);
    // A second hard link to the image is the image too, whatever its name.
    auto input_id = platform::identity_of(image);
    auto output_id = platform::identity_of(output);
    const bool same_file = input_id && output_id && *input_id == *output_id;
    if ((input && target && *input == *target) || same_file) {
        fail_edit(i18n::tr(m::kOutputIsInput));
        return true;
    }
    return false;
}

// A release mapped onto edits of the chosen disc, pointed at the text channel its text needs.
struct LoadedRelease {
    online::ReleaseEdits edits;
    bool normalize = false;  // its new channel needs the disc reset to no text first
};

// The release's id and the service's token are checked before anything is fetched. `chosen` is
// the text channel the command line adds, which then takes the release's text. The error is the
// command's status, its message already printed.
platform::Result<LoadedRelease, int> load_release(const EditArgs& args, const sacd::Disc& disc,
                                                  const std::optional<sacd::edit::edits::AddLocale>& chosen) {
    using online::model::ReleaseInfo;
    platform::Result<ReleaseInfo, std::string> fetched = platform::err(std::string());
    if (args.source == OnlineSource::MusicBrainz) {
        if (online::musicbrainz::mbid_from_input(args.release).empty()) {
            fail_edit(i18n::tr(m::kNoMbid));
            return platform::err(kExitFailed);
        }
        fetched = online::musicbrainz::fetch_release(args.release);
    } else {
        const auto id = online::discogs::parse_release_id(args.release);
        if (!id) {
            if (args.release.find("master/") != std::string::npos)
                fail_edit(i18n::tr(m::kDiscogsMasterLink));
            else
                fail_edit(i18n::trf(m::kDiscogsBadId, {{"value", args.release}}));
            return platform::err(kExitFailed);
        }
        const std::string token = online::settings::load().discogs_token;
        if (online::trim(token).empty()) {
            fail_edit(i18n::tr(m::kDiscogsNeedsToken));
            return platform::err(kExitFailed);
        }
        fetched = online::discogs::fetch_release(*id, token);
    }
    if (!fetched) {
        fail_edit(fetched.error());
        return platform::err(kExitFailed);
    }
    const ReleaseInfo& release = *fetched;
    if (!release.web_page.empty()) print_out_line(i18n::trf(m::kReleaseSource, {{"reference", release.web_page}}));

    auto described = sacd::describe::DiscDescription::from_disc(disc);
    const sacd::describe::DiscDescription description = described ? *described : sacd::describe::DiscDescription{};
    LoadedRelease loaded{online::map_release(release, args.disc, description)};
    namespace channel = online::text_channel;
    const channel::DiscFacts facts = channel::disc_facts(disc, description);
    if (chosen) {
        channel::redirect_release(loaded.edits, channel::chosen_channel(*chosen, facts, args.normalize));
    } else {
        auto decided = channel::decide_text_channel(release, args.disc, facts);
        if (!decided) {
            fail_edit(decided.error().text());
            return platform::err(kExitFailed);
        }
        if (const auto& target = *decided) {
            print_out_line(channel::announcement(*target));
            channel::redirect_release(loaded.edits, *target);
            loaded.normalize = target->normalize;
        }
    }
    for (const std::string& notice : loaded.edits.notices) print_out_line(notice);
    return loaded;
}

// A failed plan: an error of the growth step is a structure this program will not touch.
void report_plan_failure(const sacd::EditError& error) {
    const std::string text = error.message();
    if (error.innermost().as<sacd::edit_errors::Reflow>())
        eprint_structural_diagnostic(text);
    else
        fail_edit(text);
    eprint_normalize_hint_if_gated(text);
}

std::uint64_t layout_bytes(const sacd::edit::Layout& layout) {
    std::uint64_t total = 0;
    for (const sacd::Region& region : layout.regions) total += region.size();
    return total;
}

void delete_corrupt_image(const std::string& path) {
    if (auto removed = platform::remove_file(path); removed)
        fail_edit(i18n::trf(m::kCorruptDeleted, {{"path", path}}));
    else
        fail_edit(i18n::trf(m::kCorruptNotDeleted, {{"path", path}, {"error", removed.error().text}}));
}

// The new image must read back as an SACD image, and a file-system bridge in it must agree
// with itself; an image that fails either is deleted.
bool check_new_image(const std::string& path) {
    auto source = sacd::ByteSource::open(path);
    if (!source) {
        fail_edit(i18n::trf(m::kCheckReopenFailed, {{"path", path}, {"error", source.error().text}}));
        return false;
    }
    auto reread = sacd::import_image(*source, path);
    if (!reread || reread->is_not_recognised()) {
        fail_edit(reread ? i18n::tr(m::kCheckNotRecognised)
                         : i18n::trf(m::kCheckUnreadable, {{"diagnostic", sacd::render_error(reread.error())}}));
        delete_corrupt_image(path);
        return false;
    }
    if (sacd::fs::classify(*source)) {
        if (auto verified = sacd::fs::verify_transformed_output(*source); !verified) {
            fail_edit(i18n::trf(m::kCheckBridgeFailed, {{"error", verified.error().display()}}));
            delete_corrupt_image(path);
            return false;
        }
    }
    return true;
}

int write_new_image(const sacd::Disc& disc, std::span<const MetadataEdit> plan, const std::string& image,
                    const std::string& output) {
    auto applied = sacd::edit::apply_plan_with_grow(disc, plan);
    if (!applied) {
        const std::string text = applied.error().message();
        fail_edit(i18n::trf(m::kCouldNotApply, {{"error", text}}));
        eprint_normalize_hint_if_gated(text);
        return kExitFailed;
    }
    const sacd::edit::Layout layout = sacd::edit::compile_layout(*applied);
    if (auto issues = sacd::edit::validate_layout(layout.regions); !issues.empty()) {
        for (const std::string& issue : issues) fail_edit(i18n::trf(m::kLayoutCheckFailed, {{"issue", issue}}));
        return kExitFailed;
    }
    // The writer leaves its side file behind on failure; a half-written image is of no use.
    const std::string side_file = output + ".partial";
    const bool side_file_existed = platform::path_exists(side_file);
    if (auto written = sacd::edit::assemble(layout, output); !written) {
        fail_edit(i18n::trf(m::kCouldNotWriteNewImage, {{"diagnostic", sacd::render_error(written.error())}}));
        if (!side_file_existed && platform::path_exists(side_file)) (void)platform::remove_file(side_file);
        return kExitFailed;
    }
    if (!check_new_image(output)) return kExitFailed;
    print_out_line(i18n::trf(m::kNewImageWritten, {{"path", output}, {"bytes", layout_bytes(layout)}}));
    print_out_line(i18n::trf(m::kOriginalUnchanged, {{"input", image}}));
    return 0;
}

int edit_in_place(std::span<const MetadataEdit> plan, const std::string& image, const platform::Path& backup) {
    auto report = sacd::edit::save_edits(image, plan, backup);
    if (!report) {
        fail_edit(report.error());
        eprint_normalize_hint_if_gated(report.error());
        return kExitFailed;
    }
    print_out_line(i18n::tr(m::kEditedInPlace));
    print_out_line(i18n::trf(m::kReportBackup, {{"folder", report->backup.string()}}));
    print_out_line(i18n::trf(m::kReportSectors, {{"count", report->sectors_written}}));
    print_out_line(i18n::trf(m::kReportFinalSize, {{"bytes", report->final_size}}));
    return 0;
}

}  // namespace

int edit_cmd(const std::vector<std::string>& arguments) {
    auto parsed = edit::parse_edit_args(
        split_attached_values(arguments, {"--backup", "--output", "--set", "--set-catalog-album", "--set-catalog-disc",
                                          "--set-date", "--set-album-set", "--set-track", "--set-genre-album",
                                          "--set-genre-disc", "--set-genre-track", "--set-isrc", "--locale",
                                          "--add-locale", "--remove-locale", "--disc", "--from-discogs",
                                          "--from-musicbrainz"}));
    if (!parsed) {
        fail_edit(parsed.error());
        return kExitUsage;
    }
    const EditArgs& args = *parsed;
    if (!args.path) {
        fail_with_usage("edit", i18n::tr(msg::kNoPath));
        return kExitUsage;
    }
    const std::string& image = *args.path;
    if (args.backup && args.output) {
        fail_edit(i18n::tr(m::kBackupAndOutput));
        return kExitUsage;
    }
    platform::Path backup_folder;
    if (args.backup) {
        backup_folder = *args.backup;
    } else if (!args.output) {
        backup_folder = folder_of(image);
        print_out_line(i18n::trf(m::kBackupNextToImage, {{"folder", backup_folder.string()}}));
    }

    if (refuse_non_regular_image("edit", image)) return kExitFailed;
    auto imported = sacd::import_iso(image);
    if (!imported) {
        fail_edit(i18n::tr(msg::kCouldNotReadImage) + ": " + sacd::render_error(imported.error()));
        return kExitFailed;
    }
    const sacd::Disc& disc = *imported;
    if (disc.is_not_recognised()) {
        fail_edit(i18n::tr(msg::kNotRecognised));
        return kExitFailed;
    }

    auto built = edit::build_cli_plan(args.tokens);
    if (!built) {
        fail_edit(built.error());
        return kExitUsage;
    }
    std::vector<MetadataEdit> plan = std::move(built).value();
    // A wrong --output is a command-line error: found before anything is fetched or tried.
    if (args.output && refuse_output(image, *args.output)) return kExitUsage;

    // The release's edits go first, so that an option for the same field wins.
    online::CreditBook credits;
    bool normalize = args.normalize;
    if (args.source != OnlineSource::None) {
        // A channel the command line adds is where the user wants the release's text: its
        // AddLocale goes in front of the release's edits instead of after them.
        std::optional<sacd::edit::edits::AddLocale> chosen;
        auto add = std::find_if(plan.begin(), plan.end(),
                                [](const MetadataEdit& e) { return e.as<sacd::edit::edits::AddLocale>(); });
        if (add != plan.end()) {
            chosen = *add->as<sacd::edit::edits::AddLocale>();
            plan.erase(add);
        }
        auto release = load_release(args, disc, chosen);
        if (!release) return release.error();
        plan.insert(plan.begin(), release->edits.edits.begin(), release->edits.edits.end());
        credits = std::move(release->edits.credits);
        normalize = normalize || release->normalize;
    }

    if (auto appended = edit::append_family_edits(disc, args, plan); !appended) {
        fail_edit(appended.error());
        return kExitUsage;
    }
    const edit::PlanFinish finish = edit::finish_plan(disc, args.repair_standard, normalize, plan);
    credits = online::shift_credit_indices(credits, finish.inserted_at_front);
    // Said only where it is true: on a standard disc the reset changes nothing.
    if (finish.normalize_added && sacd::needs_text_normalization(disc.areas))
        print_out_line(i18n::tr(m::kNormalizingFirst));
    if (plan.empty()) {
        fail_edit(i18n::tr(m::kNoField));
        return kExitUsage;
    }

    warn_unencodable_chars(disc, plan);

    // The dry run: the whole plan on a copy of the model, then the layout it gives. Track text that
    // does not fit even its largest block gets shorter performer texts from the release, one
    // track at a time, as long as there are any to shorten.
    auto dry = sacd::edit::apply_plan_with_grow(disc, plan);
    std::set<std::size_t> trimmed_positions;
    std::vector<online::TrimmedTrack> trimmed;
    while (!dry && online::track_text_does_not_fit(dry.error())) {
        auto next = online::trim_longest_performer(plan, credits, trimmed_positions);
        if (!next) break;
        trimmed.push_back(*next);
        dry = sacd::edit::apply_plan_with_grow(disc, plan);
    }
    if (!dry) {
        report_plan_failure(dry.error());
        return kExitFailed;
    }
    for (const online::TrimmedTrack& t : trimmed)
        print_line_err("edit: " + i18n::trf(m::kPerformerTrimmed, {{"track", t.track}, {"area", t.area}}));
    const sacd::edit::Layout layout = sacd::edit::compile_layout(*dry);
    if (auto issues = sacd::edit::validate_layout(layout.regions); !issues.empty()) {
        std::string joined;
        for (const std::string& issue : issues) joined += (joined.empty() ? "" : "; ") + issue;
        eprint_structural_diagnostic(
            i18n::trf(m::kLayoutCheckFailedCount, {{"count", issues.size()}, {"issues", joined}}));
        return kExitFailed;
    }

    if (args.output) return write_new_image(disc, plan, image, *args.output);
    return edit_in_place(plan, image, backup_folder);
}

}  // namespace cli
