#pragma once
// Tables kept only so that older databases keep their data. They are created, given owners at
// bootstrap, and otherwise read or written by nothing (ollamapullstatus is only created).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/models/model_ids.hpp"
#include "core/db/table.hpp"
#include "core/db/timestamp.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {

// Table "async_presentation_generation_tasks".
struct AsyncPresentationGenerationTaskModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_task_id();
  std::optional<std::string> owner_id;
  std::string status;
  std::optional<std::string> message;
  Json error;
  LocalTimestamp created_at = get_current_local_datetime();
  LocalTimestamp updated_at = get_current_local_datetime();
  Json data;

  static const TableDef<AsyncPresentationGenerationTaskModel>& table();
};

// Table "presentation_layout_codes".
struct PresentationLayoutCodeModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::optional<long long> id;  // assigned by the database on insert
  std::optional<std::string> owner_id;
  std::string presentation;
  std::string layout_id;
  std::string layout_name;
  std::optional<std::string> layout_code;
  Json fonts;
  Timestamp created_at = get_current_utc_datetime();
  Timestamp updated_at = get_current_utc_datetime();

  static const TableDef<PresentationLayoutCodeModel>& table();
};

// Table "templates".
struct TemplateModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_uuid();
  std::optional<std::string> owner_id;
  std::string name;
  std::optional<std::string> description;
  Timestamp created_at = get_current_utc_datetime();

  static const TableDef<TemplateModel>& table();
};

// Table "template_create_infos".
struct TemplateCreateInfoModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_uuid();
  std::optional<std::string> owner_id;
  Json fonts;
  std::optional<std::string> pptx_url;
  Json slide_htmls = Json::array();
  Json slide_image_urls = Json::array();
  Timestamp created_at = get_current_utc_datetime();

  static const TableDef<TemplateCreateInfoModel>& table();
};

// Table "ollamapullstatus".
struct OllamaPullStatus {
  static constexpr OwnerRule owner_rule = OwnerRule::shared;
  std::string id;
  std::optional<LocalTimestamp> last_updated = get_current_local_datetime();
  Json status;

  static const TableDef<OllamaPullStatus>& table();
};

}  // namespace qv::core::db
