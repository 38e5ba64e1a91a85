/*
 * Gathers the models' static table definitions into one list, built on first use, and looks a name
 * up by walking that list.
 */
#include "core/db/model_registry.hpp"

#include "core/db/models.hpp"

namespace qv::core::db {

const std::vector<const TableInfo*>& model_tables() {
  // A new table must go after those it references: User precedes ApiKey, PresentationModel
  // precedes SlideModel, and ChatHistoryMessageModel follows both PresentationModel and
  // TemplateV2.
  static const std::vector<const TableInfo*> tables{
      &User::table(),
      &ApiKey::table(),
      &PresentationModel::table(),
      &SlideModel::table(),
      &TemplateV2::table(),
      &ChatHistoryMessageModel::table(),
      &AsyncTaskModel::table(),
      &ImageAsset::table(),
      &WebhookSubscription::table(),
      &FontUpload::table(),
      &KeyValueSqlModel::table(),
      &ProviderSettings::table(),
      &QuorvalenCloudProvider::table(),
      &AsyncPresentationGenerationTaskModel::table(),
      &PresentationLayoutCodeModel::table(),
      &TemplateModel::table(),
      &TemplateCreateInfoModel::table(),
      &OllamaPullStatus::table(),
  };
  return tables;
}

const TableInfo* model_table(std::string_view name) {
  for (const TableInfo* t : model_tables())
    if (t->name() == name) return t;
  return nullptr;
}

}  // namespace qv::core::db
