/*
 * Binds the members of each answer record to the field names it is described under. Every describe
 * function gives the record its name and then registers its fields one by one through member
 * pointers. The fields read from the font file itself are shared by two records and registered by
 * one template, so both keep the same names and null defaults. A member added to a struct has to
 * be registered here too, or the description does not know it.
 */
#include "assets/fonts/font_library_records.hpp"

namespace qv::assets {

namespace {

// The names and classes read from a font file, shown alike by the upload and the list records.
template <class R>
void font_file_name_fields(records::Describe<R>& d) {
  // R must have all eight members under these names, or the template does not compile for it. The
  // null default goes with the optional members, which a font file may leave unfilled.
  d.field("family_name", &R::family_name).default_null();
  d.field("subfamily_name", &R::subfamily_name).default_null();
  d.field("full_name", &R::full_name).default_null();
  d.field("postscript_name", &R::postscript_name).default_null();
  // The one plain string in this group, so it gets no null default.
  d.field("normalized_family_name", &R::normalized_family_name);
  d.field("weight_class", &R::weight_class).default_null();
  d.field("width_class", &R::width_class).default_null();
  d.field("format", &R::format).default_null();
}

}  // namespace

void FontUploadInfo::describe(records::Describe<FontUploadInfo>& d) {
  using R = FontUploadInfo;
  d.name("FontUploadInfo");
  d.field("id", &R::id);
  d.field("filename", &R::filename);
  d.field("path", &R::path);
  // The shared group sits between the path and the size here, while FontListEntry registers it
  // last.
  font_file_name_fields(d);
  d.field("size_bytes", &R::size_bytes);
  d.field("url", &R::url);
}

void FontUploadsResponse::describe(records::Describe<FontUploadsResponse>& d) {
  d.name("FontUploadsResponse");
  // Holds FontUploadInfo elements, so each entry is laid out by the description above.
  d.field("fonts", &FontUploadsResponse::fonts);
}

void FontUploadResponse::describe(records::Describe<FontUploadResponse>& d) {
  using R = FontUploadResponse;
  d.name("FontUploadResponse");
  d.field("success", &R::success);
  d.field("font_name", &R::font_name);
  d.field("font_url", &R::font_url);
  d.field("font_path", &R::font_path);
  d.field("message", &R::message);
}

void FontListEntry::describe(records::Describe<FontListEntry>& d) {
  using R = FontListEntry;
  d.name("FontListEntry");
  d.field("id", &R::id);
  d.field("filename", &R::filename);
  d.field("font_name", &R::font_name);
  d.field("original_name", &R::original_name);
  d.field("font_url", &R::font_url);
  d.field("font_path", &R::font_path);
  d.field("font_type", &R::font_type);
  // The size is called "file_size" in this record but "size_bytes" in FontUploadInfo; a reader of
  // both has to tell them apart.
  d.field("file_size", &R::file_size);
  font_file_name_fields(d);
}

void FontListResponse::describe(records::Describe<FontListResponse>& d) {
  d.name("FontListResponse");
  d.field("success", &FontListResponse::success);
  d.field("fonts", &FontListResponse::fonts);
  d.field("message", &FontListResponse::message);
}

void UploadedFont::describe(records::Describe<UploadedFont>& d) {
  d.name("UploadedFont");
  d.field("id", &UploadedFont::id);
  d.field("name", &UploadedFont::name);
  d.field("url", &UploadedFont::url);
}

void UploadedFontsResponse::describe(records::Describe<UploadedFontsResponse>& d) {
  d.name("UploadedFontsResponse");
  d.field("fonts", &UploadedFontsResponse::fonts);
}

void FontDeleteResponse::describe(records::Describe<FontDeleteResponse>& d) {
  d.name("FontDeleteResponse");
  d.field("success", &FontDeleteResponse::success);
  d.field("message", &FontDeleteResponse::message);
}

}  // namespace qv::assets
