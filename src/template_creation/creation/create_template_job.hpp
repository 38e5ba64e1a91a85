#pragma once
// Background template creation: the task record queued by POST /async (or set back by a
// retry) is run by `_run_create_template_task` on a thread of the background runner. It waits
// for a template job slot, converts the deck, generates every slide's layout (committing the
// task's progress as each slide finishes), clusters the components, derives the theme, and
// only then stores the template under the id fixed when the task was queued, so that a failed
// run leaves no template behind and a retry can make the same one.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/models/template_models.hpp"
#include "core/db/session.hpp"
#include "template_creation/creation/creation_records.hpp"
#include "template_creation/creation/slide_layout_batch.hpp"
#include "template_creation/creation/template_job_limits.hpp"

namespace qv::template_creation {

// Runs the task under the owner's context (admin flag off) and records its outcome in the task;
// never raises. `queued` is the owner's place among queued jobs, given back when it ends.
void _run_create_template_task(const std::string& task_id, const std::optional<std::string>& owner_id,
                               std::shared_ptr<QueuedTemplateJob> queued);

// Starts `_run_create_template_task` on the background runner.
void schedule_create_template_task(const std::string& task_id, const std::optional<std::string>& owner_id,
                                   QueuedTemplateJob queued);

// The finished task's message: "Template creation completed", or, when some slide was made
// with less than the full analysis, "Template creation completed with warnings: " and each
// warning, "; " between them (they are also in the task data's "warnings").
std::string _template_creation_completed_message(const std::vector<std::string>& warnings);

// The generator every slide of background creation and /layouts/create uses; tests replace it.
void set_slide_layout_generator_factory(
    std::function<SlideLayoutGenerator(const slides::TemplateFontMap& fonts, int max_tokens)> factory);
SlideLayoutGenerator make_slide_layout_generator(const slides::TemplateFontMap& fonts, int max_tokens);

}  // namespace qv::template_creation
