/*
 * Runs one outline generation from deck row to stored result. Document text and the deck's options
 * become a prompt, the model's pieces are relayed and also collected, and the collected text is
 * parsed once generation has ended. A generation error, unreadable text or a refused outline ends
 * the stream with an error frame before anything is written to the deck. On success the order is
 * store, release the session, update the deck memory, then send the complete frame.
 */
#include "generation/interactive/outline_stream.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "core/http/api_error.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/table.hpp"
#include "generation/documents/documents_loader.hpp"
#include "generation/interactive/interactive_events.hpp"
#include "generation/outline/outline_generation.hpp"
#include "generation/outline/outline_prompts.hpp"
#include "generation/outline/outline_text.hpp"
#include "generation/outline/table_of_contents.hpp"
#include "json/lenient_reader.hpp"
#include "records/record.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

std::string outline_documents_text(const core::db::PresentationModel& row, const std::filesystem::path& dir) {
  // A null or empty path list gives an empty text without touching the loader; entries that are
  // not strings are skipped.
  if (!row.file_paths.is_array() || row.file_paths.empty()) return "";
  std::vector<std::string> files;
  for (const auto& path : row.file_paths)
    if (path.is_string()) files.push_back(path.get<std::string>());
  DocumentsLoader loader(files, row.language);
  loader.load_documents(dir);
  std::string joined;
  for (const auto& text : loader.documents()) {
    // The separator is added once there is text to separate: "a" and "b" give "a", a blank line,
    // "b", and a leading empty document adds no blank line.
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  return joined;
}

// Room is left for the table of contents when the deck asks for one.
std::optional<int> outline_item_count(const core::db::PresentationModel& row) {
  // Zero is what creation stores when no count was asked; it becomes an absent count for both the
  // prompt and the later outline check.
  if (row.n_slides <= 0) return std::nullopt;
  return get_no_of_outlines_to_generate_for_n_slides(static_cast<int>(row.n_slides),
                                                     row.include_table_of_contents.value_or(false),
                                                     row.include_title_slide.value_or(true));
}

// Why the collected text is not an outline object, said the way a JSON reader would.
std::optional<std::string> outline_object_problem(const std::optional<Json>& value) {
  // Absence is tested first because the next line dereferences the value. A list such as [1] is
  // readable but still refused, with "the answer is a JSON array".
  if (!value) return "Expecting value: the answer holds no readable JSON";
  if (!value->is_object()) return std::string("Expecting object: the answer is a JSON ") + value->type_name();
  return std::nullopt;
}

void store_streamed_outline(core::db::PresentationModel& row, const core::PresentationOutlineModel& outline,
                            StreamDbSession& session) {
  row.outlines = records::dump(outline);
  row.title = presentation_title_from_outline(outline);
  core::db::Assignments changes{{"outlines", core::db::json_param(row.outlines)}, {"title", *row.title}};
  auto& db = session.get();
  {
    // The count is filled in only when the deck still has none, as it is now, not as it was when
    // the stream began.
    core::db::DeckWrite write(db, row.id);
    const auto current = core::db::Table<core::db::PresentationModel>::get(db, row.id);
    // A deck stored with 0 slides and given an outline of 8 gets 8; a deck that asked for 10 keeps
    // 10. The count is added to the same assignments, so it is committed together with outline and
    // title.
    if (current && current->n_slides <= 0) changes.emplace_back("n_slides", static_cast<long long>(outline.slides.size()));
    core::db::Table<core::db::PresentationModel>::update_owned(db, row.id, core::db::OwnerCondition::current(), changes);
    write.commit();
  }
  // Read back after the commit so that the complete frame shows the stored row. If the read finds
  // nothing, the row in memory, which already has the new outline and title, is kept.
  if (auto stored = core::db::Table<core::db::PresentationModel>::get(db, row.id)) row = std::move(*stored);
  // The connection is returned before the deck memory call and the last frame, neither of which
  // uses it.
  session.release();
}

}  // namespace

void stream_presentation_outlines(core::db::PresentationModel row, const std::filesystem::path& documents_dir,
                                  StreamDbSession& session, const core::SseEmit& emit,
                                  const ai::calls::DisconnectChecker& client_gone) {
  // The checker may be an empty function, so it is tested before it is called.
  if (client_gone && client_gone()) return;
  emit(status_event("Preparing your presentation outline"));

  const std::string additional_context = outline_documents_text(row, documents_dir);
  const std::optional<int> count = outline_item_count(row);
  const bool title_slide = row.include_title_slide.value_or(true);
  const bool table_of_contents = row.include_table_of_contents.value_or(false);

  OutlineRequest request;
  request.prompt = OutlinePromptInput{row.content, count,    row.language,  additional_context, row.tone,
                                      row.verbosity, row.instructions, title_slide, table_of_contents};
  request.web_search = row.web_search.value_or(false);
  request.emit_statuses = true;
  request.disconnect_checker = client_gone;
  // The context is recorded before generation, from the same prompt input the model receives, so
  // it is kept even when the generation then fails.
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generation_context(
      row.id, outline_system_prompt(row.verbosity, title_slide, table_of_contents), outline_user_prompt(request.prompt),
      additional_context, row.content, row.instructions);

  std::string text;
  std::optional<std::string> failure;
  // The callback writes to locals by reference and they are read right after this call, so it must
  // not be run once the call has returned.
  generate_ppt_outline(request, [&](OutlineStreamItem item) {
    // After the first error, later items are dropped, so no status or chunk follows it and the
    // first detail is the one reported.
    if (failure) return;
    if (auto* status = std::get_if<OutlineGenerationStatus>(&item)) {
      spdlog::info("[outlines.stream] presentation_id={} status: {}", row.id, status->message);
      emit(status_event(status->message));
    } else if (auto* chunk = std::get_if<std::string>(&item)) {
      // Pieces are relayed raw and may break anywhere in the JSON; only the collected text is
      // parsed.
      emit(chunk_event(*chunk));
      text += *chunk;
    } else if (auto* error = std::get_if<web::HttpError>(&item)) {
      failure = core::http_detail_text(error->detail);
    }
  });
  if (failure) {
    emit(error_event(*failure));
    return;
  }

  const auto value = json::read_lenient_json(text);
  if (auto problem = outline_object_problem(value)) {
    emit(error_event(std::string(OUTLINE_UNREADABLE_ERROR) + " " + *problem));
    return;
  }
  core::PresentationOutlineModel outline;
  try {
    // An HttpError keeps its own detail in the error frame. Other exceptions pass through to the
    // stream wrapper, which answers with the fallback text.
    outline = outline_from_generated_object(*value, count);
  } catch (const web::HttpError& e) {
    emit(error_event(core::http_detail_text(e.detail)));
    return;
  }

  store_streamed_outline(row, outline, session);
  const Json stored_outline = records::dump(outline);
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generated_outlines(row.id, &stored_outline);
  emit(presentation_complete_event(core::db::to_json(row)));
}

}  // namespace qv::generation
