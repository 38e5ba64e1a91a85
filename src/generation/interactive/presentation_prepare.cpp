#include "generation/interactive/presentation_prepare.hpp"

#include <nlohmann/json.hpp>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/table.hpp"
#include "generation/layouts/layout_picks.hpp"
#include "generation/layouts/structure_generation.hpp"
#include "generation/outline/table_of_contents.hpp"
#include "generation/presentation/template_resolution.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "slides/template_content_fill.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

struct PrepareLayout {
  Json payload;
  slides::PresentationLayoutModel catalog;
  Json fonts;
};

// Only template rows are looked up here (built-in templates are rows too); a built-in
// template's public name is not resolved, unlike the one-shot road.
PrepareLayout resolve_prepare_layout(const std::string& layout, core::db::DbSession& session) {
  const auto template_id = extract_template_id(Json(layout));
  if (!template_id) throw web::HttpError(400, "Template id is required");
  const auto row = core::db::Table<core::db::TemplateV2>::get(session, *template_id);
  if (!row) throw web::HttpError(404, "Template layout not found");
  PrepareLayout out;
  out.payload = copy_template_layout_payload(*row);
  out.catalog = slides::build_template_layout_model(out.payload, row->id);
  out.fonts = extract_template_fonts_from_assets(row->assets);
  return out;
}

core::PresentationOutlineModel accepted_outline(const PresentationPrepareRequest& request) {
  core::PresentationOutlineModel outline;
  outline.slides = request.outlines;
  return outline;
}

// Table-of-contents picks and items, when the deck asks for them and a layout can show them.
void insert_table_of_contents(const core::db::PresentationModel& row, const slides::PresentationLayoutModel& catalog,
                              core::PresentationOutlineModel& outline, std::vector<long long>& picks) {
  const bool title_slide = row.include_title_slide.value_or(true);
  std::optional<int> target;
  if (row.n_slides > 0) target = static_cast<int>(row.n_slides);
  const int toc_count = get_no_of_toc_required_for_n_outlines(static_cast<int>(outline.slides.size()), title_slide, target);
  const int toc_index = select_toc_or_list_slide_layout_index(catalog);
  insert_toc_layouts(picks, toc_count, title_slide, toc_index);
  if (toc_index != -1 && toc_count > 0) outline = get_presentation_outline_model_with_toc(outline, toc_count, title_slide);
}

}  // namespace

PresentationPrepareResponse prepare_presentation(const PresentationPrepareRequest& request, core::db::DbSession& session) {
  if (request.outlines.empty()) throw web::HttpError(400, "Outlines are required");
  if (request.outlines.size() > static_cast<size_t>(core::MAX_NUMBER_OF_SLIDES))
    throw web::HttpError(400, "Number of outlines cannot be greater than " + std::to_string(core::MAX_NUMBER_OF_SLIDES));
  core::db::PresentationModel row = presentation_or_404(session, request.presentation_id);

  const PrepareLayout layout = resolve_prepare_layout(request.layout, session);
  if (layout_count(layout.payload) < 1) throw web::HttpError(400, "Layout must contain at least one slide layout");

  core::PresentationOutlineModel outline = accepted_outline(request);
  std::vector<long long> picks =
      generate_presentation_structure(outline, layout.catalog, row.instructions, false, row.content, {}).slides;
  normalize_presentation_structure(picks, outline.slides.size(), layout.catalog.slides.size());
  if (row.include_table_of_contents.value_or(false)) insert_table_of_contents(row, layout.catalog, outline, picks);

  const Json outline_json = records::dump(outline);
  // One slide is made for each outline item, table-of-contents items included.
  core::db::Assignments changes{{"n_slides", static_cast<long long>(outline.slides.size())},
                                {"outlines", core::db::json_param(outline_json)},
                                {"language", std::string()},
                                {"layout", core::db::json_param(layout.payload)},
                                {"fonts", layout.fonts.is_null() ? core::db::Param() : core::db::json_param(layout.fonts)},
                                {"structure", core::db::json_param(Json{{"slides", picks}})}};
  // A given title is stored as given, an empty one too (it clears the title); only an absent or
  // null one leaves the stored title alone.
  if (request.title) changes.emplace_back("title", *request.title);
  {
    // The structure was chosen outside the lock (a model call); the deck may be gone by now.
    core::db::DeckWrite write(session, row.id);
    if (!core::db::row_exists<core::db::PresentationModel>(session, row.id))
      throw web::HttpError(404, "Presentation not found");
    core::db::Table<core::db::PresentationModel>::update_owned(session, row.id, core::db::OwnerCondition::current(), changes);
    write.commit();
  }
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generated_outlines(row.id, &outline_json);
  return PresentationPrepareResponse{row.id};
}

}  // namespace qv::generation
