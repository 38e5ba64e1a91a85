/*
 * Binds the members of the image and font structs to named, typed columns. Each table() builds its
 * definition on the first call, and later calls return a reference to that same object, which
 * lives until the program ends.
 */
#include "core/db/models/asset_models.hpp"

namespace qv::core::db {

const TableDef<ImageAsset>& ImageAsset::table() {
  using T = ColumnType;
  using M = ImageAsset;
  // A modifier such as primary_key() applies to the column named just before it, so moving a line
  // can change which column it marks.
  static const TableDef<M> def = TableBuilder<M>("imageasset", owner_rule)
      .column("id", &M::id, T::uuid).primary_key()
      .owner_column(&M::owner_id)
      .column("created_at", &M::created_at, T::timestamp)
      .column("is_uploaded", &M::is_uploaded, T::boolean)
      .column("path", &M::path, T::text)
      .column("extras", &M::extras, T::json)
      .build();
  return def;
}

const TableDef<FontUpload>& FontUpload::table() {
  using T = ColumnType;
  using M = FontUpload;
  // The family index is not unique, so several files of one family can be stored. There is no
  // owner column, in line with the shared rule.
  static const TableDef<M> def = TableBuilder<M>("font_uploads", owner_rule)
      .column("id", &M::id, T::uuid).primary_key()
      .column("created_at", &M::created_at, T::timestamp)
      .column("filename", &M::filename, T::text)
      .column("path", &M::path, T::text)
      .column("normalized_family_name", &M::normalized_family_name, T::text).index()
      .column("family_name", &M::family_name, T::text)
      .column("subfamily_name", &M::subfamily_name, T::text)
      .column("full_name", &M::full_name, T::text)
      .column("postscript_name", &M::postscript_name, T::text)
      .column("weight_class", &M::weight_class, T::integer)
      .column("width_class", &M::width_class, T::integer)
      .column("format", &M::format, T::text)
      .column("size_bytes", &M::size_bytes, T::integer)
      .column("extras", &M::extras, T::json)
      .build();
  return def;
}

}  // namespace qv::core::db
