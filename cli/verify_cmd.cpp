/*
 * Checks an SACD image file and reports the result as text or JSON, exiting non-zero when any
 * problem is found. `verify` builds a Verdict: an import check, then the three structure checks
 * from `add_structure`, then three audio checks per area from `add_area`, plus one entry per track
 * with its audio hash. Each check is added to the verdict before its work runs and filled in
 * afterwards through the returned reference, so the output order is fixed even when a step fails.
 * `render_text` and `render_json` read the same Verdict, and its problem count drives both the
 * summary line and the exit code.
 */
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/app.h"
#include "cli/messages.h"
#include "cli/tuning.h"
#include "cli/verify_messages.h"
#include "i18n/i18n.h"
#include "platform/file.h"
#include "platform/system.h"
#include "sacd/audio/audio_check.h"
#include "sacd/disc.h"
#include "sacd/edit/verify_image.h"
#include "sacd/error.h"
#include "sacd/image.h"

namespace cli {

namespace {

namespace m = verify_msg;
using i18n::tr;
using i18n::trf;

// A progress line goes out once a check has run this long, then at this interval.
constexpr std::uint64_t kProgressAfterNs = 2'000'000'000;

// Derived by `Check::status`: problems outrank a skip, so a check that was skipped but also holds
// problems reports Problems.
enum class Status { Ok, Problems, Skipped };

struct Check {
    std::string id;                   // JSON name
    std::optional<std::size_t> area;  // 1-based, for the checks of one area
    std::string label;                // in the selected language
    std::string note;                 // what an ok check covered, or why it was skipped
    std::vector<std::string> problems;
    bool skipped = false;

    Status status() const { return !problems.empty() ? Status::Problems : skipped ? Status::Skipped : Status::Ok; }
};

struct TrackHash {
    std::size_t area = 0;  // 1-based
    std::string area_label;
    sacd::audio::TrackAudio track;
};

struct Verdict {
    std::deque<Check> checks;  // checks are filled in through references while more are added
    std::vector<TrackHash> tracks;

    // Counts problem lines, not failed checks: one check with three problems adds three. Used for
    // the summary, the JSON `whole` flag and the exit code.
    std::size_t problems() const {
        std::size_t n = 0;
        for (const Check& c : checks) n += c.problems.size();
        return n;
    }
    // The returned reference stays valid while later checks are added, because push_back on a
    // deque never invalidates references to existing elements; a vector would.
    Check& add(std::string id, std::string label, std::optional<std::size_t> area = std::nullopt) {
        checks.push_back(Check{std::move(id), area, std::move(label), {}, {}, false});
        return checks.back();
    }
};

// Returns the same check so a fresh `v.add(...)` can be skipped in one expression.
Check& skip(Check& c, std::string reason) {
    c.skipped = true;
    c.note = std::move(reason);
    return c;
}

std::string area_label(const sacd::DiscArea& area) {
    const sacd::AreaToc* toc = area.area_toc();
    return tr(toc && toc->multichannel ? m::kMultichannelArea : m::kStereoArea);
}

// All three checks are added before the structure is read, so they appear even when reading fails.
// In that case the read error is charged to the mirrors check and the other two are skipped.
void add_structure(Verdict& v, const sacd::Disc& disc, sacd::ByteSource& source) {
    Check& layout = v.add("layout", tr(m::kCheckLayout));
    Check& mirrors = v.add("mirrors", tr(m::kCheckMirrors));
    Check& bridge = v.add("bridge", tr(m::kCheckBridge));
    auto report = sacd::edit::verify_structure(disc, source);
    if (!report) {
        mirrors.problems.push_back(trf(m::kReadFailed, {{"error", report.error().display()}}));
        skip(layout, tr(m::kNotRead));
        skip(bridge, tr(m::kNotRead));
        return;
    }
    layout.problems = report->layout_issues;
    // The count is the disc's top-level regions, plus one for a tail, plus for each area its toc1
    // and toc2 entries, its gap entries and one more. For example, 2 regions, a tail and one area
    // with toc1 size 1, no gap and toc2 size 1 give 2+1+1+1+0+1 = 6.
    std::size_t regions = disc.regions.size() + (disc.tail ? 1 : 0);
    for (const auto& a : disc.areas) regions += a.toc1.size() + 1 + a.gap.size() + a.toc2.size();
    layout.note = trf(m::kRegions, {{"n", regions}});

    mirrors.note = trf(m::kCopiesCompared, {{"n", report->mirrors.compared}});
    for (const auto& d : report->mirrors.differences) {
        using Kind = sacd::edit::MirrorDifference::Kind;
        // Only a Bytes difference names the structure; any other kind reports just the copy and
        // primary sector numbers.
        std::string text = d.kind == Kind::Bytes
                               ? trf(m::kMirrorDiffers,
                                     {{"structure", d.structure}, {"copy", d.copy_lsn}, {"primary", d.primary_lsn}})
                               : trf(m::kBlockShape, {{"copy", d.copy_lsn}, {"primary", d.primary_lsn}});
        // An area of 0 marks a difference outside any area; otherwise the text is wrapped with the
        // area number.
        if (d.area != 0) text = trf(m::kMirrorInArea, {{"area", d.area}, {"text", text}});
        mirrors.problems.push_back(std::move(text));
    }

    // A missing bridge is a skip, not a problem; only a fault reported on a present bridge counts.
    if (!report->bridge.present) skip(bridge, tr(m::kNoBridge));
    else if (report->bridge.fault) bridge.problems.push_back(report->bridge.fault->display());
}

// Formats in two passes: the DST or plain message is filled in with the caller's arguments first,
// then the result is filled in with the fault count, the time of the first fault and the first
// error.
std::string faults_text(const sacd::audio::FrameFaults& f, bool dst, const i18n::Message& dst_text,
                        const i18n::Message& plain_text, std::initializer_list<i18n::Arg> more) {
    std::string text = i18n::format(tr(dst ? dst_text : plain_text), more);
    return i18n::format(text, {{"bad", f.count}, {"time", f.first_time.to_string()}, {"error", f.first_error}});
}

void add_area(Verdict& v, const sacd::Disc& disc, std::size_t index, sacd::ByteSource& source) {
    const std::string name = area_label(disc.areas[index]);
    // Areas are numbered from 1 in the report, while `index` counts from 0.
    const std::size_t number = index + 1;
    Check& sectors = v.add("audio_sectors", trf(m::kCheckSectors, {{"area", name}}), number);
    Check& windows = v.add("track_lengths", trf(m::kCheckWindows, {{"area", name}}), number);
    Check& frames = v.add("frames", trf(m::kCheckFrames, {{"area", name}}), number);

    const std::uint64_t started = platform::monotonic_ns();
    std::uint64_t next_line = started + kProgressAfterNs;
    sacd::audio::AudioCheckObserver observer;
    observer.tuning = tuning_from_environment();
    // Progress is throttled. Nothing is printed before two seconds have passed, then at most once
    // every two seconds, and never on the final call where done equals total. For example, calls
    // at 1.5 s and 2.1 s print only at 2.1 s, and the next line can come at 4.1 s or later.
    observer.progress = [&](std::uint64_t done, std::uint64_t total) {
        const std::uint64_t now = platform::monotonic_ns();
        if (now < next_line || done == total) return;
        next_line = now + kProgressAfterNs;
        print_line_err(trf(m::kProgress, {{"area", name}, {"done", done}, {"total", total}}));
    };
    const sacd::audio::AreaAudio audio = sacd::audio::check_area_audio(source, disc, index, observer);

    // When audio cannot be read, the error is charged to the stage where checking stopped, with
    // sectors as the default. If it stopped at Windows or Frames, the sector pass had finished, so
    // its counts are still shown. Any later check that is still clean is then marked skipped.
    if (audio.unreadable) {
        using Stage = sacd::audio::AreaAudio::Stage;
        const Stage at = audio.stopped_at;
        Check& failed = at == Stage::Windows ? windows : at == Stage::Frames ? frames : sectors;
        failed.problems.push_back(*audio.unreadable);
        if (at == Stage::Windows || at == Stage::Frames)
            sectors.note = trf(m::kSectorsAndFrames, {{"sectors", audio.sectors}, {"frames", audio.frames}});
        for (Check* later : {&windows, &frames})
            if (later->problems.empty()) skip(*later, tr(m::kAudioNotRead));
        return;
    }
    sectors.note = trf(m::kSectorsAndFrames, {{"sectors", audio.sectors}, {"frames", audio.frames}});
    windows.note = trf(m::kTracksExact, {{"n", audio.tracks.size()}});
    frames.note = audio.dst ? trf(m::kDstDecoded, {{"n", audio.frames}, {"threads", audio.workers}})
                            : trf(m::kPlainComplete, {{"n", audio.frames}});
    // Every track goes into the hash list, whether or not its length or frames are at fault.
    for (const auto& t : audio.tracks) {
        if (t.frames != t.expected_frames)
            windows.problems.push_back(
                trf(m::kTrackLength, {{"n", int{t.number}}, {"expected", t.expected_frames}, {"found", t.frames}}));
        if (t.faults.count != 0)
            frames.problems.push_back(faults_text(t.faults, audio.dst, m::kTrackFramesBadDst, m::kTrackFramesBadPlain,
                                                  {{"n", int{t.number}}, {"frames", t.frames}}));
        v.tracks.push_back(TrackHash{number, name, t});
    }
    // Faulty frames that lie outside all tracks are reported under the frames check as a separate
    // problem.
    if (audio.outside_tracks.count != 0)
        frames.problems.push_back(faults_text(audio.outside_tracks, audio.dst, m::kOutsideBadDst, m::kOutsideBadPlain, {}));
}

// If the image cannot be opened or its disc is not recognised, only the import check holds a
// problem. The structure checks are added as skipped, and no area checks are added.
Verdict verify(const std::string& path) {
    Verdict v;
    Check& import = v.add("import", tr(m::kCheckImport));
    auto image = sacd::open_image(path);
    bool read = false;
    if (!image) {
        import.problems.push_back(tr(msg::kCouldNotReadImage) + ": " + sacd::render_error(image.error()));
    } else if (image->disc.is_not_recognised()) {
        std::string text = tr(msg::kNotRecognised);
        if (const auto reason = image->disc.not_recognised_reason(); !reason.empty())
            text += " (" + std::string(reason) + ")";
        import.problems.push_back(std::move(text));
    } else {
        read = true;
    }
    if (!read) {
        // Uses the same ids and labels as `add_structure`, so the report keeps the same checks
        // whether or not the image was read.
        for (auto [id, label] : {std::pair{"layout", &m::kCheckLayout}, std::pair{"mirrors", &m::kCheckMirrors},
                                 std::pair{"bridge", &m::kCheckBridge}})
            skip(v.add(id, tr(*label)), tr(m::kNotRead));
        return v;
    }
    const sacd::Disc& disc = image->disc;
    add_structure(v, disc, image->source);
    for (std::size_t a = 0; a < disc.areas.size(); ++a) add_area(v, disc, a, image->source);
    return v;
}

std::string summary(std::size_t problems) {
    if (problems == 0) return tr(m::kWhole);
    if (problems == 1) return tr(m::kOneProblemFound);
    return trf(m::kProblemsFound, {{"n", problems}});
}

// Ok checks print the note when there is one. A single problem goes on the label's line; several
// give a count line followed by one indented line per problem.
std::string render_text(const Verdict& v) {
    std::string out;
    for (const Check& c : v.checks) {
        switch (c.status()) {
            case Status::Ok:
                out += c.note.empty() ? trf(m::kOk, {{"check", c.label}}) : trf(m::kOkWith, {{"check", c.label}, {"detail", c.note}});
                break;
            case Status::Skipped: out += trf(m::kSkipped, {{"check", c.label}, {"reason", c.note}}); break;
            case Status::Problems:
                if (c.problems.size() == 1) {
                    out += c.label + ": " + c.problems[0];
                } else {
                    out += trf(m::kProblems, {{"check", c.label}, {"n", c.problems.size()}});
                    for (const std::string& p : c.problems) out += "\n  " + p;
                }
                break;
        }
        out += '\n';
    }
    if (!v.tracks.empty()) {
        out += tr(m::kHashesHeading) + "\n";
        for (const TrackHash& t : v.tracks) {
            // A track without a hash is still listed, with a placeholder text in place of the
            // digest.
            const std::string hash = t.track.sha256 ? sacd::audio::hex(*t.track.sha256) : tr(m::kNoHash);
            out += trf(m::kHashLine, {{"area", t.area_label}, {"n", int{t.track.number}}, {"hash", hash}}) + "\n";
        }
    }
    return out + summary(v.problems()) + "\n";
}

std::string render_json(const Verdict& v, const std::string& path) {
    using Json = nlohmann::ordered_json;
    // ordered_json keeps keys in insertion order, so the fields appear in the order they are set
    // here.
    Json j;
    j["image"] = path;
    j["whole"] = v.problems() == 0;
    j["problems"] = v.problems();
    j["checks"] = Json::array();
    for (const Check& c : v.checks) {
        Json check;
        check["check"] = c.id;
        if (c.area) check["area"] = *c.area;
        check["label"] = c.label;
        check["status"] = c.status() == Status::Ok ? "ok" : c.status() == Status::Skipped ? "skipped" : "problems";
        check["note"] = c.note;
        check["problems"] = c.problems;
        j["checks"].push_back(std::move(check));
    }
    j["tracks"] = Json::array();
    for (const TrackHash& t : v.tracks) {
        Json track;
        track["area"] = t.area;
        track["track"] = t.track.number;
        track["frames"] = t.track.frames;
        track["expected_frames"] = t.track.expected_frames;
        track["bad_frames"] = t.track.faults.count;
        // A missing hash becomes JSON null rather than an empty string.
        track["sha256"] = t.track.sha256 ? Json(sacd::audio::hex(*t.track.sha256)) : Json(nullptr);
        j["tracks"].push_back(std::move(track));
    }
    j["summary"] = summary(v.problems());
    // Texts from the image (a not-recognised reason) may hold any bytes: they are replaced, not
    // allowed to make the report unwritable.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

int verify_cmd(const std::vector<std::string>& args) {
    bool json = false;
    std::optional<std::string> path;
    // Accepts `--json` anywhere and exactly one path. Any other argument starting with a dash,
    // including a lone "-", is a usage error, while an empty argument is taken as the path.
    for (const std::string& a : args) {
        if (a == "--json") json = true;
        else if (!a.empty() && a[0] == '-') {
            fail("verify", trf(msg::kUnknownFlag, {{"arg", a}}));
            return kExitUsage;
        } else if (path) {
            fail("verify", trf(msg::kExtraArgument, {{"arg", a}}));
            return kExitUsage;
        } else {
            path = a;
        }
    }
    if (!path) {
        fail_with_usage("verify", tr(msg::kNoPath));
        return kExitUsage;
    }
    // Refusing a non-regular file counts as a failed check, not a usage error.
    if (refuse_non_regular_image("verify", *path)) return kExitFailed;

    const Verdict verdict = verify(*path);
    print_out(json ? render_json(verdict, *path) : render_text(verdict));
    // Exits 0 only when no check holds any problem; skipped checks alone do not fail the run.
    return verdict.problems() == 0 ? 0 : kExitFailed;
}

}  // namespace cli
