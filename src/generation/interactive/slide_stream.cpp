/*
 * Turns a prepared deck into a live stream of slides and then into stored rows. Planning validates
 * the deck row and repairs its structure; streaming then walks that structure, takes each content
 * in order, sends it with placeholder assets and starts an asset task that reports back through a
 * queue. Only the streaming function emits events: it drains the queue between slides and waits
 * for the rest after the last one. The slides are written at the end in a single replace, followed
 * by the completion event.
 */
#include "generation/interactive/slide_stream.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/table.hpp"
#include "core/streams/sse_stream.hpp"
#include "generation/interactive/interactive_events.hpp"
#include "generation/interactive/slide_contents_ahead.hpp"
#include "generation/interactive/slide_asset_tasks.hpp"
#include "generation/layouts/layout_picks.hpp"
#include "generation/layouts/slide_content_generation.hpp"
#include "generation/outline/outline_images.hpp"
#include "generation/presentation/generation_pipeline.hpp"
#include "generation/presentation_with_slides.hpp"
#include "generation/slide_edit/presentation_stream_layout.hpp"
#include "json/writers.hpp"
#include "records/record.hpp"
#include "slides/template_content_fill.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

using core::db::SlideModel;

// How long the stream waits for the next finished asset task before it asks again whether the
// client is still there.
constexpr std::chrono::milliseconds ASSET_WAIT_POLL{100};

// Null and {} both count as missing; an empty array does not and goes on to the parsing step.
bool stored_json_missing(const Json& value) { return value.is_null() || (value.is_object() && value.empty()); }

std::string picks_text(const std::vector<long long>& picks) { return json::dumps_compact(Json(picks)); }

SlideModel new_streamed_slide_row(const SlideStreamPlan& plan, const slides::SlideLayoutModel& layout, size_t index,
                                  Json content) {
  SlideModel slide;
  slide.presentation = plan.row.id;
  slide.layout_group = plan.catalog.name;
  slide.layout = layout.id;
  slide.index = static_cast<long long>(index);
  // Read before the content is moved into the row below; a missing or non-string note becomes an
  // empty string.
  auto note = content.find(SPEAKER_NOTE_KEY);
  slide.speaker_note = note != content.end() && note->is_string() ? note->get<std::string>() : std::string();
  slide.content = std::move(content);
  slide.ui = slides::template_slide_ui(plan.row.layout, Json(layout.id));
  return slide;
}

// Pairs outline item i with the layout its structure entry names: structure {2, 0} gives item 0
// catalogue layout 2 as slide number 1, and item 1 layout 0 as slide number 2. Each request points
// into plan.catalog, so the plan must outlive the calls. The indexing is unchecked and relies on
// the repair done while planning.
std::vector<SlideContentRequest> slide_content_requests(const SlideStreamPlan& plan) {
  std::vector<SlideContentRequest> requests;
  requests.reserve(plan.structure.size());
  for (size_t i = 0; i < plan.structure.size(); ++i)
    requests.push_back(SlideContentRequest{&plan.catalog.slides[static_cast<size_t>(plan.structure[i])],
                                           plan.outline.slides[i].content, plan.row.language, plan.row.tone,
                                           plan.row.verbosity, plan.row.instructions, static_cast<int>(i) + 1, {}});
  return requests;
}

Json slide_record_json(const SlideModel& slide) { return records::dump(SlideRecord::from(slide)); }

// Fills the slide's tree from its (now fetched) content and announces it.
void send_slide_assets(StreamedSlide& slide, size_t index, const core::SseEmit& emit) {
  slide.row.ui = slides::apply_template_content_to_ui(slide.row.ui, slide.row.content);
  emit(slide_assets_event(static_cast<long long>(index), slide_record_json(slide.row), slide.warnings()));
}

// Delete, inserts and slide count belong to one DeckWrite, so a failed insert does not cost the
// deck its old slides. The existence check runs inside the same write and ahead of the delete, so
// a missing deck ends in a 404 with nothing changed.
void replace_stored_slides(core::db::DbSession& session, const std::string& presentation_id, std::vector<SlideModel>& rows,
                           std::vector<core::db::ImageAsset>& assets) {
  core::db::DeckWrite transaction(session, presentation_id);
  // A deck deleted while its slides were generated keeps nothing of them.
  if (!core::db::row_exists<core::db::PresentationModel>(session, presentation_id))
    throw web::HttpError(404, "Presentation not found");
  core::db::Table<SlideModel>::delete_where(session, core::db::OwnerCondition::current(),
                                            core::db::Where{"\"slides\".\"presentation\" = ?",
                                                            {core::db::uuid_param(presentation_id)}});
  for (auto& slide : rows) core::db::Table<SlideModel>::insert(session, slide);
  for (auto& asset : assets) core::db::Table<core::db::ImageAsset>::insert(session, asset);
  // The deck counts the slides it now holds (a table of contents added to the outline included).
  core::db::Table<core::db::PresentationModel>::update_owned(session, presentation_id, core::db::OwnerCondition::current(),
                                                             {{"n_slides", static_cast<long long>(rows.size())}});
  transaction.commit();
}

}  // namespace

SlideStreamPlan plan_slide_stream(core::db::PresentationModel row, core::db::DbSession& session) {
  if (stored_json_missing(row.structure)) throw web::HttpError(400, "Presentation not prepared for stream");
  if (stored_json_missing(row.outlines)) throw web::HttpError(400, "Outlines can not be empty");
  SlideStreamPlan plan;
  try {
    plan.structure = row.get_structure()->slides;
    plan.catalog = _get_presentation_stream_layout(row.layout);
    plan.outline = *row.get_presentation_outline();
  } catch (const std::exception& e) {
    spdlog::warn("[presentation.stream] unreadable generated data presentation_id={}: {}", row.id, e.what());
    throw web::HttpError(400, "Presentation has invalid generated data");
  }
  if (plan.catalog.slides.empty()) throw web::HttpError(400, "Presentation layout has no slides");

  // Kept to tell whether the repair changed anything; an already valid structure costs no write.
  const std::vector<long long> before = plan.structure;
  normalize_presentation_structure(plan.structure, plan.outline.slides.size(), plan.catalog.slides.size());
  if (plan.structure != before) {
    spdlog::warn("[presentation.stream] repaired structure presentation_id={} old={} new={}", row.id, picks_text(before),
                 picks_text(plan.structure));
    // The row in memory gets the repaired structure too, since it becomes plan.row, from which the
    // completion event is built.
    row.structure = Json{{"slides", plan.structure}};
    core::db::DeckWrite write(session, row.id);
    core::db::Table<core::db::PresentationModel>::update_owned(session, row.id, core::db::OwnerCondition::current(),
                                                               {{"structure", core::db::json_param(row.structure)}});
    write.commit();
  }
  plan.row = std::move(row);
  return plan;
}

void stream_presentation_slides(const SlideStreamPlan& plan, const SlideAssetServices& services,
                                StreamDbSession& session, const core::SseEmit& emit,
                                const ai::calls::DisconnectChecker& client_gone) {
  const auto outline_images = get_images_for_slides_from_outline(plan.outline.slides);
  auto queue = std::make_shared<SlideAssetQueue>();
  std::vector<std::shared_ptr<StreamedSlide>> slides;
  slides.reserve(plan.structure.size());
  size_t announced = 0;
  // Sends the assets of whatever has finished, without blocking the next slide, and counts them so
  // the final wait knows how many are left.
  const auto announce_ready = [&] {
    for (size_t index : queue->take_ready()) {
      send_slide_assets(*slides[index], index, emit);
      ++announced;
    }
  };

  // Later slides' contents are asked for while earlier ones stream; they are still sent in
  // order. On every way out of here (a failed slide, a departed client) the calls still running
  // are stopped and waited for.
  SlideContentsAhead contents(slide_content_requests(plan), SLIDE_CONTENT_BATCH_SIZE, client_gone);
  emit(chunk_event(SLIDES_OPENING_CHUNK));
  for (size_t i = 0; i < plan.structure.size(); ++i) {
    const auto& layout = plan.catalog.slides[static_cast<size_t>(plan.structure[i])];
    auto slide = std::make_shared<StreamedSlide>();
    // Blocks until this slide's content is there and rethrows its failure, which ends the stream
    // before any slide is stored.
    slide->row = new_streamed_slide_row(plan, layout, i, contents.take(i));
    // The tree is filled from the content, so the placeholders have to go in first to appear in
    // the chunk.
    process_slide_add_placeholder_assets(slide->row.content, slide->row.ui);
    slide->row.ui = slides::apply_template_content_to_ui(slide->row.ui, slide->row.content);
    // Written before the asset task starts: the chunk carries the placeholders, and from here
    // on only the task touches the slide until its index comes off the queue.
    const std::string chunk = json::dumps_compact(slide_record_json(slide->row), false);
    // Added before the task starts, so an index coming off the queue always has its entry in
    // slides.
    slides.push_back(slide);
    start_slide_asset_task(SlideAssetTask{slide, i, services, i < outline_images.size() ? outline_images[i]
                                                                                        : std::vector<std::string>{},
                                          plan.catalog.icon_weight, queue});
    // Sent before the queue is drained: even if the task finishes at once, its index waits there,
    // so the client gets a slide's chunk ahead of its assets event.
    emit(chunk_event(chunk));
    announce_ready();
  }
  emit(chunk_event(SLIDES_CLOSING_CHUNK));

  // Each task pushes its index once, even on failure, so the count reaches slides.size(). With 5
  // slides and 3 announced while streaming, two more indexes are awaited here. A wait that times
  // out after 100 ms only leads to another disconnect check.
  while (announced < slides.size()) {
    ai::calls::raise_if_disconnected(client_gone);
    if (auto index = queue->wait_next(ASSET_WAIT_POLL)) {
      send_slide_assets(*slides[*index], *index, emit);
      ++announced;
    }
  }

  std::vector<SlideModel> rows;
  std::vector<core::db::ImageAsset> assets;
  rows.reserve(slides.size());
  for (auto& slide : slides) {
    // A failed task contributes no asset rows, but its slide is still stored.
    if (!slide->asset_task_failed)
      for (auto& asset : slide->assets) assets.push_back(std::move(asset));
    slide->row.ui = slides::apply_template_content_to_ui(slide->row.ui, slide->row.content);
    rows.push_back(std::move(slide->row));
  }
  replace_stored_slides(session.get(), plan.row.id, rows, assets);
  // The session is given up before the last event goes out, and that event follows the commit, so
  // a client that sees it can already read the stored slides.
  session.release();
  emit(presentation_complete_event(presentation_with_slides_json(plan.row, rows)));
}

}  // namespace qv::generation
