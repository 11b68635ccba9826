#include "sacd/edit/plan.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "sacd/edit/apply.h"
#include "sacd/edit/reflow.h"

namespace sacd::edit {

namespace {

EditError failed_at(std::size_t index, EditError error) {
    return EditError(edit_errors::PlanEditFailed{index, std::make_shared<const EditError>(std::move(error))});
}

// The area of a track-text edit, or nothing for every other kind.
std::optional<std::uint8_t> track_text_area(const MetadataEdit& edit) {
    if (auto* e = edit.as<edits::SetTrackField>()) return e->area;
    if (auto* e = edit.as<edits::SetTrackPhonetic>()) return e->area;
    return std::nullopt;
}

bool track_text_overflow(const EditError& error) {
    auto* too_long = error.as<edit_errors::FieldTooLong>();
    return too_long && too_long->field == "TrackText.block";
}

}  // namespace

platform::Result<Disc, EditError> apply_plan_with_grow(const Disc& disc, std::span<const MetadataEdit> plan,
                                                       ApplyNotes* notes) {
    if (disc.is_not_recognised()) return platform::err(EditError(edit_errors::DiscNotTyped{}));
    Disc working = disc;
    ApplyNotes plan_notes;
    // Each area grows at most once per plan, and always straight to its largest block: a second
    // overflow in the same area means the text cannot fit at all.
    std::vector<std::uint8_t> grown;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        auto applied = apply_in_place(working, plan[i], &plan_notes);
        if (applied) continue;
        EditError error = std::move(applied).error();
        const auto area = track_text_area(plan[i]);
        if (!track_text_overflow(error) || !area || std::find(grown.begin(), grown.end(), *area) != grown.end())
            return platform::err(failed_at(i, std::move(error)));
        auto room = make_track_text_room(working, *area);
        if (!room) return platform::err(EditError(edit_errors::Reflow{std::move(room).error()}));
        grown.push_back(*area);
        working = std::move(room).value();
        auto retried = apply_in_place(working, plan[i], &plan_notes);
        if (!retried) return platform::err(failed_at(i, std::move(retried).error()));
    }
    if (notes) notes->repairs.insert(notes->repairs.end(), plan_notes.repairs.begin(), plan_notes.repairs.end());
    return working;
}

}  // namespace sacd::edit
