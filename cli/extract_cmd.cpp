/*
 * Runs the extract command, which turns a disc image's areas into audio files. It reads and checks
 * every option, then opens the image and picks the areas that match --area. It checks the track
 * selection against each of those areas, plans every area, and makes sure no two output paths
 * collide. Only after all of that does it write the areas one by one. Progress, warnings and
 * errors go to stderr and results to stdout. The exit status tells usage errors, failures, a stop
 * signal and incomplete tracks apart.
 */
#include <algorithm>
#include <optional>

#include "cli/app.h"
#include "cli/messages.h"
#include "cli/safety_messages.h"
#include "cli/tuning.h"
#include "i18n/i18n.h"
#include "platform/file.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "sacd/audio/extract.h"
#include "sacd/audio/extract_messages.h"
#include "sacd/describe/description.h"
#include "sacd/describe/unsafe_text.h"
#include "sacd/disc.h"
#include "sacd/error.h"

namespace cli {

namespace {

using sacd::audio::Compression;
using sacd::audio::OutputFormat;

// Matches each accepted --format value to its output format; the comparison is exact and
// case-sensitive.
struct FormatName {
    const char* name;
    OutputFormat format;
};
constexpr FormatName kFormats[] = {{"dsf", OutputFormat::Dsf},
                                   {"dsdiff", OutputFormat::Dsdiff},
                                   {"dsdiff-dst", OutputFormat::DsdiffDst},
                                   {"edit-master", OutputFormat::EditMaster},
                                   {"edit-master-dst", OutputFormat::EditMasterDst}};

struct CompressionName {
    const char* name;
    Compression mode;
};
// The accepted --compression values, matched the same way; without the option, Max is used.
constexpr CompressionName kCompressions[] = {
    {"max", Compression::Max}, {"high", Compression::High}, {"fast", Compression::Fast}, {"turbo", Compression::Turbo}};

// Pads to at least two digits, so 5 gives "05" and 123 stays "123"; used for minutes, seconds and
// hundredths.
std::string two_digits(std::uint64_t v) {
    std::string text = std::to_string(v);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

}  // namespace

int extract_cmd(const std::vector<std::string>& arguments) {
    // Only the listed options take a value; split.items is the list the loop walks, and split is
    // also what flag_value reads values from.
    const CommandArgs split = split_attached_values(
        arguments, {"--output", "--area", "--track", "--album-name", "--format", "--compression", "--gaps"});
    const std::vector<std::string>& args = split.items;
    // -o and --output are one option, shown as -o.
    auto flag_value = [&split](std::size_t& index, std::string_view flag) {
        return cli::flag_value(split, index, "extract", flag == "--output" ? "-o" : flag);
    };
    // Taken before parsing, so the summary's elapsed time covers the whole run.
    const std::uint64_t started = platform::monotonic_ns();
    std::optional<std::string> path, output, area, tracks, album_name;
    OutputFormat format = OutputFormat::Dsf;
    bool format_given = false;
    Compression compression = Compression::Max;
    bool overwrite = false;
    sacd::audio::Gaps gaps = sacd::audio::Gaps::Drop;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output" || a == "--area" || a == "--track" || a == "--album-name") {
            auto v = flag_value(i, a);
            if (!v) return kExitUsage;
            (a == "-o" || a == "--output" ? output : a == "--area" ? area : a == "--track" ? tracks : album_name) = *v;
        } else if (a == "--format") {
            auto v = flag_value(i, a);
            if (!v) return kExitUsage;
            // Reset for each --format, so an unknown value fails even after a valid one; among
            // valid values the last one wins.
            format_given = false;
            for (const auto& f : kFormats)
                if (*v == f.name) format = f.format, format_given = true;
            if (!format_given) {
                fail("extract", i18n::trf(msg::kUnknownFormat, {{"value", *v}}));
                return kExitUsage;
            }
        } else if (a == "--compression") {
            auto v = flag_value(i, a);
            if (!v) return kExitUsage;
            bool known = false;
            for (const auto& c : kCompressions)
                if (*v == c.name) compression = c.mode, known = true;
            if (!known) {
                fail("extract", i18n::trf(msg::kBadCompression, {{"value", *v}}));
                return kExitUsage;
            }
        } else if (a == "--gaps") {
            auto v = flag_value(i, a);
            if (!v) return kExitUsage;
            if (*v == "append") {
                gaps = sacd::audio::Gaps::Append;
            } else if (*v == "drop") {
                gaps = sacd::audio::Gaps::Drop;
            } else {
                fail("extract", i18n::trf(msg::kBadGaps, {{"value", *v}}));
                return kExitUsage;
            }
        } else if (a == "--overwrite") {
            overwrite = true;
        } else if (a == "--with-artist") {
            // Accepted for compatibility: the artist is always part of the folder name.
        } else if (!a.empty() && a[0] == '-') {
            // Any unmatched argument starting with '-' is rejected here, so the image path can
            // never begin with '-'.
            fail("extract", i18n::trf(msg::kUnknownFlag, {{"arg", a}}));
            return kExitUsage;
        } else if (path) {
            // Only one positional argument is allowed; the first becomes the path and a second is
            // an error.
            fail("extract", i18n::trf(msg::kExtraArgument, {{"arg", a}}));
            return kExitUsage;
        } else {
            path = a;
        }
    }

    // The required values are checked in a fixed order (path, format, area, output), and only the
    // first one missing is reported.
    if (!require(path, i18n::tr(msg::kPromptImagePath))) return kExitUsage;
    if (!format_given) {
        // format starts as Dsf, but --format must still be given explicitly.
        fail_with_usage("extract", i18n::trf(msg::kSpecify, {{"flag", "--format <dsf|dsdiff|dsdiff-dst|edit-master|edit-master-dst>"}}));
        return kExitUsage;
    }
    if (!require(area, "--area <stereo|mch|all>")) return kExitUsage;
    if (!require(output, "-o <dir>")) return kExitUsage;
    if (*area != "stereo" && *area != "mch" && *area != "all") {
        fail("extract", i18n::trf(msg::kBadArea, {{"value", *area}}));
        return kExitUsage;
    }
    // Edit-master formats cannot be combined with --track.
    if (sacd::audio::is_edit_master(format) && tracks) {
        fail("extract", i18n::tr(msg::kTrackWithEditMaster));
        return kExitUsage;
    }

    // Opening.
    if (refuse_non_regular_image("extract", *path)) return kExitFailed;
    // From here on Ctrl-C and SIGTERM stop the run between frames instead of killing it in the
    // middle of a file.
    platform::catch_stop_signals();
    auto image = sacd::open_image(*path);
    if (!image) {
        fail("extract", i18n::tr(msg::kCouldNotReadImage) + ": " + sacd::render_error(image.error()));
        return kExitFailed;
    }
    const sacd::Disc& disc = image->disc;
    sacd::ByteSource& source = image->source;
    if (disc.is_not_recognised()) {
        fail("extract", i18n::tr(msg::kNotRecognised));
        return kExitFailed;
    }
    // Nine or more text channels in the Master TOC only produce a warning; extraction goes on.
    if (const sacd::MasterToc* toc = disc.master_toc(); toc && toc->text_channel_count() >= 9)
        print_line_err(i18n::trf(msg::kExtractChannelWarning, {{"n", toc->text_channel_count()}}));
    const auto description = sacd::describe::DiscDescription::from_disc(disc);
    const auto tags = sacd::audio::ExtractTags::build(description, disc.master_toc());


    std::vector<std::size_t> selected_areas;
    for (std::size_t i = 0; i < disc.areas.size(); ++i) {
        const sacd::AreaToc* toc = disc.areas[i].area_toc();
        // Areas without a typed Area TOC are never selected, not even by "all".
        if (!toc) continue;
        if (*area == "all" || (*area == "stereo" && !toc->multichannel) || (*area == "mch" && toc->multichannel))
            selected_areas.push_back(i);
    }
    // For example, --area mch on a stereo-only disc ends here with a failure status rather than a
    // usage error.
    if (selected_areas.empty()) {
        fail("extract", i18n::trf(msg::kNoRequestedArea, {{"value", *area}}));
        return kExitFailed;
    }

    // The selection is a command-line matter: it is checked against every requested area before
    // any area is written.
    for (std::size_t index : selected_areas) {
        const sacd::AreaToc& toc = *disc.areas[index].area_toc();
        if (tracks) {
            // The parsed selection is thrown away; this only checks it against each area's own
            // track count. A selection that fits one area but not another therefore stops the run
            // before any file is written.
            auto selection = sacd::audio::parse_track_selection(*tracks, toc.track_count);
            if (!selection) {
                fail("extract", selection.error());
                return kExitUsage;
            }
        }
    }

    sacd::audio::ExtractOptions options;
    options.output_folder = *output;
    options.format = format;
    options.album_name = album_name;
    options.track_selection = tracks;
    options.overwrite = overwrite;
    options.compression = compression;
    options.gaps = gaps;
    options.tuning = tuning_from_environment();
    options.image_path = *path;
    // One album folder is computed and shared by every area's plan.
    const platform::Path album = sacd::audio::album_folder(options, tags, *path);

    namespace em = sacd::audio::extract_msg;
    // On a terminal the current track's line is redrawn in place with its percentage and area,
    // about twice a second; elsewhere (a log, a pipe) each track gets its plain line.
    struct ProgressLine {
        // The choice between terminal and plain output is made once; open means a line is on
        // screen without its closing newline.
        bool terminal = platform::stderr_is_terminal();
        bool open = false;
        std::string text, area;
        std::uint64_t drawn_ns = 0;
        void draw(std::uint64_t percent) {
            platform::write_stderr("\r" + text + " " + std::to_string(percent) + "% (" + area + ")");
            open = true;
            drawn_ns = platform::monotonic_ns();
        }
        void close() {
            if (open) platform::write_stderr("\n");
            open = false;
        }
    } progress;
    sacd::audio::ExtractObserver observer;
    observer.track_started = [&progress](std::size_t position, std::uint8_t number, std::size_t selected) {
        // The numbered form is used when a track's position in the selection differs from its
        // number. For example, selecting tracks 3 and 5 makes track 3 position 1.
        std::string line =
            position == number
                ? i18n::trf(em::kTrackProgress, {{"i", position}, {"n", selected}})
                : i18n::trf(em::kTrackProgressNumbered, {{"number", int{number}}, {"i", position}, {"n", selected}});
        // Without a terminal each track gets one plain line and no redrawn progress.
        if (!progress.terminal) return print_line_err(line);
        progress.close();
        progress.text = std::move(line);
        progress.draw(0);
    };
    observer.frame_progress = [&progress](std::uint64_t done, std::uint64_t total) {
        constexpr std::uint64_t kRedrawNs = 500'000'000;
        // Redraws only while a line is open and at least half a second after the last draw. With
        // done 150 of total 600 it shows 25%; a zero total shows 100%.
        if (!progress.open || platform::monotonic_ns() - progress.drawn_ns < kRedrawNs) return;
        progress.draw(total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total));
    };
    observer.log = [&progress](std::string_view line) {
        // Closing first keeps a log message from being appended to a half-drawn progress line.
        progress.close();
        print_line_err(line);
    };
    // The pipeline asks between frames; once it has been told to stop, its failure is the stop.
    bool stop_seen = false;
    observer.cancelled = [&stop_seen] {
        if (platform::stop_signal() == platform::StopSignal::None) return false;
        // Remembers that the stop was requested, so the plan or write failure that follows is
        // reported as a cancellation, not an error.
        stop_seen = true;
        return true;
    };
    std::size_t finished = 0;
    observer.track_finished = [&finished, &progress](std::uint8_t) {
        // The count of finished tracks feeds the summary printed when a run is cancelled.
        ++finished;
        if (progress.open) progress.draw(100);
        progress.close();
    };

    auto summary = [&](const i18n::Message& message, std::size_t files) {
        // Whole seconds since start, with minutes not capped at 60. For example, 125 s shows as
        // "02" and "05", and 6000 s as "100" and "00".
        const std::uint64_t seconds = (platform::monotonic_ns() - started) / 1000000000ull;
        const std::string mm = two_digits(seconds / 60), ss = two_digits(seconds % 60);
        print_out(i18n::trf(message, {{"total", files}, {"mm", mm}, {"ss", ss}}) + "\n");
    };
    auto stopped = [&] {
        progress.close();
        summary(safety_msg::kCancelled, finished);
        // A terminate signal and an interrupt give different exit statuses.
        return platform::stop_signal() == platform::StopSignal::Terminate ? kExitTerminated : kExitInterrupted;
    };

    // Every area is planned (and every output path known) before the first file is written.
    std::vector<sacd::audio::AreaPlan> plans;
    for (std::size_t index : selected_areas) {
        // Planning can already see a stop request through observer.cancelled, so stop_seen is
        // checked on failure here too.
        auto plan = sacd::audio::plan_area(source, disc, index, options, tags, album, observer);
        if (!plan) {
            if (stop_seen) return stopped();
            fail("extract", plan.error());
            return kExitFailed;
        }
        plans.push_back(std::move(plan).value());
    }
    // Runs across every area's plan before anything is written, so colliding output paths stop the
    // run with no files created.
    if (auto distinct = sacd::audio::check_distinct_outputs(plans); !distinct) {
        fail("extract", distinct.error());
        return kExitFailed;
    }

    std::size_t total = 0, incomplete = 0;
    for (const sacd::audio::AreaPlan& plan : plans) {
        // Unsafe characters in the folder name are replaced before it is shown in the progress
        // line.
        progress.area = sacd::describe::replace_unsafe_chars(plan.folder.filename().string(), "\xEF\xBF\xBD");
        auto result = sacd::audio::write_area(source, plan, options, tags, observer);
        progress.close();
        if (!result) {
            if (stop_seen) return stopped();
            fail("extract", result.error());
            return kExitFailed;
        }
        if (result->gap_frames_dropped > 0) {
            // Frames at 75 per second, shown to the hundredth.
            const std::uint64_t centis = (result->gap_frames_dropped * 100 + 37) / 75;
            const std::string seconds = std::to_string(centis / 100) + "." + two_digits(centis % 100);
            print_line_err(i18n::trf(em::kGapsDropped, {{"n", result->gap_frames_dropped}, {"seconds", seconds}}));
        }
        const std::string folder = sacd::describe::replace_unsafe_chars(result->area_folder.string(), "\xEF\xBF\xBD");
        print_out(i18n::trf(em::kExtracted, {{"n", result->files}, {"folder", folder}}) + "\n");
        total += result->files;
        incomplete += result->incomplete_tracks;
    }
    // The total counts files over all written areas.
    summary(em::kDone, total);
    // Tracks the disc's audio did not fill were written and warned about; scripts see it here.
    return incomplete == 0 ? 0 : kExitFailed;
}

}  // namespace cli
