/*
 * Lays the user-configuration file over the live settings, key by key, into one record.
 * get_user_config finds the path, loads the snapshot and hands it to
 * merge_user_config_with_settings, which walks the key specs and lets each key's kind decide when
 * the file's value counts and when the setting steps in. Parse errors gather in one list during
 * the walk and are thrown together after it, so a record with a rejected value is never returned.
 */
#include "core/user_config/user_config_merge.hpp"

#include <nlohmann/json.hpp>

#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "util/utf8.hpp"

namespace qv::core {

namespace {

using Kind = UserConfigValueKind;

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

// Booleans that read as false when neither the file nor the settings say anything.
bool defaults_to_false(std::string_view name) {
  return is_one_of(name, {"DISABLE_IMAGE_GENERATION", "DISABLE_THINKING", "EXTENDED_REASONING", "WEB_GROUNDING"});
}

// Items are stripped, empty ones dropped and order kept: "a, ,b" gives "a" and "b". A missing
// comma counts as one at text.size(), so the last round moves start to size + 1 and ends the loop.
std::vector<std::string> split_provider_order(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = util::utf8::strip(std::string_view(text).substr(start, comma - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

// A value taken from the settings, checked against its key the way a file value is.
void take_setting_text(const UserConfigKeySpec& key_spec, UserConfigValue& out, records::Ctx& ctx) {
  auto text = settings::get(key_spec.name);
  if (!text) {
    out = std::monostate{};
    return;
  }
  if (key_spec.kind == Kind::text) {
    out = std::move(*text);
    return;
  }
  // The key stays on the context's path only while its value is parsed, so push and pop must pair
  // up. When parsing yields nothing, out keeps what it held.
  ctx.push(std::string(key_spec.name));
  if (auto v = parse_user_config_value(key_spec, Json(std::move(*text)), ctx)) out = std::move(*v);
  ctx.pop();
}

}  // namespace

std::optional<std::string> user_config_path() {
  auto path = settings::get_user_config_path_env();
  if (!path || path->empty()) return std::nullopt;
  return path;
}

UserConfig merge_user_config_with_settings(const UserConfigFileSnapshot* file) {
  static const UserConfig empty_record;
  const UserConfig& from_file = file && file->config ? *file->config : empty_record;
  const auto& key_specs = user_config_key_specs();

  std::vector<records::ErrorEntry> errors;
  records::Ctx ctx{&errors, Json::array()};
  UserConfig merged;
  // Index i stands for the same key in the specs, the file's record and the merged record, so all
  // three must share one order.
  for (size_t i = 0; i < key_specs.size(); ++i) {
    const auto& key_spec = key_specs[i];
    const UserConfigValue& fv = from_file.at(i);
    UserConfigValue& out = merged.at(i);

    if (key_spec.name == "OLLAMA_URL") {
      // The file decides whenever it names the key, even as null or an empty text.
      const Json* raw = nullptr;
      // Looked up in the raw object, where a null entry still differs from a missing one; this
      // also works when config is none.
      if (file && file->raw.is_object()) {
        auto it = file->raw.find("OLLAMA_URL");
        if (it != file->raw.end()) raw = &*it;
      }
      if (raw) {
        ctx.push("OLLAMA_URL");
        if (auto v = parse_user_config_value(key_spec, *raw, ctx)) out = std::move(*v);
        ctx.pop();
      } else {
        take_setting_text(key_spec, out, ctx);
      }
      continue;
    }

    switch (key_spec.kind) {
      case Kind::text:
      case Kind::choice:
        if (const auto* s = std::get_if<std::string>(&fv); s && !s->empty()) out = *s;
        else take_setting_text(key_spec, out, ctx);
        break;
      case Kind::positive_integer:
        // A zero from the file counts as unset here and gives way to the setting, while the
        // non-negative kind below keeps it.
        if (const auto* n = std::get_if<long long>(&fv); n && *n != 0) out = *n;
        else take_setting_text(key_spec, out, ctx);
        break;
      case Kind::non_negative_integer:
        if (const auto* n = std::get_if<long long>(&fv)) out = *n;
        else take_setting_text(key_spec, out, ctx);
        break;
      case Kind::text_list:
        if (const auto* l = std::get_if<std::vector<std::string>>(&fv); l && !l->empty()) {
          out = *l;
        } else {
          auto text = settings::get(key_spec.name);
          // With no setting either, the result is an empty list rather than an unset value.
          out = text ? split_provider_order(*text) : std::vector<std::string>{};
        }
        break;
      case Kind::boolean:
        // A false in the file is a value too, so it beats a true setting.
        if (const auto* b = std::get_if<bool>(&fv)) {
          out = *b;
        } else if (auto parsed = settings::parse_bool_or_none(settings::get(key_spec.name))) {
          out = *parsed;
        } else if (defaults_to_false(key_spec.name)) {
          out = false;
        } else {
          out = std::monostate{};
        }
        break;
    }
  }
  if (!errors.empty()) throw records::ValidationError(std::move(errors), "UserConfig");
  return merged;
}

UserConfig get_user_config() {
  const auto path = user_config_path();
  if (!path) return merge_user_config_with_settings(nullptr);
  const auto snapshot = load_user_config_snapshot(*path);
  return merge_user_config_with_settings(snapshot.get());
}

}  // namespace qv::core
