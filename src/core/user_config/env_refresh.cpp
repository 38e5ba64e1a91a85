#include "core/user_config/env_refresh.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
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
  // Merging is a fixed point: once the settings hold the merge of a file snapshot, merging the
  // same snapshot into them again changes nothing. So while the file and the settings are as
  // the last merge left them, a request needs neither the lock nor the merge; every request
  // runs this, and the lock held over a whole merge serialised them all.
  static std::shared_ptr<const UserConfigFileSnapshot> settled_snapshot;  // under the lock
  static std::atomic<const UserConfigFileSnapshot*> settled{nullptr};
  static std::atomic<std::uint64_t> settled_generation{~std::uint64_t{0}};

  std::shared_ptr<const UserConfigFileSnapshot> snapshot;
  if (const auto path = user_config_path()) snapshot = load_user_config_snapshot(*path);
  // The settled snapshot is kept alive below, so an equal address is the same snapshot.
  if (snapshot.get() == settled.load(std::memory_order_acquire) &&
      settings::generation() == settled_generation.load(std::memory_order_acquire))
    return;

  std::lock_guard lock(refresh_mutex());
  const auto before = settings::generation();
  if (snapshot && snapshot->raw.is_object()) clear_keys_the_file_drops(snapshot->raw);
  write_record(merge_user_config_with_settings(snapshot.get()));
  const auto after = settings::generation();
  settled_snapshot = snapshot;
  settled.store(snapshot.get(), std::memory_order_release);
  // A merge that changed something is confirmed by the next request's merge (which then changes
  // nothing); only a merge that left the map as it found it proves the settings settled. This
  // also keeps a change made by another thread during the merge from being taken as merged.
  settled_generation.store(after == before ? after : ~std::uint64_t{0}, std::memory_order_release);
}

}  // namespace qv::core
