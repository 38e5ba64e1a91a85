/*
 * Runs a queued template creation from its task record to a stored template. The entry point sets
 * the owner, waits for a job slot, and then opens a session and loads the task. The run checks the
 * payload, converts the deck, generates the slide layouts, merges components and theme, and
 * inserts the template row. Along the way it commits progress to the same task record, which is
 * how the outcome is reported. Failures inside the run are turned into an error state on that
 * record, while failures around it are logged.
 */
#include "template_creation/creation/create_template_job.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "assets/template_intake/preview_dimensions.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/tasks/concurrent_service.hpp"
#include "core/tasks/task_lease.hpp"
#include "template_creation/creation/generation_threads.hpp"
#include "template_creation/creation/merge_and_theme.hpp"
#include "template_creation/creation/template_source.hpp"
#include "template_creation/creation/template_task_progress.hpp"
#include "template_creation/creation/text_slot_check.hpp"
#include "template_creation/library/template_assets.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::template_creation {

namespace {

using core::db::AsyncTaskModel;

// Decks are drawn on the 1280 x 720 stage; a source of another aspect was fitted into it.
std::optional<std::string> fitted_slide_size_note(const std::filesystem::path& deck) {
  const auto [width, height] = assets::_preview_dimensions_from_pptx(deck);
  // The height alone decides whether a note is needed: a preview of the standard height already
  // fits the stage.
  if (height == assets::PREVIEW_HEIGHT) return std::nullopt;
  return "the source's slides (" + std::to_string(width) + " x " + std::to_string(height) +
         ") are fitted into the 16:9 deck stage: scaled alike both ways and centred, the background filling the "
         "edges";
}
using core::db::TemplateV2;

// Guards the factory below. Being a function-local static, it is constructed on first use and is
// ready even for calls made during static initialisation.
std::mutex& generator_mutex() {
  static std::mutex m;
  return m;
}
// Empty until a factory is set, and an empty one selects the configured generator. Access it with
// the mutex held.
std::function<SlideLayoutGenerator(const slides::TemplateFontMap&, int)>& generator_factory() {
  static std::function<SlideLayoutGenerator(const slides::TemplateFontMap&, int)> factory;
  return factory;
}

// A job's run: the task record, its session, the progress it writes.
class CreationRun {
 public:
  // Holds references, so the session and the task must outlive the run.
  CreationRun(core::db::DbSession& session, AsyncTaskModel& task) : session_(session), task_(task) {}

  void progress(long long created, long long remaining, const std::set<long long>* finished,
                const std::optional<std::string>& name, const std::optional<std::string>& thumbnail,
                const std::vector<std::string>& warnings = {}) {
    // The data is rebuilt from nothing on each call, after the identity has been read from the
    // task. Warnings passed to an earlier call are therefore not carried over.
    task_.data = _template_task_progress_data(template_task_identity(task_), created, remaining, finished, name, thumbnail);
    if (!warnings.empty()) task_.data["warnings"] = warnings;
    // The commit also saves any status, message or error set since the last one.
    commit_template_task(session_, task_);
  }
  // These setters change the record in memory. Nothing is saved until the next `progress` or
  // `commit`.
  void message(std::string text) { task_.message = std::move(text); }
  void status(std::string text) { task_.status = std::move(text); }
  void error(Json value) { task_.error = std::move(value); }
  void commit() { commit_template_task(session_, task_); }

 private:
  core::db::DbSession& session_;
  AsyncTaskModel& task_;
};

// Step "all layouts with progress": one commit per finished slide, then the id rules.
slides::SlideLayouts generate_layouts_with_progress(CreationRun& run, const TemplateSource& source,
                                                    const CreateTemplateRequest& request, const std::string& name,
                                                    const std::optional<std::string>& thumbnail,
                                                    GenerationWarnings& warnings) {
  const auto& raw = source.raw_layouts.layouts;
  const long long total = static_cast<long long>(raw.size());
  // The jobs point into `source` and at the shared warnings, both of which live in the callers
  // until the batch has ended.
  std::vector<SlideLayoutJob> jobs;
  for (size_t i = 0; i < raw.size(); ++i)
    jobs.push_back(SlideLayoutJob{static_cast<long long>(i), &raw[i], request.slide_image_urls[i], &warnings});

  std::vector<std::optional<slides::SlideLayout>> layouts(raw.size());
  std::set<long long> finished;
  // Slides may finish in any order, so each result goes to its own position. If slides 3 and 1 of
  // 5 are done, the task shows 2 created, 3 remaining and the finished positions 2 and 0. The
  // callback takes no lock around these containers or the session, so it relies on being called
  // one at a time.
  run_slide_layout_jobs(jobs, make_slide_layout_generator(source.fonts, SLIDE_LAYOUT_GENERATION_MAX_TOKENS),
                        [&](size_t position, slides::SlideLayout layout) {
                          layouts[position] = std::move(layout);
                          finished.insert(static_cast<long long>(position));
                          const long long created = static_cast<long long>(finished.size());
                          run.progress(created, total - created, &finished, name, thumbnail);
                          spdlog::info("[template.create] slide {} finished ({} of {})", position + 1, created, total);
                        });
  std::vector<slides::SlideLayout> ordered;
  // Relies on a normal return from the batch meaning that a layout was delivered for each
  // position, since an empty optional must not be dereferenced.
  for (auto& layout : layouts) ordered.push_back(std::move(*layout));
  // Ids are made unique first and randomised afterwards, on layouts already back in slide order.
  return _with_randomized_layout_ids(_ensure_unique_async_slide_layout_ids(std::move(ordered)));
}

TemplateV2 _build_created_template(const std::string& template_id, const std::string& name, const CreateTemplateRequest& request,
                                   const TemplateSource& source, const slides::SlideLayouts& layouts,
                                   const MergedComponentsAndTheme& finish) {
  TemplateV2 row;
  row.id = template_id;
  row.name = name;
  row.description = request.description;
  // The converted source is stored beside the generated layouts, as the JSON that came with the
  // template source.
  row.raw_layouts = source.raw_layouts_json;
  row.merged_components = stored_json(finish.merged);
  row.layouts = stored_json(layouts);
  // A missing theme is stored as JSON null.
  row.theme = finish.theme ? stored_json(*finish.theme) : Json(nullptr);
  Json assets = Json::object();
  // The icon type found most often in the layouts wins. The requested one is the fallback when the
  // layouts yield none.
  set_template_icon_type(assets, _most_common_icon_type_in_layouts(layouts).value_or(request_icon_type(request.icon_type)));
  assets["fonts"] = font_map_json(source.fonts);
  assets["slide_image_urls"] = request.slide_image_urls;
  // Image URLs are gathered from the source layouts, not from the generated ones.
  assets["images"] = _collect_image_urls_from_layouts(source.raw_layouts_json);
  row.assets = std::move(assets);
  row.is_default = false;
  return row;
}

// Steps of "creation with progress"; the stored template.
TemplateV2 _create_template_with_task_progress(CreationRun& run, core::db::DbSession& session,
                                               const CreateTemplateRequest& request, const std::string& template_id,
                                               GenerationWarnings& warnings) {
  const TemplateSource source = _prepare_template_source(request.as_init(), "[template.create]");
  const std::string name = _derive_template_name(request.name, source.file, request.pptx_url);
  const auto thumbnail = first_slide_image_thumbnail(request.slide_image_urls);
  const long long total = static_cast<long long>(source.raw_layouts.layouts.size());
  // The total now comes from the converted deck and replaces the estimate `run_task` made from the
  // number of slide images. This commit also publishes the "Generating slide layouts" message set
  // there.
  run.progress(0, total, nullptr, name, thumbnail);
  if (auto note = fitted_slide_size_note(source.file)) warnings.add(std::move(*note));

  slides::SlideLayouts layouts;
  try {
    layouts = generate_layouts_with_progress(run, source, request, name, thumbnail, warnings);
  } catch (...) {
    // Invalid model output gets its own error text, which `task_error` passes on to the task.
    // Other failures go up unchanged.
    if (is_invalid_output_error(std::current_exception())) {
      try {
        // Rethrown just to reach the message for the log. The inner handler swallows it again, and
        // the `HttpError` below takes its place.
        throw;
      } catch (const std::exception& e) {
        spdlog::error("[template.create] slide layout generation produced invalid output: {}", e.what());
      }
      throw web::HttpError(500, "Slide layout generation produced invalid output");
    }
    throw;
  }
  // The model may have judged every text of the source decorative: such layouts take no words.
  require_text_slot(stored_json(layouts));
  const MergedComponentsAndTheme finish = merge_components_and_theme(layouts, source.fonts, "[template.create]");
  TemplateV2 row = _build_created_template(template_id, name, request, source, layouts, finish);
  core::db::Table<TemplateV2>::insert(session, row);
  // The row is read back so that the layout count and thumbnail reported at the end describe what
  // was stored.
  auto stored = core::db::Table<TemplateV2>::get(session, template_id);
  if (!stored) throw std::runtime_error("the created template could not be read back");
  return std::move(*stored);
}

// An `HttpError` keeps its status and detail, with a detail that is not a string written out as
// JSON text. Anything else becomes a general 500, so internal error text goes to the log and not
// into the task.
Json task_error(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const web::HttpError& e) {
    const std::string detail = e.detail.is_string() ? e.detail.get<std::string>() : e.detail.dump();
    return Json{{"status_code", e.status}, {"detail", detail}};
  } catch (...) {
    return Json{{"status_code", 500}, {"detail", "Template creation failed"}};
  }
}

void run_task(core::db::DbSession& session, AsyncTaskModel& task) {
  CreationRun run(session, task);
  try {
    // The payload checks sit inside the `try`, so a task that cannot be retried also ends with a
    // recorded error.
    if (!task.payload.is_object()) throw web::HttpError(409, "Template task does not contain retry data");
    const auto request = records::parse<CreateTemplateRequest>(task.payload);
    const TemplateTaskIdentity identity = template_task_identity(task);
    if (util::utf8::is_blank(identity.template_v2_id))
      throw web::HttpError(409, "Template task does not contain a template id");
    const long long images = static_cast<long long>(request.slide_image_urls.size());
    const auto thumbnail = first_slide_image_thumbnail(request.slide_image_urls);

    // Status, message and the cleared error are saved together by the `progress` call below.
    // Clearing matters on a retry, where the record may still hold the last failure.
    run.status("pending");
    run.message("Creating template");
    run.error(nullptr);
    // The deck has not been opened yet, so the name is derived without a file and the total is the
    // number of slide images.
    run.progress(0, images, nullptr, _derive_template_name(request.name, std::nullopt, request.pptx_url), thumbnail);

    run.message("Generating slide layouts");
    GenerationWarnings warnings;
    const TemplateV2 row = _create_template_with_task_progress(run, session, request, identity.template_v2_id, warnings);

    // Counted on the stored row: 10 images and 10 stored layouts give 10 created and 0 remaining.
    const long long stored = _count_layouts(row.layouts);
    run.status("completed");
    const auto noted = warnings.list();
    run.message(_template_creation_completed_message(noted));
    // This one commit publishes the completed status, the message, the final counts and the
    // warnings, so a reader does not see "completed" with old progress.
    run.progress(stored, images - stored, nullptr, row.name, _get_template_thumbnail_from_assets(row.assets), noted);
  } catch (...) {
    // Saved here because it is used twice, for the log and for the error stored in the task.
    const auto failure = std::current_exception();
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      spdlog::error("[template.create.async] task {} failed: {}", task.id, e.what());
    } catch (...) {
      spdlog::error("[template.create.async] task {} failed", task.id);
    }
    // The data keeps the progress last committed.
    run.status("error");
    run.message("Template creation failed");
    run.error(task_error(failure));
    // Recording the failure can fail as well, for example when the database was the cause. That is
    // logged, and the task then keeps its last committed state.
    try {
      run.commit();
    } catch (const std::exception& e) {
      spdlog::error("[template.create.async] could not record the failure of task {}: {}", task.id, e.what());
    }
  }
}

}  // namespace

std::string _template_creation_completed_message(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return "Template creation completed";
  std::string message = "Template creation completed with warnings: ";
  // The separator goes before each warning except the first, so "a" and "b" end the message as "a;
  // b".
  for (size_t i = 0; i < warnings.size(); ++i) message += (i ? "; " : "") + warnings[i];
  return message;
}

void set_slide_layout_generator_factory(
    std::function<SlideLayoutGenerator(const slides::TemplateFontMap& fonts, int max_tokens)> factory) {
  // The lock keeps the swap apart from a generator being made at the same moment. Passing an empty
  // function brings back the configured generator.
  std::lock_guard lock(generator_mutex());
  generator_factory() = std::move(factory);
}

SlideLayoutGenerator make_slide_layout_generator(const slides::TemplateFontMap& fonts, int max_tokens) {
  {
    std::lock_guard lock(generator_mutex());
    // The factory runs while the lock is held, so it must not set or request a generator itself:
    // the mutex is not recursive and the thread would block on itself.
    if (generator_factory()) return generator_factory()(fonts, max_tokens);
  }
  // Reached after the inner block has released the lock, so building the configured generator does
  // not hold up other callers.
  return configured_slide_layout_generator(fonts, max_tokens);
}

void _run_create_template_task(const std::string& task_id, const std::optional<std::string>& owner_id,
                               std::shared_ptr<QueuedTemplateJob> queued) {
  // The owner context is set before the task is loaded and stays in force for the whole run.
  core::OwnerScope scope(owner_id, false);
  const core::TaskHold held(task_id);
  try {
    // Queued tasks keep their "Queued" message until a slot is free.
    TemplateJobSlot slot = TEMPLATE_JOB_LIMITER().wait_for_slot(queued ? queued->owner() : current_template_job_owner());
    // Opened after the wait, so a queued job does not hold a database session while it has no
    // slot.
    auto session = core::db::open_session();
    auto task = core::db::Table<AsyncTaskModel>::get(session, task_id);
    // The record is looked up after the wait, and by then it may be gone. There is nothing to
    // report to in that case, so the job ends with a log line.
    if (!task) {
      spdlog::warn("[template.create.async] task missing task_id={}", task_id);
      return;
    }
    // The slot is held until this returns, and it is released on the error path too because it is
    // a local object.
    run_task(session, *task);
  } catch (const std::exception& e) {
    spdlog::error("[template.create.async] task {} could not run: {}", task_id, e.what());
  }
}

void schedule_create_template_task(const std::string& task_id, const std::optional<std::string>& owner_id,
                                   QueuedTemplateJob queued) {
  // The shared pointer lets the callable be copied while there is still one queue place, which is
  // given up when the last holder goes away.
  auto place = std::make_shared<QueuedTemplateJob>(std::move(queued));
  // The lambda captures the ids by value, because the caller's strings may be gone by the time the
  // runner starts it.
  core::CONCURRENT_SERVICE().run_task(std::chrono::milliseconds(0), "template.create",
                                      [task_id, owner_id, place] { _run_create_template_task(task_id, owner_id, place); });
}

}  // namespace qv::template_creation
