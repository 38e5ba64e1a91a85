#pragma once
// Presentations and their slides (owner-scoped).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/db/timestamp.hpp"
#include "core/records/presentation_records.hpp"
#include "core/ids/uuid_text.hpp"
#include "records/record.hpp"

namespace qv::core::db {

inline constexpr std::string_view PRESENTATION_VERSION_V1 = "v1-standard";
inline constexpr std::string_view PRESENTATION_VERSION_V2 = "v2-standard";

// Table "presentations".
struct PresentationModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_uuid();
  std::optional<std::string> owner_id;
  std::string version;  // "v1-standard" or "v2-standard" (check constraint presentation_version)
  std::string content;
  long long n_slides = 0;
  std::string language;
  std::optional<std::string> title;
  Json file_paths;   // list of texts
  Json outlines;     // a PresentationOutlineModel
  Timestamp created_at = get_current_utc_datetime();
  Timestamp updated_at = get_current_utc_datetime();
  Json layout;       // the layout payload
  Json structure;    // a PresentationStructureModel
  std::optional<std::string> instructions;
  std::optional<std::string> tone;
  std::optional<std::string> verbosity;
  std::optional<bool> include_table_of_contents = false;
  std::optional<bool> include_title_slide = true;
  std::optional<bool> web_search = false;
  Json theme;
  Json fonts;
  std::string generation_mode = "standard";  // "standard" or "smart"
  Json community_design_ids;                 // list of integers

  static const TableDef<PresentationModel>& table();

  // An unsaved copy with a new id, the same owner and new timestamps; JSON fields deep-copied.
  PresentationModel get_new_presentation() const;
  // `outlines` as a record; none when the column is null or an empty object. Throws
  // records::ValidationError when it holds something else.
  std::optional<PresentationOutlineModel> get_presentation_outline() const;
  std::optional<PresentationStructureModel> get_structure() const;
  void set_structure(const PresentationStructureModel& structure);
  // `layout` as a layout catalogue record; throws records::ValidationError when the column holds
  // anything else (a layout payload included).
  template <class PresentationLayoutModel>
  PresentationLayoutModel get_layout() const {
    return records::parse<PresentationLayoutModel>(layout);
  }
  template <class PresentationLayoutModel>
  void set_layout(const PresentationLayoutModel& value) {
    layout = records::dump(value);
  }
};

// Table "slides".
struct SlideModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_uuid();
  std::optional<std::string> owner_id;
  std::string presentation;
  std::string layout_group;
  std::string layout;
  long long index = 0;
  Json content;
  std::optional<std::string> html_content;
  std::optional<std::string> speaker_note;
  Json properties;
  Json ui;

  static const TableDef<SlideModel>& table();

  // An unsaved copy with a new id, the same owner and the given presentation; `content` is a
  // copy of `new_content` when that is given and not empty, else of this slide's content.
  SlideModel get_new_slide(const std::string& presentation_id, const std::optional<Json>& new_content = std::nullopt) const;
};

}  // namespace qv::core::db
