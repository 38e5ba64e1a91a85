/*
 * Produces the event stream that builds a Smart deck, from the stored slides through the model run
 * to the finished deck. Slides already stored are sent first; if they fill the count the stream
 * ends there, otherwise source text, design references and fonts are gathered and the engine
 * continues after them. Each new slide is saved before it is sent, which is what lets a later
 * stream resume. The slide count is resolved once at the start and used for prompts, checkpoints,
 * completion and error details alike. Failures leave as an error event that carries how far the
 * deck got.
 */
#include "generation/smart_deck/smart_stream.hpp"

#include <spdlog/spdlog.h>

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ai/web_search/web_search.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/streams/safe_sse_stream.hpp"
#include "core/streams/sse.hpp"
#include "generation/documents/documents_loader.hpp"
#include "generation/presentation_with_slides.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "generation/smart_deck/smart_deck_engine.hpp"
#include "generation/smart_deck/smart_deck_store.hpp"
#include "generation/smart_deck/smart_design_references.hpp"
#include "records/record.hpp"
#include "util/type_name.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/response.hpp"

namespace qv::generation {

namespace {

using core::db::PresentationModel;
using core::db::SlideModel;

// Frames of one stream. The engine's estimated metrics come from a timer thread while the
// stream's own thread writes slides, so every frame is written under one lock.
class SmartEvents {
 public:
  // Keeps a reference, so the emitter must outlive this object; both live for one call of the
  // stream function.
  explicit SmartEvents(const core::SseEmit& emit) : emit_(emit) {}

  void status(const std::string& text) { write(core::SSEStatusResponse{text}.to_string()); }
  void fonts(const Json& fonts) { write(core::SSEResponse::from_object(Json{{"type", "fonts"}, {"fonts", fonts}}).to_string()); }
  void slide(const SlideModel& slide) {
    Json event{{"type", "slide_html"},
               {"index", slide.index},
               {"slide_id", slide.id},
               {"html", slide.html_content ? Json(*slide.html_content) : Json(nullptr)},
               {"slide", records::dump(SlideRecord::from(slide))}};
    write(core::SSEResponse::from_object(event).to_string());
  }
  void metrics(const ai::calls::TextGenerationMetrics& metrics) {
    Json event{{"type", "generation_metrics"}};
    const Json figures = metrics.to_dict();
    // The figures are placed beside "type" at the top level of the event, not nested under a key
    // of their own.
    for (const auto& [key, value] : figures.items()) event[key] = value;
    write(core::SSEResponse::from_object(event).to_string());
  }
  void complete(const PresentationModel& presentation, const std::vector<SlideModel>& slides) {
    write(core::SSECompleteResponse{"presentation", presentation_with_slides_json(presentation, slides)}.to_string());
  }

 private:
  // The frame is built before the lock is taken, so the lock covers only the emission and two
  // frames cannot interleave.
  void write(const std::string& frame) {
    std::lock_guard lock(mutex_);
    emit_(frame);
  }
  const core::SseEmit& emit_;
  std::mutex mutex_;
};

bool has_fonts(const Json& fonts) { return fonts.is_object() && !fonts.empty(); }

std::optional<std::string> optional_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The deck's documents and, when asked for, web research, joined and cut to the limit.
std::string source_context(const PresentationModel& presentation, SmartEvents& events) {
  // Documents come before web research, so when the joined text exceeds the limit it is the
  // research at the end that is cut first. Empty texts are left out and add no blank separators.
  std::vector<std::string> kept;
  if (presentation.file_paths.is_array() && !presentation.file_paths.empty()) {
    events.status("Reading source documents");
    std::vector<std::string> files;
    for (const auto& path : presentation.file_paths)
      if (path.is_string()) files.push_back(path.get<std::string>());
    DocumentsLoader loader(files, optional_text(presentation.language));
    loader.load_documents();
    for (const auto& text : loader.documents())
      if (!text.empty()) kept.push_back(text);
  }
  if (presentation.web_search.value_or(false)) {
    events.status("Searching the web");
    std::string context = ai::get_web_search_context(ai::build_web_search_query(presentation.content, presentation.instructions));
    if (!context.empty()) kept.push_back(std::move(context));
  }
  std::string joined;
  for (const auto& text : kept) joined += (joined.empty() ? "" : "\n\n") + text;
  // Cut by the UTF-8 helper rather than by a plain substring, which could split a multi-byte
  // character.
  return util::utf8::prefix(joined, SMART_SOURCE_CONTEXT_LIMIT);
}

// Tries the deck's own title, then the first slide's "title" field, then a fixed word. Both
// candidates are stripped first, so a title of only spaces counts as missing.
std::string finished_title(const PresentationModel& presentation, const std::vector<SlideModel>& slides) {
  if (std::string title = util::utf8::strip(presentation.title.value_or("")); !title.empty()) return title;
  if (!slides.empty()) {
    const Json& content = slides.front().content;
    if (content.is_object() && content.contains("title") && content["title"].is_string())
      if (std::string title = util::utf8::strip(content["title"].get<std::string>()); !title.empty()) return title;
  }
  return "Presentation";
}

// Copies only what the deck row itself holds. The caller must still fill in the source context,
// design context and fonts. Unset options default to a title slide and no table of contents.
SmartPromptInput prompt_input(const PresentationModel& presentation, int count) {
  SmartPromptInput input;
  input.content = presentation.content;
  input.n_slides = count;
  input.language = optional_text(presentation.language);
  input.tone = presentation.tone;
  input.verbosity = presentation.verbosity;
  input.instructions = presentation.instructions;
  input.include_title_slide = presentation.include_title_slide.value_or(true);
  input.include_table_of_contents = presentation.include_table_of_contents.value_or(false);
  return input;
}

std::vector<SlideModel> stored_slides(const std::string& presentation_id) {
  auto session = core::db::open_session();
  return slides_of(session, presentation_id);
}

// Writes what the stream decides about the deck (its count, title and fonts) and nothing else:
// the rest of the row was read when the stream began, and writing it back would undo any change
// made to the deck since.
void save_presentation(PresentationModel& presentation) {
  auto session = core::db::open_session();
  core::db::DeckWrite write(session, presentation.id);
  // The update is tied to the current owner, so a deck that is gone or belongs to someone else
  // matches no row and ends in the 404 below, before the commit.
  const long long written = core::db::Table<PresentationModel>::update_owned(
      session, presentation.id, core::db::OwnerCondition::current(),
      {{"n_slides", presentation.n_slides},
       {"title", presentation.title ? core::db::Param(*presentation.title) : core::db::Param()},
       {"fonts", core::db::json_param(presentation.fonts)}});
  if (written == 0) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  write.commit();
}

// Every database step takes a session of its own and gives it back at once: a stream lasts as
// long as the model writes, and a connection held for that long by each of many streams would
// empty the pool for every other request.
void run_smart_stream(PresentationModel& presentation, int count, const ai::calls::DisconnectChecker& disconnect_checker,
                      SmartEvents& events) {
  // Replaces the deck's requested count with the resolved one, which both save_presentation calls
  // below then store.
  presentation.n_slides = count;
  std::vector<SlideModel> stored = stored_slides(presentation.id);
  if (!stored.empty()) {
    // Fonts go out ahead of the slides, so a reader has them when the first slide arrives.
    if (has_fonts(presentation.fonts)) events.fonts(presentation.fonts);
    for (const auto& slide : stored) events.slide(slide);
    if (static_cast<int>(stored.size()) >= count) {
      // A deck may hold more slides than are now asked for; with 10 stored and a count of 8, the
      // completion event carries the first 8. No model is called on this path.
      stored.resize(static_cast<size_t>(count));
      presentation.title = finished_title(presentation, stored);
      save_presentation(presentation);
      events.complete(presentation, stored);
      return;
    }
  }
  const bool resuming = !stored.empty();
  // Slide numbers in messages start at 1: with 3 slides stored, work resumes from slide 4.
  const std::string next_slide = std::to_string(stored.size() + 1);
  events.status(resuming ? "Resuming Smart presentation from slide " + next_slide : "Preparing Smart presentation");

  const SmartDesignReferences references = load_smart_design_references(presentation.community_design_ids);
  SmartPromptInput input = prompt_input(presentation, count);
  input.source_context = source_context(presentation, events);
  input.community_design_context = references.context;

  // The deck's own fonts win over the design reference's, and the defaults come last. A resumed
  // deck therefore keeps the fonts its earlier slides were made with, since the choice is saved
  // before the model starts.
  const Json fonts = has_fonts(presentation.fonts) ? presentation.fonts
                     : has_fonts(references.fonts) ? references.fonts
                                                   : default_smart_fonts();
  presentation.fonts = fonts;
  input.fonts = fonts;
  save_presentation(presentation);
  events.fonts(fonts);
  events.status(resuming           ? "Continuing from slide " + next_slide
                : references.present ? "Applying community design reference"
                                     : "Designing the complete presentation");

  // Rows by slide position, filled with the stored slides and then by on_slide. It lets a
  // rewritten slide reuse its row, and the final deck is assembled from it.
  std::map<long long, SlideModel> records;
  SmartDeckRequest request;
  request.prompt = std::move(input);
  for (auto& slide : stored) {
    // The HTML is copied for the engine before the row is moved into the map on the next line;
    // swapping the two would read a moved-from slide.
    request.existing_slides.push_back(slide.html_content.value_or(""));
    records.emplace(slide.index, std::move(slide));
  }
  request.existing_title = presentation.title;

  SmartDeckCallbacks callbacks;
  // The callbacks capture locals by reference, which holds because they are used only during the
  // generate call below. Metrics may arrive from the timer thread, so that callback touches only
  // the locked events and not the slide map.
  callbacks.on_slide = [&](int position, const SmartSlide& slide) {
    // Positions start at 0; with a count of 5, only 0 to 4 are stored and sent.
    if (position < 0 || position >= count) return;
    auto it = records.find(position);
    if (it == records.end()) it = records.emplace(position, smart_slide_row(presentation.id, position, slide)).first;
    else set_smart_slide_fields(it->second, slide);
    // Stored before it is announced: a slide the client saw is a slide the deck keeps.
    checkpoint_smart_slide(presentation.id, it->second, count, fonts);
    events.slide(it->second);
  };
  callbacks.on_metrics = [&](const ai::calls::TextGenerationMetrics& metrics) { events.metrics(metrics); };
  callbacks.on_retry = [&](int position, const std::string&) {
    // The engine's position starts at 0 and the message counts from 1, so position 2 reads as
    // slide 3.
    events.status("Retrying from slide " + std::to_string(position + 1) + " with saved progress");
  };
  SmartDeckResult result = generate_smart_presentation(
      request, callbacks, [&] { return configured_smart_deck_model(disconnect_checker); });

  // Rows from the map are preferred because they are the ones already checkpointed and announced.
  // A new row is made only for a result slide that has no entry there.
  std::vector<SlideModel> generated;
  for (size_t i = 0; i < result.slides.size(); ++i) {
    const long long index = static_cast<long long>(i);
    auto it = records.find(index);
    if (it != records.end()) {
      generated.push_back(it->second);
    } else {
      generated.push_back(smart_slide_row(presentation.id, index, result.slides[i]));
    }
  }
  // Opened only now that the model has finished. The completion event is built from the deck that
  // the store step returns, not from the rows collected above.
  auto session = core::db::open_session();
  std::vector<SlideModel> deck = store_finished_smart_deck(session, presentation, generated, result.title, count, fonts);
  events.complete(presentation, deck);
}

// Gives the bare type name without namespaces, so "a::b::Failure" becomes "Failure". Something
// thrown that is not a standard exception is reported as "Exception".
std::string short_type_name(const std::exception_ptr& failure) {
  std::string name = "Exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    name = util::exception_type_name(e);
  } catch (...) {
  }
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

// Builds the extra fields of the error event. An exception that is not an HttpError counts as
// status 500 and so as retryable, while a 404 is not. The completed count is read from the
// database at this moment, so it reflects the slides that were really saved.
Json error_metadata(const std::exception_ptr& failure, const std::string& presentation_id, int count) {
  int status = 500;
  try {
    std::rethrow_exception(failure);
  } catch (const web::HttpError& e) {
    status = e.status;
  } catch (...) {
  }
  return Json{{"source", "generation"},
              {"status_code", status},
              {"error_type", short_type_name(failure)},
              {"retryable", status == 408 || status == 429 || status >= 500},
              {"completed_slides", stored_slide_count(presentation_id)},
              {"total_slides", count}};
}

}  // namespace

core::SseStream smart_presentation_events(PresentationModel presentation,
                                          ai::calls::DisconnectChecker disconnect_checker) {
  const int count = resolve_smart_slide_count(presentation.n_slides);
  const std::string id = presentation.id;
  // The stream owns a copy of the deck and is mutable because the run changes that copy's count,
  // title and fonts. The caller's deck is not altered.
  core::SseStream stream = [presentation, disconnect_checker, count](const core::SseEmit& emit) mutable {
    SmartEvents events(emit);
    run_smart_stream(presentation, count, disconnect_checker, events);
  };
  // No clean-up is needed on failure: no session outlives its own step (see run_smart_stream).
  return core::safe_sse_stream(std::move(stream), nullptr, std::string(SMART_STREAM_FAILURE_DETAIL), {},
                               [id, count](const std::exception_ptr& failure) { return error_metadata(failure, id, count); });
}

web::Response stream_smart_presentation(PresentationModel presentation) {
  // The stream runs on a thread of its own; the deck's reads and checkpoints must still be the
  // caller's.
  return core::client_sse_response(
      [presentation = std::move(presentation)](const core::SseEmit& emit, const core::SseClientGone& client_gone) {
        // The client-gone check is passed on as the disconnect checker, which reaches the model
        // configuration and lets generation notice a departed reader.
        smart_presentation_events(presentation, client_gone)(emit);
      });
}

}  // namespace qv::generation
