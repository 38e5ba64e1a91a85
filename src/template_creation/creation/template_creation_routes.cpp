/*
 * Serves the HTTP routes that make a template from an uploaded deck, either step by step or as one
 * background task. In the stepwise path, init stores a row with raw layouts only, the layouts
 * route generates layouts and returns them without storing, the patch route stores chosen ones,
 * and the blocks route derives components and theme from what is stored. The background path
 * writes a task row and schedules a job, and a retry reuses that row. Handlers check the request
 * and the stored row before they take a job slot, so refused requests use no generation capacity.
 */
#include "template_creation/creation/template_creation_routes.hpp"

#include <spdlog/spdlog.h>

#include <set>

#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/tasks/async_task_status.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/tasks/task_lease.hpp"
#include "records/errors.hpp"
#include "template_creation/creation/create_template_job.hpp"
#include "template_creation/creation/generation_threads.hpp"
#include "template_creation/creation/layout_patch.hpp"
#include "template_creation/creation/merge_and_theme.hpp"
#include "template_creation/creation/slide_layout_batch.hpp"
#include "template_creation/creation/template_job_limits.hpp"
#include "template_creation/creation/template_source.hpp"
#include "template_creation/creation/template_task_progress.hpp"
#include "template_creation/library/template_assets.hpp"
#include "template_creation/library/template_record.hpp"
#include "template_creation/prompted_layout/prompted_layout_route.hpp"
#include "util/utf8.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/route_doc.hpp"
#include "web/router.hpp"

namespace qv::template_creation {

namespace {

using web::json_route_doc;

using core::db::AsyncTaskModel;
using core::db::TemplateV2;


// Does its work within the request and answers with the bare template id as a JSON string. The
// source is prepared before a session is opened, so no session is held during that work.
web::Response init_template(web::Request& request) {
  const auto body = web::body_record<InitTemplateRequest>(request);
  const TemplateSource source = _prepare_template_source(body, "[template.init]");
  TemplateV2 row;
  row.id = core::new_uuid();
  row.name = _derive_template_name(body.name, source.file, body.pptx_url);
  row.description = body.description;
  row.raw_layouts = source.raw_layouts_json;
  // Null means that no layouts are stored yet: a patch then starts from an empty set, and
  // generate_template_blocks answers 400.
  row.layouts = nullptr;
  Json assets = Json::object();
  assets["pptx_url"] = body.pptx_url;
  set_template_icon_type(assets, request_icon_type(body.icon_type));
  assets["fonts"] = font_map_json(source.fonts);
  assets["slide_image_urls"] = body.slide_image_urls;
  assets["images"] = _collect_image_urls_from_layouts(source.raw_layouts_json);
  // Kept in step with the layouts column, which has no entries yet.
  assets["layout_indexes"] = Json::array();
  row.assets = std::move(assets);
  auto session = core::db::open_session();
  core::db::Table<TemplateV2>::insert(session, row);
  spdlog::info("[template.init] template {} made from {} slides", row.id, source.raw_layouts.layouts.size());
  return web::Response::json(201, Json(row.id));
}

// Queues the whole creation as a background task and answers with the task, not the template. The
// job is scheduled last, when its row is already stored.
web::Response create_template(web::Request& request) {
  const auto body = web::body_record<CreateTemplateRequest>(request);
  resolve_template_pptx(body.pptx_url);  // nothing is converted yet
  // Taken before the task row is written, so a refusal here leaves no pending task behind that
  // nothing would run.
  QueuedTemplateJob queued = TEMPLATE_JOB_LIMITER().enqueue_background(current_template_job_owner());

  AsyncTaskModel task;
  task.type = std::string(ASYNC_TASK_TYPE_TEMPLATE_CREATE);
  task.status = "pending";
  task.message = "Queued for template creation";
  // The full request is kept on the task, which lets a retry rebuild it without the client sending
  // it again.
  task.payload = records::dump(body);
  // The template id is chosen now, before any template exists, and this is attempt 1. A retry
  // keeps the id and uses it to find out whether the template was stored after all.
  TemplateTaskIdentity identity{task.id, core::new_uuid(), 1};
  // Progress starts at 0 of as many slides as there are images. No file has been opened yet, so
  // the name comes from the request or the URL alone.
  task.data = _template_task_progress_data(identity, 0, static_cast<long long>(body.slide_image_urls.size()), nullptr,
                                           _derive_template_name(body.name, std::nullopt, body.pptx_url),
                                           first_slide_image_thumbnail(body.slide_image_urls));
  core::claim_new_task(task);
  auto session = core::db::open_session();
  core::db::Table<AsyncTaskModel>::insert(session, task);
  // Read back so that the answer shows the task as stored.
  auto stored = core::shown_async_task(session, task.id);
  if (!stored) throw web::HttpError(500, "Template creation failed");
  schedule_create_template_task(task.id, core::get_current_owner_id(), std::move(queued));
  return web::Response::json(201, core::async_task_json(*stored));
}

// Starts a failed task again under the same task id and template id. Each check has its own
// answer: 404 for an unknown task, 400 for another type, and 409 for a task whose state or stored
// data does not allow a retry.
web::Response retry_create_template(web::Request& request) {
  auto session = core::db::open_session();
  auto task = core::db::Table<AsyncTaskModel>::get(session, std::string(request.path_param("task_id")));
  if (!task) throw web::HttpError(404, "No async task found");
  if (task->type != ASYNC_TASK_TYPE_TEMPLATE_CREATE) throw web::HttpError(400, "Only template creation tasks can be retried");
  if (task->status != "error") throw web::HttpError(409, "Only failed template creation tasks can be retried");
  if (!task->payload.is_object()) throw web::HttpError(409, "Template task does not contain retry data");
  TemplateTaskIdentity identity = template_task_identity(*task);
  if (util::utf8::is_blank(identity.template_v2_id)) throw web::HttpError(409, "Template task does not contain a template id");
  // A task can be marked failed although its template row was written; running it again would use
  // an id that is already taken.
  if (core::db::row_exists<TemplateV2>(session, identity.template_v2_id))
    throw web::HttpError(409, "Template has already been created");
  CreateTemplateRequest body;
  try {
    body = records::parse<CreateTemplateRequest>(task->payload);
  } catch (const records::ValidationError&) {
    // Answers 409 because the stored payload is at fault, not the request being served.
    throw web::HttpError(409, "Template task contains invalid retry data");
  }
  // Taken before the task is changed, so a refusal here leaves it in "error" and it can be retried
  // later.
  QueuedTemplateJob queued = TEMPLATE_JOB_LIMITER().enqueue_background(current_template_job_owner());

  // Only the attempt number changes, from 1 to 2 on the first retry, so two runs of one task can
  // be told apart.
  identity.attempt += 1;
  task->status = "pending";
  task->message = "Queued for template creation retry";
  task->error = nullptr;
  task->data = _template_task_progress_data(identity, 0, static_cast<long long>(body.slide_image_urls.size()), nullptr,
                                            _derive_template_name(body.name, std::nullopt, body.pptx_url),
                                            first_slide_image_thumbnail(body.slide_image_urls));
  // From "error" only: two retries at once start one run, and the second is told why.
  if (!core::save_task_from(session, *task, "error"))
    throw web::HttpError(409, "Only failed template creation tasks can be retried");
  schedule_create_template_task(task->id, core::get_current_owner_id(), std::move(queued));
  return web::Response::json(202, core::async_task_json(*task));
}

// Generates layouts for the requested slides and returns them in the order asked for, without
// changing the template. The batch succeeds or fails as a whole.
web::Response create_template_slide_layouts(web::Request& request) {
  const auto body = web::body_record<CreateTemplateLayoutsRequest>(request);
  auto session = core::db::open_session();
  const TemplateV2 row = load_visible_template(session, body.template_id);
  _require_private_template(row);
  if (!row.raw_layouts.is_object()) throw web::HttpError(400, "Template raw layouts are unavailable");
  slides::RawSlideLayouts raw;
  try {
    raw = records::parse<slides::RawSlideLayouts>(row.raw_layouts);
  } catch (const records::ValidationError&) {
    throw web::HttpError(500, "Template raw layouts are invalid");
  }
  const std::vector<long long> requested = body.requested();
  // Only the upper bound is checked here; negative indexes were already refused by the request's
  // own rules.
  for (long long index : requested)
    if (index >= static_cast<long long>(raw.layouts.size())) throw web::HttpError(400, "Invalid slide index");
  const auto image_urls = _get_template_slide_image_urls(row.assets);
  std::vector<SlideLayoutJob> jobs;
  for (long long index : requested) {
    // The list may be shorter than the deck or have gaps. All slides are checked before generation
    // begins, so one missing image costs no model calls.
    if (index >= static_cast<long long>(image_urls.size()) || !image_urls[index])
      throw web::HttpError(400, "Slide image URL is unavailable for requested slide index");
    // Points into raw, which must stay alive and unchanged until the jobs have finished.
    jobs.push_back(SlideLayoutJob{index, &raw.layouts[index], *image_urls[index]});
  }

  // Held until the handler returns, so the slot covers the whole generation.
  TemplateJobSlot slot = TEMPLATE_JOB_LIMITER().take_slot_or_refuse(current_template_job_owner());
  const auto fonts = _get_template_fonts(row.assets);
  CreateTemplateLayoutsResponse out;
  try {
    std::vector<slides::SlideLayout> layouts = _run_template_generation_thread([&] {
      std::vector<std::optional<slides::SlideLayout>> results(jobs.size());
      // Slides finish in varying order, so each result goes to its job's position: for indices {4,
      // 1}, slide 1 lands in results[1] even if it finishes first. The callback runs on this one
      // thread, so results needs no lock.
      run_slide_layout_jobs(jobs, make_slide_layout_generator(fonts, SLIDE_LAYOUT_GENERATION_MAX_TOKENS),
                            [&](size_t position, slides::SlideLayout layout) { results[position] = std::move(layout); });
      std::vector<slides::SlideLayout> ordered;
      // Each entry is set by now, because the run either delivers every job or throws.
      for (auto& r : results) ordered.push_back(std::move(*r));
      return ordered;
    });
    // Repeated ids fail the batch: checked before the random suffixes, which would hide them.
    require_unique_slide_layout_ids(layouts);
    slides::SlideLayouts suffixed = _with_randomized_layout_ids(std::move(layouts));
    // Pairing by position works because the suffix step keeps the order of the layouts.
    for (size_t i = 0; i < jobs.size(); ++i)
      out.layouts.push_back(CreatedTemplateSlideLayout{jobs[i].index, std::move(suffixed.layouts[i])});
  } catch (...) {
    // Provider and system failures go on unchanged; only unusable model output becomes the fixed
    // 500 message, with its details kept to the log.
    if (!is_invalid_output_error(std::current_exception())) throw;
    try {
      throw;
    } catch (const std::exception& e) {
      spdlog::error("[template.layouts.create] template {}: {}", row.id, e.what());
    }
    throw web::HttpError(500, "Slide layout creation produced invalid output");
  }
  return web::Response::json(200, records::dump(out));
}

// Stores layouts at their slide indexes and answers with the updated template. The body is parsed
// before the lock is taken, so a malformed request does not wait behind another patch.
web::Response patch_template_slide_layout(web::Request& request) {
  const std::string template_id(request.path_param("template_id"));
  const auto body = web::body_record<PatchTemplateSlideLayoutRequest>(request);
  // Declared before the session and therefore released after it, so the read, the merge, the write
  // and the final read for the answer all happen under the lock.
  TemplateLayoutPatchLock lock(template_id);
  auto session = core::db::open_session();
  const TemplateV2 row = load_visible_template(session, template_id);
  _require_private_template(row);
  const MergedTemplateLayouts merged = _merge_template_layout_items(row, body.items());
  // Starts from the stored assets so that keys this route does not touch, such as fonts and image
  // URLs, survive the update.
  Json assets = row.assets.is_object() ? row.assets : Json::object();
  assets["layout_indexes"] = merged.indexes;
  // When the layouts yield no icon type, the stored one stays.
  if (auto icon = _most_common_icon_type_in_layouts(merged.layouts)) set_template_icon_type(assets, *icon);
  // Layouts and assets are written in one update because layout_indexes has to match the layouts
  // entry for entry; the next patch uses it to tell which slide each layout belongs to.
  core::db::Table<TemplateV2>::update_owned(
      session, row.id, core::db::OwnerCondition::exactly(row.owner_id),
      {{"layouts", core::db::json_param(stored_json(merged.layouts))}, {"assets", core::db::json_param(assets)}});
  spdlog::info("[template.patch_layout] template {} holds {} layouts", row.id, merged.indexes.size());
  return web::Response::json(200, visible_template_record_json(session, template_id, request));
}

// Computes components and theme from the stored layouts, so at least one patch must have stored
// some after init.
web::Response generate_template_blocks(web::Request& request) {
  const auto body = web::body_record<GenerateTemplateBlocksRequest>(request);
  auto session = core::db::open_session();
  const TemplateV2 row = load_visible_template(session, body.template_id);
  _require_private_template(row);
  if (row.layouts.is_null()) throw web::HttpError(400, "Template layouts are unavailable");
  slides::SlideLayouts layouts;
  try {
    layouts = _coerce_template_slide_layouts(row.layouts);
  } catch (const records::ValidationError&) {
    throw web::HttpError(500, "Template layouts are invalid");
  }
  TemplateJobSlot slot = TEMPLATE_JOB_LIMITER().take_slot_or_refuse(current_template_job_owner());
  const MergedComponentsAndTheme finish =
      merge_components_and_theme(layouts, _get_template_fonts(row.assets), "[template.generate_blocks]");
  core::db::Assignments changes{{"merged_components", core::db::json_param(stored_json(finish.merged))}};
  // Merged components are written even when empty, replacing earlier ones, but a missing theme is
  // left out of the update so that a failed generation does not erase the stored theme.
  if (finish.theme) changes.emplace_back("theme", core::db::json_param(stored_json(*finish.theme)));
  core::db::Table<TemplateV2>::update_owned(session, row.id, core::db::OwnerCondition::exactly(row.owner_id), changes);
  return web::Response::json(200, visible_template_record_json(session, body.template_id, request));
}

}  // namespace

// Binds each handler to its path together with the schemas shown in the documentation. The success
// status given here is for the documentation and has to agree with the one the handler sends, 201
// or 202 where it is not the default.
void register_template_creation_routes(web::Router& router) {
  router.post("/init", init_template,
              json_route_doc("Init Template", records::json_schema<InitTemplateRequest>(), Json{{"type", "string"}},
                             201));
  router.post("/async", create_template,
              json_route_doc("Create Template", records::json_schema<CreateTemplateRequest>(), core::async_task_schema(), 201));
  // The request schema is null because a retry takes only the task id from the path and reads
  // everything else from the stored task.
  web::RouteDoc retry = json_route_doc("Retry Create Template", Json(), core::async_task_schema(), 202);
  router.post("/async/{task_id}/retry", retry_create_template, std::move(retry));
  register_prompted_layout_route(router);
  router.post("/layouts/create", create_template_slide_layouts,
              json_route_doc("Create Template Slide Layouts", records::json_schema<CreateTemplateLayoutsRequest>(),
                           records::json_schema<CreateTemplateLayoutsResponse>()));
  router.post("/generate-blocks", generate_template_blocks,
              json_route_doc("Generate Template Blocks", records::json_schema<GenerateTemplateBlocksRequest>(),
                           records::json_schema<TemplateResponse>()));
  router.patch("/{template_id}/layouts", patch_template_slide_layout,
               json_route_doc("Patch Template Slide Layout", records::json_schema<PatchTemplateSlideLayoutRequest>(),
                            records::json_schema<TemplateResponse>()));
}

}  // namespace qv::template_creation
