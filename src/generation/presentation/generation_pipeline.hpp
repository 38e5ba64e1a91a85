#pragma once
// The one-shot generation pipeline, shared by the synchronous route and the background task:
// documents, outline, layout picks, table of contents, slide content in batches of ten with
// their asset fill-in overlapping the next batch, the slide UI fill, one commit of the deck with
// its slides and image assets, export, response, webhook. Nothing of the deck is stored before
// every slide and asset is ready.
#include <optional>
#include <string>

#include "ai/calls/disconnect_checker.hpp"
#include "core/db/models/task_models.hpp"
#include "core/db/session.hpp"
#include "core/records/presentation_records.hpp"
#include "generation/presentation/generate_request.hpp"

namespace qv::generation {

inline constexpr size_t SLIDE_CONTENT_BATCH_SIZE = 10;

struct GenerationRunOptions {
  core::db::AsyncTaskModel* task = nullptr;  // the background form's record, or none
  std::optional<std::string> export_cookie_header;
  ai::calls::DisconnectChecker disconnect_checker;  // the synchronous form's client, or none
  bool export_presentation = true;  // off only for measurements of the server's own work
};

// Runs the pipeline. Every failure fires the failed webhook once; with a task record it is
// recorded there and none is returned, without one it is thrown (anything other than an HTTP
// error as 500 "Presentation generation failed"). A departed client (core::SseCancelled)
// cancels the run: nothing stored, no webhook.
std::optional<core::PresentationPathAndEditPath> generate_presentation_handler(const GeneratePresentationRequest& request,
                                                                              const std::string& presentation_id,
                                                                              const GenerationRunOptions& options,
                                                                              core::db::DbSession& session);

// The number of Markdown slides when there are any, else n_slides, else 0.
long long requested_slide_count(const GeneratePresentationRequest& request);

}  // namespace qv::generation
