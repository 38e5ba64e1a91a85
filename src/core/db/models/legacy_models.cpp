/*
 * Defines five older tables with the same pattern: table() fills a function-local static through a
 * builder chain and returns a reference to it. The language runs that initialisation once, even if
 * several threads make the first call together. The tables differ mainly in how the key is made,
 * in whether they have an owner column and in which kind of timestamp they use.
 */
#include "core/db/models/legacy_models.hpp"

namespace qv::core::db {

const TableDef<AsyncPresentationGenerationTaskModel>& AsyncPresentationGenerationTaskModel::table() {
  using T = ColumnType;
  using M = AsyncPresentationGenerationTaskModel;
  // Both times are local_timestamp, matching the LocalTimestamp members. updated_at carries no
  // on_update_now() here, so code that changes a row has to set it.
  static const TableDef<M> def = TableBuilder<M>("async_presentation_generation_tasks", owner_rule)
      .column("id", &M::id, T::text).primary_key()
      .owner_column(&M::owner_id)
      .column("status", &M::status, T::text)
      .column("message", &M::message, T::text)
      .column("error", &M::error, T::json)
      .column("created_at", &M::created_at, T::local_timestamp)
      .column("updated_at", &M::updated_at, T::local_timestamp)
      .column("data", &M::data, T::json)
      .build();
  return def;
}

const TableDef<PresentationLayoutCodeModel>& PresentationLayoutCodeModel::table() {
  using T = ColumnType;
  using M = PresentationLayoutCodeModel;
  // The key is the one in this group that the database assigns, which is why the id member is
  // optional. presentation is indexed but declares no reference, so this definition does not tie a
  // row to an existing presentation.
  static const TableDef<M> def = TableBuilder<M>("presentation_layout_codes", owner_rule)
      .column("id", &M::id, T::integer).primary_key().autoincrement()
      .owner_column(&M::owner_id)
      .column("presentation", &M::presentation, T::uuid).index()
      .column("layout_id", &M::layout_id, T::text)
      .column("layout_name", &M::layout_name, T::text)
      .column("layout_code", &M::layout_code, T::long_text)
      .column("fonts", &M::fonts, T::json)
      .column("created_at", &M::created_at, T::timestamp)
      .column("updated_at", &M::updated_at, T::timestamp).on_update_now()
      .build();
  return def;
}

const TableDef<TemplateModel>& TemplateModel::table() {
  using T = ColumnType;
  using M = TemplateModel;
  // Only the id is unique, so one owner can have two templates of the same name.
  static const TableDef<M> def = TableBuilder<M>("templates", owner_rule)
      .column("id", &M::id, T::uuid).primary_key()
      .owner_column(&M::owner_id)
      .column("name", &M::name, T::text)
      .column("description", &M::description, T::text)
      .column("created_at", &M::created_at, T::timestamp)
      .build();
  return def;
}

const TableDef<TemplateCreateInfoModel>& TemplateCreateInfoModel::table() {
  using T = ColumnType;
  using M = TemplateCreateInfoModel;
  // A fresh row meets both not_null() rules because the struct starts the two slide lists as empty
  // arrays instead of the null that a plain Json holds. fonts and pptx_url may stay unset.
  static const TableDef<M> def = TableBuilder<M>("template_create_infos", owner_rule)
      .column("id", &M::id, T::uuid).primary_key()
      .owner_column(&M::owner_id)
      .column("fonts", &M::fonts, T::json)
      .column("pptx_url", &M::pptx_url, T::text)
      .column("slide_htmls", &M::slide_htmls, T::json).not_null()
      .column("slide_image_urls", &M::slide_image_urls, T::json).not_null()
      .column("created_at", &M::created_at, T::timestamp)
      .build();
  return def;
}

const TableDef<OllamaPullStatus>& OllamaPullStatus::table() {
  using T = ColumnType;
  using M = OllamaPullStatus;
  // The struct generates no id, so the caller has to supply one. The shared rule goes with the
  // lack of an owner column.
  static const TableDef<M> def = TableBuilder<M>("ollamapullstatus", owner_rule)
      .column("id", &M::id, T::text).primary_key()
      .column("last_updated", &M::last_updated, T::local_timestamp)
      .column("status", &M::status, T::json)
      .build();
  return def;
}

}  // namespace qv::core::db
