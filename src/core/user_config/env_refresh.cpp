#include "core/user_config/env_refresh.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "core/provider_settings/provider_settings_fields.hpp"
#include "core/settings/settings.hpp"
#include "core/user_config/user_config_merge.hpp"

namespace qv::core {

namespace {

std::mutex& refresh_mutex() {
  static std::mutex m;
  return m;
}

// Each returns how many changes it made to the settings.

// A key the file does not name goes back to what the process environment gave it at start, and
// only without such a value is it cleared: the file overrides the launcher, it does not erase
// it. So `LLM=ollama quorvalen-server` keeps its provider while the file names none, and a key an
// administrator removes returns to the launcher's default rather than to nothing.
int reset_to_launch_value(std::string_view key) {
  if (auto launched = settings::launch_value(key); launched && !launched->empty())
    return settings::set(key, std::move(*launched));
  return settings::unset(key);
}

int clear_keys_the_file_drops(const Json& raw) {
  int changes = 0;
  const auto llm = raw.find("LLM");
  if (llm == raw.end()) {
    changes += reset_to_launch_value("LLM");
  } else if (llm->is_null() || (llm->is_string() && llm->get_ref<const std::string&>().empty()) ||
             (llm->is_boolean() && !llm->get<bool>())) {
    // Named but empty: the provider was unselected on purpose (an administrator saved it empty).
    changes += settings::unset("LLM");
  }
  for (const auto& key : OPTIONAL_ADVANCED_FIELDS)
    if (!raw.contains(key)) changes += reset_to_launch_value(key);
  return changes;
}

int write_record(const UserConfig& record) {
  int changes = 0;
  const auto& key_specs = user_config_key_specs();
  for (size_t i = 0; i < key_specs.size(); ++i) {
    const auto& key_spec = key_specs[i];
    const auto& value = record.at(i);
    if (const auto* s = std::get_if<std::string>(&value)) {
      if (!s->empty() || key_spec.name == "OLLAMA_URL") changes += settings::set(key_spec.name, *s);
    } else if (const auto* b = std::get_if<bool>(&value)) {
      changes += settings::set(key_spec.name, *b ? "True" : "False");
    } else if (const auto* n = std::get_if<long long>(&value)) {
      changes += settings::set(key_spec.name, std::to_string(*n));
    } else if (const auto* l = std::get_if<std::vector<std::string>>(&value); l && !l->empty()) {
      std::string joined;
      for (const auto& item : *l) {
        if (!joined.empty()) joined += ',';
        joined += item;
      }
      changes += settings::set(key_spec.name, std::move(joined));
    }
  }
  return changes;
}

// The values of every setting a merge may write or clear.
std::vector<std::optional<std::string>> merged_settings() {
  std::vector<std::optional<std::string>> values;
  values.push_back(settings::get("LLM"));
  for (const auto& key : OPTIONAL_ADVANCED_FIELDS) values.push_back(settings::get(key));
  for (const auto& key_spec : user_config_key_specs()) values.push_back(settings::get(key_spec.name));
  return values;
}

}  // namespace

void update_env_with_user_config() {
  // Once the settings hold the merge of a file snapshot, merging the same snapshot into them
  // again leaves them as they are. So while the file and the settings are as the last merge
  // left them, a request needs neither the lock nor the merge; every request runs this, and the
  // lock held over a whole merge serialised them all.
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
  const auto values_before = merged_settings();
  const auto before = settings::generation();
  int changes = 0;
  if (snapshot && snapshot->raw.is_object()) changes += clear_keys_the_file_drops(snapshot->raw);
  changes += write_record(merge_user_config_with_settings(snapshot.get()));
  const auto after = settings::generation();
  settled_snapshot = snapshot;
  settled.store(snapshot.get(), std::memory_order_release);
  // Settled only when the merge left every value as it found it (a key cleared and written back
  // counts as unchanged) and nobody else changed the settings meanwhile; otherwise the next
  // request merges again, and that merge settles.
  const bool settles = after - before == static_cast<std::uint64_t>(changes) && merged_settings() == values_before;
  settled_generation.store(settles ? after : ~std::uint64_t{0}, std::memory_order_release);
}

}  // namespace qv::core
