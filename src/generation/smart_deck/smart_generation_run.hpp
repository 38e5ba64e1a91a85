#pragma once
// Smart generation inside the server, for the routes of the second API version: the Smart
// stream is run and read here instead of by a client, the finished deck is exported, and the
// background form keeps its task record up to date.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/presentation_records.hpp"
#include "core/tasks/per_user_limit.hpp"
#include "generation/presentation/generate_request.hpp"

namespace qv::generation {

inline constexpr std::string_view ASYNC_TASK_TYPE_SMART_PRESENTATION_GENERATE = "presentation.smart.generate";

// Runs the deck's Smart stream to its end and exports the deck under its title (its id when it
// has none). `on_created` gets the number of slides created so far at every slide event. The
// stream's error detail becomes HttpError 500 when it did not complete; export failures pass.
core::PresentationPathAndEditPath generate_and_export_smart_presentation(
    const std::string& presentation_id, ExportFormat export_as, const std::optional<std::string>& export_cookie_header,
    const std::function<void(long long created)>& on_created = {});

// The background task: under `owner_id`'s context, moves the task record from its start
// message through the per-slide progress to "completed" with the export's links, or to "error"
// with the failure. A task or deck that is gone ends it silently. It runs once `place` (in the
// user's line of generations) comes to its turn.
void run_generate_smart_presentation_task(const std::string& task_id, const std::string& presentation_id,
                                          ExportFormat export_as, const std::optional<std::string>& export_cookie_header,
                                          const std::optional<std::string>& owner_id, core::PerUserLimit::Place place);

}  // namespace qv::generation
