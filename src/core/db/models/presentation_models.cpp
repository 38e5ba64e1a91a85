#include "core/db/models/presentation_models.hpp"

namespace qv::core::db {

const TableDef<PresentationModel>& PresentationModel::table() {
  using T = ColumnType;
  using P = PresentationModel;
  static const TableDef<P> def = TableBuilder<P>("presentations", owner_rule)
      .column("id", &P::id, T::uuid).primary_key()
      .owner_column(&P::owner_id)
      .column("version", &P::version, T::text).length(11)
          .check("presentation_version", "version IN ('v1-standard', 'v2-standard')")
      .column("content", &P::content, T::text)
      .column("n_slides", &P::n_slides, T::integer)
      .column("language", &P::language, T::text)
      .column("title", &P::title, T::text)
      .column("file_paths", &P::file_paths, T::json)
      .column("outlines", &P::outlines, T::json).stored_last()
      .column("created_at", &P::created_at, T::timestamp)
      .column("updated_at", &P::updated_at, T::timestamp).on_update_now()
      .column("layout", &P::layout, T::json).stored_last()
      .column("structure", &P::structure, T::json).stored_last()
      .column("instructions", &P::instructions, T::text)
      .column("tone", &P::tone, T::text)
      .column("verbosity", &P::verbosity, T::text)
      .column("include_table_of_contents", &P::include_table_of_contents, T::boolean)
      .column("include_title_slide", &P::include_title_slide, T::boolean)
      .column("web_search", &P::web_search, T::boolean)
      .column("theme", &P::theme, T::json)
      .column("fonts", &P::fonts, T::json)
      .column("generation_mode", &P::generation_mode, T::text).server_default(std::string("standard"))
      .column("community_design_ids", &P::community_design_ids, T::json)
      // The deck list gives an owner's decks newest first: through the owner index alone SQLite
      // sorted every row, its theme and fonts texts with it, and past a few hundred decks its
      // sorter spilled to a temporary file.
      .index_on({"owner_id", "created_at", "id"})
      .build();
  return def;
}

PresentationModel PresentationModel::get_new_presentation() const {
  PresentationModel copy = *this;  // JSON members are values: copying them is a deep copy
  copy.id = new_uuid();
  copy.created_at = get_current_utc_datetime();
  copy.updated_at = copy.created_at;
  return copy;
}

namespace {
bool is_empty_json(const Json& value) {
  return value.is_null() || ((value.is_object() || value.is_array() || value.is_string()) && value.empty());
}
}  // namespace

std::optional<PresentationOutlineModel> PresentationModel::get_presentation_outline() const {
  if (is_empty_json(outlines)) return std::nullopt;
  return records::parse<PresentationOutlineModel>(outlines);
}

std::optional<PresentationStructureModel> PresentationModel::get_structure() const {
  if (is_empty_json(structure)) return std::nullopt;
  return records::parse<PresentationStructureModel>(structure);
}

void PresentationModel::set_structure(const PresentationStructureModel& value) { structure = records::dump(value); }

const TableDef<SlideModel>& SlideModel::table() {
  using T = ColumnType;
  using S = SlideModel;
  static const TableDef<S> def = TableBuilder<S>("slides", owner_rule)
      .column("id", &S::id, T::uuid).primary_key()
      .owner_column(&S::owner_id)
      .column("presentation", &S::presentation, T::uuid).nullable().index().references("presentations", "id")
      .column("layout_group", &S::layout_group, T::text)
      .column("layout", &S::layout, T::text)
      .column("index", &S::index, T::integer)
      .column("content", &S::content, T::json)
      .column("html_content", &S::html_content, T::text)
      .column("speaker_note", &S::speaker_note, T::text)
      .column("properties", &S::properties, T::json)
      .column("ui", &S::ui, T::json)
      // The deck list reads each owner's first slides: through the owner index alone, every
      // slide row of the owner would be visited to test its position.
      .index_on({"owner_id", "index"})
      .build();
  return def;
}

SlideModel SlideModel::get_new_slide(const std::string& presentation_id, const std::optional<Json>& new_content) const {
  SlideModel copy = *this;
  copy.id = new_uuid();
  copy.presentation = presentation_id;
  if (new_content && !is_empty_json(*new_content)) copy.content = *new_content;
  return copy;
}

}  // namespace qv::core::db
