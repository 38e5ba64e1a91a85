/*
 * Serves the two routes that change a stored slide by prompt, one for structured content and one
 * for HTML. Both load the slide and its deck, gather the edit context, run the model calls on it
 * and hand an edited copy to replace_slide, which swaps the rows. The deck memory is written only
 * after the swap has succeeded. An edit gives the slide a new id, so a client must go on with the
 * id in the answer; the old one no longer finds a slide.
 */
#include "generation/slide_edit/slide_edit_routes.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"
#include "generation/assets/slide_asset_fill.hpp"
#include "generation/assets/slide_asset_services.hpp"
#include "generation/layouts/slide_content_generation.hpp"
#include "generation/presentation_with_slides.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "generation/slide_edit/presentation_stream_layout.hpp"
#include "generation/slide_edit/slide_edit_calls.hpp"
#include "generation/slide_edit/smart_html_edit.hpp"
#include "records/record.hpp"
#include "slides/template_content_fill.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::generation {

namespace {

using core::db::OwnerCondition;
using core::db::PresentationModel;
using core::db::SlideModel;
using core::db::Table;

// The id is checked while the body is read, so the handlers pass it straight to the look-ups. The
// format entry is there for the published schema.
struct EditSlideRequest {
  std::string id;
  std::string prompt;
  static void describe(records::Describe<EditSlideRequest>& d) {
    d.name("EditSlideRequest");
    d.field("id", &EditSlideRequest::id).check(core::uuid_field_check).schema_extra(Json{{"format", "uuid"}});
    d.field("prompt", &EditSlideRequest::prompt);
  }
};

// `html` may be left out or null; edit_slide_html then works on the stored HTML.
struct EditSlideHtmlRequest {
  std::string id;
  std::string prompt;
  std::optional<std::string> html;
  static void describe(records::Describe<EditSlideHtmlRequest>& d) {
    d.name("EditSlideHtmlRequest");
    d.field("id", &EditSlideHtmlRequest::id).check(core::uuid_field_check).schema_extra(Json{{"format", "uuid"}});
    d.field("prompt", &EditSlideHtmlRequest::prompt);
    d.field("html", &EditSlideHtmlRequest::html).default_null();
  }
};

struct SlideAndDeck {
  SlideModel slide;
  PresentationModel deck;
};

// The deck is found through the slide, so a request names only the slide. Each missing row has its
// own 404 text.
SlideAndDeck slide_and_deck(core::db::DbSession& session, const std::string& slide_id) {
  auto slide = Table<SlideModel>::get(session, slide_id);
  if (!slide) throw web::HttpError(404, std::string(SLIDE_NOT_FOUND));
  auto deck = Table<PresentationModel>::get(session, slide->presentation);
  if (!deck) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  return {std::move(*slide), std::move(*deck)};
}

SlideEditContext edit_context(const std::string& prompt, const SlideModel& slide, const PresentationModel& deck) {
  SlideEditContext edit;
  edit.prompt = prompt;
  // Content that is not an object counts as {}, so the prompts and the asset step work on an
  // object.
  edit.current_content = slide.content.is_object() ? slide.content : Json::object();
  // What the deck was made from and its earlier edits, found by the prompt; "" when the memory
  // is off or has nothing.
  edit.memory_context = ai::MEM0_PRESENTATION_MEMORY_SERVICE().retrieve_context(deck.id, prompt);
  edit.language = deck.language;
  edit.tone = deck.tone;
  edit.verbosity = deck.verbosity;
  edit.instructions = deck.instructions;
  return edit;
}

// The edited slide takes the old one's place under a new id, with its new image rows, in one
// commit; the answer is the row as stored. The edit was made outside the deck's lock (a model
// call), so the old slide is looked up again under it: it keeps the place it has now, which a
// deletion meanwhile may have moved.
Json replace_slide(core::db::DbSession& session, const std::string& old_id, SlideModel edited,
                   std::vector<core::db::ImageAsset> images) {
  edited.id = core::new_uuid();
  {
    // The exceptions in this block are thrown before commit is reached, so an edit that finds its
    // slide gone commits nothing. The block also ends the write before the row is read back.
    core::db::DeckWrite transaction(session, edited.presentation);
    auto current = Table<SlideModel>::get(session, old_id);
    if (!current || current->presentation != edited.presentation) throw web::HttpError(404, std::string(SLIDE_NOT_FOUND));
    // If the slide was read at index 4 and a deletion has since moved it to 3, the edited copy
    // goes in at 3; its own index would leave a gap or clash with a neighbour.
    edited.index = current->index;
    // A count of 0 means the current owner has no such row to delete. Stopping here keeps the
    // insert from adding a second slide beside the old one.
    if (Table<SlideModel>::delete_owned(session, old_id, OwnerCondition::current()) == 0)
      throw web::HttpError(404, std::string(SLIDE_NOT_FOUND));
    Table<SlideModel>::insert(session, edited);
    for (auto& image : images) Table<core::db::ImageAsset>::insert(session, image);
    transaction.commit();
  }
  auto stored = Table<SlideModel>::get(session, edited.id);
  if (!stored) throw web::HttpError(404, std::string(SLIDE_NOT_FOUND));
  return records::dump(SlideRecord::from(*stored));
}

web::Response edit_slide(web::Request& request) {
  const auto body = web::body_record<EditSlideRequest>(request);
  auto session = core::db::open_session();
  auto [slide, deck] = slide_and_deck(session, body.id);
  const SlideEditContext edit = edit_context(body.prompt, slide, deck);
  const slides::PresentationLayoutModel layouts = _get_presentation_stream_layout(deck.layout);

  // The layout comes first because its schema decides which content the second model call is asked
  // for.
  const size_t chosen = get_slide_layout_from_prompt(layouts, slide.layout, edit);
  const slides::SlideLayoutModel& layout = layouts.slides[chosen];
  Json content = get_edited_slide_content(layout, edit);

  const bool template_deck = slides::is_template_layout_payload(deck.layout);
  ImageWarnings warnings;
  // The content schema leaves out asset URLs, so the old content is passed with the new one for
  // this step to work out the images and icons. The returned image rows stay in memory until
  // replace_slide stores them together with the slide.
  auto images = process_old_and_new_slides_and_fetch_assets(make_slide_asset_services(), edit.current_content, content,
                                                            Json(layouts.icon_weight),
                                                            template_deck || slide.ui.is_object(), true, &warnings);
  // Image warnings are only logged; they do not stop the edit.
  for (const auto& warning : warnings.items())
    spdlog::warn("Slide edit image warning: presentation_id={} slide_id={} detail={}", deck.id, slide.id,
                 warning.value("detail", Json("")).dump());

  const std::string old_id = slide.id;
  SlideModel edited = slide;
  edited.layout = layout.id;
  // A missing or non-text note becomes "", so the slide does not keep a note written for its
  // earlier content.
  const Json note = content.value(std::string(SPEAKER_NOTE_KEY), Json());
  edited.speaker_note = note.is_string() ? note.get<std::string>() : std::string();
  // The tree starts from the chosen layout's template rather than the slide's present tree, since
  // the layout may have changed. It must be filled before `content` is moved into the row below.
  if (template_deck)
    edited.ui = slides::apply_template_content_to_ui(slides::template_slide_ui(deck.layout, Json(layout.id)), content);
  edited.content = std::move(content);
  // Read before `edited` is moved into replace_slide.
  const long long index = edited.index;
  const Json stored = replace_slide(session, old_id, std::move(edited), std::move(images));
  // Only a stored edit is remembered: a failed one leaves the memory as it was.
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_slide_edit(deck.id, index, body.prompt, stored.value("content", Json()));
  return web::Response::json(200, stored);
}

web::Response edit_slide_html(web::Request& request) {
  const auto body = web::body_record<EditSlideHtmlRequest>(request);
  auto session = core::db::open_session();
  auto [slide, deck] = slide_and_deck(session, body.id);
  std::string html = body.html.value_or("");
  // HTML sent by the client wins over the stored HTML; an empty string counts as not sent.
  if (html.empty()) html = slide.html_content.value_or("");
  // Tested before the context is gathered, so a slide without HTML costs no memory look-up and no
  // model call.
  if (html.empty()) throw web::HttpError(400, "No HTML to edit");

  const SlideEditContext edit = edit_context(body.prompt, slide, deck);
  EditedSmartHtml edited_html = edit_smart_slide_html(html, edit);

  const std::string old_id = slide.id;
  // Only the HTML is changed on the copy; layout, content and speaker note carry over from the
  // slide.
  SlideModel edited = slide;
  edited.html_content = edited_html.html;
  const long long index = edited.index;
  // The image list is empty because this edit creates no image rows.
  const Json stored = replace_slide(session, old_id, std::move(edited), {});
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_slide_edit(deck.id, index, body.prompt, Json(edited_html.html));
  web::Response response = web::Response::json(200, stored);
  // Parts left out do not fail the request: the slide is stored and answered with 200, and the
  // header tells the client what is missing.
  if (!edited_html.left_out.empty()) {
    spdlog::warn("Slide HTML edit stored without chart-script parts: presentation_id={} slide_id={} left_out={}",
                 deck.id, stored.value("id", ""), Json(edited_html.left_out).dump());
    response.set_header(SMART_EDIT_LEFT_OUT_HEADER, left_out_header_value(edited_html.left_out));
  }
  return response;
}

// Both routes answer with a stored slide, so they share one response schema and differ in summary
// and body.
web::RouteDoc doc(std::string summary, Json request_schema) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.request_body_schema = std::move(request_schema);
  d.response_schema = records::json_schema<SlideRecord>();
  return d;
}

}  // namespace

void register_slide_edit_routes(web::Router& router) {
  router.post("/edit", edit_slide, doc("Edit Slide", records::json_schema<EditSlideRequest>()));
  // Kept in a variable because the extra response header must be described before the route takes
  // the doc over.
  web::RouteDoc html_doc = doc("Edit Slide Html", records::json_schema<EditSlideHtmlRequest>());
  html_doc.response_headers.push_back(
      {std::string(SMART_EDIT_LEFT_OUT_HEADER),
       "Present when the stored slide lacks parts of the chart scripts the model wrote, after the model was asked "
       "again: a JSON array of texts (ASCII), each naming a part left out and why. The charts themselves are kept."});
  router.post("/edit-html", edit_slide_html, std::move(html_doc));
}

}  // namespace qv::generation
