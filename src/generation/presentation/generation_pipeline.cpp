/*
 * Takes one request through outline, layout picks, slide contents, assets, storage and export on
 * the calling thread, which alone uses the database session. Model calls and asset work run on
 * other threads and hand their results back through futures. The picks and the outline items are
 * parallel lists: index i in both describes slide i, so whatever inserts into one has to insert
 * into the other. The handler at the end wraps the run and turns a failure into a webhook plus
 * either a task record or an exception.
 */
#include "generation/presentation/generation_pipeline.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>
#include <future>

#include <nlohmann/json.hpp>

#include "ai/calls/disconnect_checker.hpp"
#include "assets/export/export_task_service.hpp"
#include "core/http/api_error.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/streams/sse_stream.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/webhooks/webhook_service.hpp"
#include "generation/assets/slide_asset_fill.hpp"
#include "generation/documents/documents_loader.hpp"
#include "generation/layouts/layout_picks.hpp"
#include "generation/layouts/slide_content_generation.hpp"
#include "generation/layouts/structure_generation.hpp"
#include "generation/outline/outline_generation.hpp"
#include "generation/outline/outline_images.hpp"
#include "generation/outline/outline_memory.hpp"
#include "generation/outline/outline_text.hpp"
#include "generation/outline/table_of_contents.hpp"
#include "generation/presentation/finished_calls.hpp"
#include "generation/presentation/task_progress.hpp"
#include "generation/presentation/template_resolution.hpp"
#include "generation/slide_count_checks.hpp"
#include "records/record.hpp"
#include "slides/template_content_fill.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

using core::db::ImageAsset;
using core::db::PresentationModel;
using core::db::SlideModel;

// A blank language means the same as none: "  " gives nullopt, while " French " gives "French".
std::optional<std::string> trimmed_language(const std::optional<std::string>& language) {
  if (!language) return std::nullopt;
  std::string text = util::utf8::strip(*language);
  if (text.empty()) return std::nullopt;
  return text;
}

// Joins the loaded texts with a blank line between them. The separator depends on what is already
// joined, so empty texts at the front add nothing: "", "A", "B" gives "A", a blank line, "B".
std::string document_context(const std::vector<std::string>& files, const std::optional<std::string>& language) {
  DocumentsLoader loader(files, language);
  loader.load_documents();
  std::string joined;
  for (const auto& text : loader.documents()) {
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  return joined;
}

// Waits for every future, then gives their values in order or throws the first failure, so no
// call is left running against state this run is about to drop.
template <class T>
std::vector<T> collect_in_order(std::vector<std::future<T>>& futures) {
  for (auto& f : futures) f.wait();
  std::vector<T> values;
  values.reserve(futures.size());
  // The first failure is the one with the lowest index, not the earliest in time: if calls 2 and 5
  // both fail, the exception of call 2 is thrown and that of call 5 is dropped with its future.
  for (auto& f : futures) values.push_back(f.get());
  return values;
}

Json outline_json(const core::PresentationOutlineModel& outline) { return records::dump(outline); }

// Makes one outline item for each given text, in order, so slide i of the deck comes from entry i
// of the request.
core::PresentationOutlineModel markdown_outline(const std::vector<std::string>& slides_markdown) {
  core::PresentationOutlineModel outline;
  for (const auto& text : slides_markdown) outline.slides.push_back({core::normalize_outline_content(Json(text))});
  return outline;
}

// Builds the outline by a model call. Documents are loaded only on this path; a request with
// Markdown slides never reads its files here.
core::PresentationOutlineModel generated_outline(const GeneratePresentationRequest& request,
                                                 const std::string& presentation_id,
                                                 const std::optional<std::string>& language,
                                                 const GenerationRunOptions& options, TaskProgress& progress) {
  // Without Markdown this is n_slides, or 0 when the model is left to choose the count.
  const long long requested = requested_slide_count(request);
  progress.message_and_data("Generating presentation outlines", presentation_task_progress_data(0, requested, presentation_id));
  std::string additional_context;
  if (request.files && !request.files->empty()) additional_context = document_context(*request.files, request.language);

  // Stays empty when no count was asked for. With a table of contents the number of outlines is
  // worked out from n rather than being n itself, because add_table_of_contents puts further
  // slides in afterwards.
  std::optional<int> count;
  if (request.n_slides) {
    const int n = static_cast<int>(*request.n_slides);
    count = request.include_table_of_contents
                ? get_no_of_outlines_to_generate_for_n_slides(n, true, request.include_title_slide)
                : n;
  }
  OutlineRequest outline_request;
  outline_request.prompt = OutlinePromptInput{request.content,
                                              count,
                                              language,
                                              additional_context,
                                              std::string(core::to_text(request.tone)),
                                              std::string(core::to_text(request.verbosity)),
                                              request.instructions,
                                              request.include_title_slide,
                                              request.include_table_of_contents};
  outline_request.web_search = request.web_search;
  outline_request.disconnect_checker = options.disconnect_checker;
  // Written before the call and kept whatever becomes of the run: later edits of the deck are
  // given what it was made from.
  remember_outline_generation_context(presentation_id, outline_request.prompt);
  // The reader gets the same count as the prompt, so the answer is held against what was asked.
  return read_generated_outline(generate_ppt_outline_text(outline_request), count);
}

// The table-of-contents items and picks, when asked for and the catalogue has a layout for them.
void add_table_of_contents(const GeneratePresentationRequest& request, const slides::PresentationLayoutModel& catalog,
                           core::PresentationOutlineModel& outline, std::vector<long long>& picks) {
  std::optional<int> target;
  if (request.n_slides) target = static_cast<int>(*request.n_slides);
  // Worked out from the outline before it grows, so this has to run ahead of the insertion below.
  const int toc_count = get_no_of_toc_required_for_n_outlines(static_cast<int>(outline.slides.size()),
                                                             request.include_title_slide, target);
  // An index of -1 means that the catalogue has no layout for these slides; the outline is then
  // left as it is.
  const int toc_index = select_toc_or_list_slide_layout_index(catalog);
  // The slide loop later reads outline.slides[i] for every i in picks, so both lists have to end
  // with the same length.
  insert_toc_layouts(picks, toc_count, request.include_title_slide, toc_index);
  if (toc_index != -1 && toc_count > 0)
    outline = get_presentation_outline_model_with_toc(outline, toc_count, request.include_title_slide);
}

// Builds the row for one slide in memory only; store_deck writes it once the assets and the UI
// fill are done.
SlideModel new_slide_row(const std::string& presentation_id, const slides::PresentationLayoutModel& catalog,
                         const Json& payload, const slides::SlideLayoutModel& layout, size_t index, Json content) {
  SlideModel slide;
  slide.presentation = presentation_id;
  slide.layout_group = catalog.name;
  slide.layout = layout.id;
  slide.index = static_cast<long long>(index);
  // The note is copied, not taken out, so it also stays inside the content. A missing note, or one
  // that is not a string, leaves the column unset. This comes before the move below because the
  // iterator points into content.
  if (auto note = content.find(SPEAKER_NOTE_KEY); note != content.end() && note->is_string())
    slide.speaker_note = note->get<std::string>();
  slide.content = std::move(content);
  // This is the layout's UI before any content is in it; hydrate_template_slide_ui fills it at the
  // end of the run.
  slide.ui = slides::template_slide_ui(payload, Json(layout.id));
  return slide;
}

// Writes the whole deck in one transaction, the presentation first because each slide carries its
// id. An insert that throws skips the commit.
void store_deck(core::db::DbSession& session, PresentationModel& presentation, std::deque<SlideModel>& slides,
                std::vector<ImageAsset>& assets) {
  core::db::Transaction transaction(session);
  // The count a reader sees is the count stored, whatever was asked (a table of contents adds
  // slides, a short outline has fewer).
  presentation.n_slides = static_cast<long long>(slides.size());
  core::db::Table<PresentationModel>::insert(session, presentation);
  for (auto& slide : slides) core::db::Table<SlideModel>::insert(session, slide);
  for (auto& asset : assets) core::db::Table<ImageAsset>::insert(session, asset);
  transaction.commit();
}

// How long each step of one run took; logged once at the end of a successful run, so the
// share of each step can be read from the log (bench/generation reads it).
class StepTimes {
 public:
  // Charges the time since the previous mark, or since construction for the first one, to the step
  // that has just ended. Marks at 200 ms and 250 ms read "outline=200.00ms layout=50.00ms
  // total=250.00ms".
  void mark(const char* step) {
    const auto now = std::chrono::steady_clock::now();
    steps_.emplace_back(step, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  std::string text() const {
    std::string out;
    double total = 0;
    for (const auto& [step, ms] : steps_) {
      out += fmt::format("{}={:.2f}ms ", step, ms);
      total += ms;
    }
    return out + fmt::format("total={:.2f}ms", total);
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  // Names are kept as bare pointers, so pass string literals or text that outlives this object.
  std::vector<std::pair<const char*, double>> steps_;
};

// Runs the steps in order and throws on the first failure. The deck is committed before the
// export, so a failed export leaves it stored although the run ends as failed.
core::PresentationPathAndEditPath run_pipeline(const GeneratePresentationRequest& request, const std::string& presentation_id,
                                               const GenerationRunOptions& options, core::db::DbSession& session,
                                               TaskProgress& progress) {
  StepTimes times;
  // Checked before any model call, so a client that has already gone costs no work.
  ai::calls::raise_if_disconnected(options.disconnect_checker);
  const auto language = trimmed_language(request.language);
  const bool markdown = request.is_slides_markdown();

  long long n_slides = request.n_slides.value_or(0);
  core::PresentationOutlineModel outline;
  if (markdown) {
    // Refuses an unsuitable number of slides before anything is built or remembered for this
    // presentation.
    check_given_slide_count(request.slides_markdown->size());
    n_slides = static_cast<long long>(request.slides_markdown->size());
    outline = markdown_outline(*request.slides_markdown);
    remember_source_prompt(presentation_id, request.content, request.instructions);
  } else {
    outline = generated_outline(request, presentation_id, language, options, progress);
  }
  remember_generated_outline(presentation_id, outline);  // before any table-of-contents item
  // Taken before the table of contents is added, so the title comes from the deck's own slides.
  const std::string title = presentation_title_from_outline(outline);
  times.mark("outline");
  progress.message("Selecting layout for each slide");

  spdlog::info("[presentation.generate] loading layout template={} presentation_id={}", request.template_name, presentation_id);
  const GenerationLayout layout = resolve_generation_layout(request.template_name, session);
  const auto& catalog = layout.catalog;
  spdlog::info("[presentation.generate] layout ready template={} layouts={} ordered={} icon_weight={}", layout.template_id,
               catalog.slides.size(), catalog.ordered, catalog.icon_weight);

  times.mark("layout");
  // An ordered catalogue brings its own sequence of layouts and needs no model call; otherwise the
  // model picks a layout for each outline item.
  std::vector<long long> picks =
      catalog.ordered ? catalog.to_presentation_structure().slides
                      : generate_presentation_structure(outline, catalog, request.instructions, markdown, request.content,
                                                        options.disconnect_checker)
                            .slides;
  // Fits the picks to the outline's length and the catalogue's size. Each pick is used below as an
  // unchecked index into catalog.slides, so this cannot be skipped, and it comes before the table
  // of contents changes the outline's length.
  normalize_presentation_structure(picks, outline.slides.size(), catalog.slides.size());
  // Markdown slides are the caller's own deck, so no slides are added to them even when a table of
  // contents is asked for.
  if (request.include_table_of_contents && !markdown) add_table_of_contents(request, catalog, outline, picks);

  // Filled after the table of contents is in, so the stored outlines and structure include its
  // slides.
  PresentationModel presentation;
  presentation.id = presentation_id;
  presentation.version = std::string(core::db::PRESENTATION_VERSION_V2);
  presentation.content = request.content;
  // The count asked for, or the outline's length when none was. It serves the first progress
  // figure only, since store_deck replaces it: with 10 asked and 9 slides made, progress starts at
  // 10 left and the row says 9.
  presentation.n_slides = request.n_slides || markdown ? n_slides : static_cast<long long>(outline.slides.size());
  presentation.language = language.value_or("");
  presentation.title = title;
  presentation.outlines = outline_json(outline);
  presentation.layout = layout.payload;
  presentation.structure = Json{{"slides", picks}};
  presentation.tone = std::string(core::to_text(request.tone));
  presentation.verbosity = std::string(core::to_text(request.verbosity));
  presentation.instructions = request.instructions;
  presentation.fonts = layout.fonts;
  presentation.theme = layout.theme;

  times.mark("picks");
  progress.message_and_data("Generating slides", presentation_task_progress_data(0, presentation.n_slides, presentation_id));
  // The asset tasks hold references to these services and to the warnings, so both are declared
  // before the task futures and outlive them.
  const SlideAssetServices services = make_slide_asset_services();
  ImageWarnings warnings;

  // Images named in the caller's Markdown, one list per slide. For a generated outline it is
  // empty, so each asset task gets a null urls pointer.
  const auto outline_images =
      markdown ? get_images_for_slides_from_outline(outline.slides) : std::vector<std::vector<std::string>>{};
  // Slides stay where they are while asset tasks write into them (a deque never moves its
  // elements on push_back); the asset futures are declared after it, so they end first.
  std::deque<SlideModel> slides;
  std::vector<std::future<std::vector<ImageAsset>>> asset_tasks;
  const size_t total = picks.size();
  // With 23 slides and a batch size of 10 the ranges are 0 to 10, 10 to 20 and 20 to 23, the end
  // excluded. One batch's content calls all end before the next batch starts, which caps how many
  // run at once.
  for (size_t start = 0; start < total; start += SLIDE_CONTENT_BATCH_SIZE) {
    // A client that leaves is noticed here between batches, and also through the checker handed to
    // each content call.
    ai::calls::raise_if_disconnected(options.disconnect_checker);
    const size_t end = std::min(total, start + SLIDE_CONTENT_BATCH_SIZE);
    // Declared before the futures, so it outlives them: a future of std::async waits for its
    // call when destroyed, and every call bumps this count as it ends.
    FinishedCalls finished;
    std::vector<std::future<Json>> contents;
    for (size_t i = start; i < end; ++i) {
      SlideContentRequest content_request{&catalog.slides[static_cast<size_t>(picks[i])],
                                          outline.slides[i].content,
                                          language,
                                          std::string(core::to_text(request.tone)),
                                          std::string(core::to_text(request.verbosity)),
                                          request.instructions,
                                          static_cast<int>(i) + 1,
                                          options.disconnect_checker};
      // The request is captured by copy because its local variable ends with this iteration, while
      // the call runs on. The owner context is bound because the call runs on a thread of its own.
      contents.push_back(std::async(std::launch::async, core::bind_owner_context([content_request, &finished] {
                                      FinishedCalls::Guard counted(finished);
                                      Json content = get_slide_content_from_type_and_outline(content_request);
                                      counted.succeeded();
                                      return content;
                                    })));
    }
    // The task record counts slides as each call lands, not when the batch's slowest one does.
    // A failed call is not counted as made; collect_in_order below throws its failure once
    // every call of the batch has ended.
    size_t reported = 0;
    // Each pass waits for at least one more call to end, and several may end between passes, so
    // the count can jump. With three calls, counts of 1 ended and 1 succeeded report 1; if the
    // other two then end together with one failure, the counts are 3 and 2, the loop reports 2 and
    // stops.
    for (size_t ended = 0; ended < contents.size();) {
      const auto counts = finished.wait_beyond(ended);
      ended = counts.ended;
      if (counts.succeeded == reported) continue;
      reported = counts.succeeded;
      // Earlier batches succeeded in full, or the run would have ended, so start is the number
      // already made. With start 10, 3 reported and a total of 23, this gives 13 made and 10 left.
      const long long made = static_cast<long long>(start + reported);
      progress.data(presentation_task_progress_data(made, static_cast<long long>(total) - made, presentation_id));
    }
    // Throws before any row of this batch is added. Assets of earlier batches may still be
    // running; their futures wait for them as the stack unwinds.
    auto batch = collect_in_order(contents);
    for (size_t i = start; i < end; ++i)
      slides.push_back(new_slide_row(presentation_id, catalog, layout.payload, catalog.slides[static_cast<size_t>(picks[i])],
                                     i, std::move(batch[i - start])));
    // Assets start as soon as their batch has its content and are not awaited here, so they
    // overlap the content calls of the next batch.
    for (size_t i = start; i < end; ++i) {
      SlideModel& slide = slides[i];
      const std::vector<std::string>* urls = i < outline_images.size() ? &outline_images[i] : nullptr;
      // The task writes into slide.content and slide.ui through a reference. This thread leaves
      // both alone until collect_in_order has returned below.
      asset_tasks.push_back(std::async(std::launch::async, core::bind_owner_context([&services, &slide, urls, &catalog,
                                                                                     &warnings] {
                                         return process_slide_and_fetch_assets(services, slide.content, slide.ui, urls,
                                                                               Json(catalog.icon_weight), true, &warnings);
                                       })));
    }
  }
  progress.message_and_data("Fetching assets for slides",
                            presentation_task_progress_data(static_cast<long long>(total), 0, presentation_id));

  times.mark("content");
  std::vector<ImageAsset> assets;
  // Waits for all asset tasks. A task that throws ends the run here, before anything of the deck
  // is stored.
  for (auto& found : collect_in_order(asset_tasks))
    for (auto& asset : found) assets.push_back(std::move(asset));
  // Read only after every task has ended, so nothing is adding warnings meanwhile.
  for (const auto& warning : warnings.items())
    spdlog::warn("Slide image generation warning: presentation_id={} detail={}", presentation_id,
                 warning.value("detail", Json("")).dump());

  times.mark("assets");
  // Has to follow the asset tasks, which change the content that goes into the UI, and come before
  // the rows are stored.
  for (auto& slide : slides) slides::hydrate_template_slide_ui(slide, layout.payload);
  times.mark("fill");
  store_deck(session, presentation, slides, assets);
  times.mark("store");

  progress.message("Exporting presentation");
  core::PresentationPathAndEditPath response;
  if (options.export_presentation) {
    // An outline may yield no title; a fresh id then stands in, so the export is never given an
    // empty one.
    const std::string export_title = title.empty() ? core::new_uuid() : title;
    response = core::PresentationPathAndEditPath::from(assets::EXPORT_TASK_SERVICE().export_presentation(
        presentation_id, export_title, std::string(export_format_text(request.export_as)), options.export_cookie_header));
  } else {
    // Without an export the response still carries the presentation id, with an empty path.
    response = core::PresentationPathAndEditPath::from(core::PresentationAndPath{presentation_id, ""});
  }
  times.mark("export");
  spdlog::info("[presentation.generate] step times presentation_id={} slides={} {}", presentation_id, total, times.text());
  Json done = presentation_task_progress_data(static_cast<long long>(total), 0, presentation_id);
  done["path"] = response.path;
  done["edit_path"] = response.edit_path;
  // The task record is completed before the webhook fires, so a receiver that asks for the status
  // at once finds the result.
  progress.completed(std::move(done));
  core::fire_webhook(core::WebhookEvent::PRESENTATION_GENERATION_COMPLETED, records::dump(response));
  return response;
}

}  // namespace

long long requested_slide_count(const GeneratePresentationRequest& request) {
  // Markdown wins over n_slides: three Markdown slides with n_slides 8 give 3.
  if (request.is_slides_markdown()) return static_cast<long long>(request.slides_markdown->size());
  return request.n_slides.value_or(0);
}

// An empty result occurs only with a task record; without one, the caller gets a value or an
// exception.
std::optional<core::PresentationPathAndEditPath> generate_presentation_handler(const GeneratePresentationRequest& request,
                                                                              const std::string& presentation_id,
                                                                              const GenerationRunOptions& options,
                                                                              core::db::DbSession& session) {
  TaskProgress progress(options.task, session);
  try {
    // A departed client has its own handler ahead of the catch-all; otherwise it would be reported
    // as a failure and fire the webhook.
    return run_pipeline(request, presentation_id, options, session, progress);
  } catch (const core::SseCancelled&) {
    spdlog::info("[presentation.generate] client disconnected presentation_id={}", presentation_id);
    throw;
  } catch (...) {
    // The answer for any unexpected error. The inner try rethrows the current exception to sort it
    // by type: an HTTP error replaces this one and keeps its status, while the text of another
    // goes to the log only.
    web::HttpError failure(500, "Presentation generation failed");
    try {
      throw;
    } catch (const web::HttpError& e) {
      failure = e;
    } catch (const std::exception& e) {
      spdlog::error("[presentation.generate] failed presentation_id={}: {}", presentation_id, e.what());
    } catch (...) {
      spdlog::error("[presentation.generate] failed presentation_id={}: unknown failure", presentation_id);
    }
    const Json error = records::dump(core::APIErrorModel::from_exception(std::make_exception_ptr(failure)));
    // Fired before the failure is recorded, so a database error in that write cannot hold it back.
    core::fire_webhook(core::WebhookEvent::PRESENTATION_GENERATION_FAILED, error);
    if (!progress.present()) throw failure;
    try {
      // The session may itself be what failed, so a standard exception from this write is logged
      // instead of leaving the handler.
      progress.failed(error);
    } catch (const std::exception& e) {
      spdlog::error("[presentation.generate] could not record the failure of presentation_id={}: {}", presentation_id, e.what());
    }
    return std::nullopt;
  }
}

}  // namespace qv::generation
