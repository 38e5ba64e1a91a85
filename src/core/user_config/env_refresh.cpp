#include "core/user_config/env_refresh.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/provider_settings/provider_settings_fields.hpp"
#include "core/settings.hpp"
#include "core/user_config/user_config_merge.hpp"

namespace qv::core {

namespace {

std::mutex& refresh_mutex() {
  static std::mutex m;
  return m;
}

void clear_keys_the_file_drops(const Json& raw) {
  const auto llm = raw.find("LLM");
  if (llm == raw.end() || llm->is_null() || (llm->is_string() && llm->get_ref<const std::string&>().empty()) ||
      (llm->is_boolean() && !llm->get<bool>()))
    settings::unset("LLM");
  for (const auto& key : OPTIONAL_ADVANCED_FIELDS)
    if (!raw.contains(key)) settings::unset(key);
}

void write_record(const UserConfig& record) {
  const auto& key_specs = user_config_key_specs();
  for (size_t i = 0; i < key_specs.size(); ++i) {
    const auto& key_spec = key_specs[i];
    const auto& value = record.at(i);
    if (const auto* s = std::get_if<std::string>(&value)) {
      if (!s->empty() || key_spec.name == "OLLAMA_URL") settings::set(key_spec.name, *s);
    } else if (const auto* b = std::get_if<bool>(&value)) {
      settings::set(key_spec.name, *b ? "True" : "False");
    } else if (const auto* n = std::get_if<long long>(&value)) {
      settings::set(key_spec.name, std::to_string(*n));
    } else if (const auto* l = std::get_if<std::vector<std::string>>(&value); l && !l->empty()) {
      std::string joined;
      for (const auto& item : *l) {
        if (!joined.empty()) joined += ',';
        joined += item;
      }
      settings::set(key_spec.name, std::move(joined));
    }
  }
}

}  // namespace

void update_env_with_user_config() {
  std::lock_guard lock(refresh_mutex());
  std::shared_ptr<const UserConfigFileSnapshot> snapshot;
  if (const auto path = user_config_path()) {
    snapshot = load_user_config_snapshot(*path);
    if (snapshot->raw.is_object()) clear_keys_the_file_drops(snapshot->raw);
  }
  write_record(merge_user_config_with_settings(snapshot.get()));
}

}  // namespace qv::core
