/*
 * Defines the typed record behind the user-configuration file. The key table is built once from
 * the settings registry, and a position in it is also the position of the value in a UserConfig,
 * so the table, the record and every loop over them must keep the same order. parse_user_config
 * walks the table, hands each key found in the JSON to parse_user_config_value and stores the
 * results; to_json walks it again to write them out. Failures are gathered in a shared context and
 * thrown together at the end, so a caller gets either a complete record or an exception.
 */
#include "core/user_config/user_config.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/settings/settings_registry.hpp"

namespace qv::core {

namespace {

using Kind = UserConfigValueKind;

// Keys whose type is not a plain text. Every other key of the registry list is a text.
UserConfigKeySpec special_spec(std::string_view name) {
  // Names are matched exactly, and one that matches nothing here falls through to plain text. A
  // new key that is not a text therefore needs a line here, or its boolean or number would be
  // parsed as a string.
  if (name == "OPENROUTER_PROVIDER_ORDER") return {name, Kind::text_list, {}};
  for (std::string_view b : {"OPENROUTER_ALLOW_FALLBACKS", "OPENROUTER_REQUIRE_PARAMETERS", "OPENROUTER_ZDR",
                             "DISABLE_IMAGE_GENERATION", "DISABLE_THINKING", "EXTENDED_REASONING",
                             "WEB_GROUNDING", "CODEX_IS_PRO"})
    if (name == b) return {name, Kind::boolean, {}};
  if (name == "OPENROUTER_DATA_COLLECTION") return {name, Kind::choice, {"allow", "deny"}};
  if (name == "LLM_GENERATION_PROFILE") return {name, Kind::choice, {"fast", "balanced", "deep", "model_max"}};
  if (name == "LLM_REASONING_MODE") return {name, Kind::choice, {"auto", "enabled", "disabled"}};
  if (name == "LLM_REASONING_EFFORT")
    return {name, Kind::choice, {"default", "none", "minimal", "low", "medium", "high", "xhigh", "max"}};
  if (name == "LLM_MAX_OUTPUT_TOKENS") return {name, Kind::positive_integer, {}};
  if (name == "LLM_REASONING_BUDGET_TOKENS") return {name, Kind::non_negative_integer, {}};
  return {name, Kind::text, {}};
}

std::string choices_text(const std::vector<std::string_view>& choices) {
  std::vector<std::string> quoted;
  for (auto c : choices) quoted.push_back("'" + std::string(c) + "'");
  return records::expected_list_text(quoted);
}

}  // namespace

const std::array<UserConfigKeySpec, USER_CONFIG_KEY_COUNT>& user_config_key_specs() {
  // Ties the declared count to the registry: adding a key there without raising the count stops
  // the build instead of leaving a key out of the record.
  static_assert(settings::USER_CONFIG_VARIABLES.size() == USER_CONFIG_KEY_COUNT);
  // Built on the first call and shared afterwards; the language makes this initialisation happen
  // once even when several threads arrive together.
  static const auto key_specs = [] {
    std::array<UserConfigKeySpec, USER_CONFIG_KEY_COUNT> out;
    for (size_t i = 0; i < USER_CONFIG_KEY_COUNT; ++i) out[i] = special_spec(settings::USER_CONFIG_VARIABLES[i]);
    return out;
  }();
  return key_specs;
}

std::optional<size_t> user_config_key_index(std::string_view name) {
  const auto& key_specs = user_config_key_specs();
  for (size_t i = 0; i < key_specs.size(); ++i)
    if (key_specs[i].name == name) return i;
  return std::nullopt;
}

UserConfig::UserConfig() {
  // The other values start as monostate, the first alternative of the variant. The index is
  // dereferenced unchecked, so this key must stay in the registry list.
  values_[*user_config_key_index("OPENROUTER_PROVIDER_ORDER")] = std::vector<std::string>{};
}

const UserConfigValue& UserConfig::get(std::string_view name) const {
  const auto index = user_config_key_index(name);
  if (!index) throw std::out_of_range("not a user configuration key: " + std::string(name));
  return values_[*index];
}

Json UserConfig::to_json() const {
  Json out = Json::object();
  const auto& key_specs = user_config_key_specs();
  for (size_t i = 0; i < key_specs.size(); ++i) {
    const std::string key(key_specs[i].name);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // Chosen at compile time, because monostate has no JSON form and the assignment in the
          // other branch would not compile for it.
          if constexpr (std::is_same_v<V, std::monostate>) out[key] = nullptr;
          else out[key] = v;
        },
        values_[i]);
  }
  return out;
}

// The result has two layers: an empty optional means the value failed and ctx holds the error,
// while an optional holding monostate means a valid null.
std::optional<UserConfigValue> parse_user_config_value(const UserConfigKeySpec& key_spec, const Json& input,
                                                       records::Ctx& ctx) {
  if (input.is_null()) {
    // A list key given as null reads as the empty list it defaults to.
    if (key_spec.kind == Kind::text_list) return UserConfigValue{std::vector<std::string>{}};
    return UserConfigValue{};
  }
  switch (key_spec.kind) {
    case Kind::text: {
      std::string s;
      if (!records::detail::parse_string(input, ctx, s)) return std::nullopt;
      return UserConfigValue{std::move(s)};
    }
    case Kind::text_list: {
      if (!input.is_array()) {
        ctx.error("list_type", "Input should be a valid list", input);
        return std::nullopt;
      }
      std::vector<std::string> items;
      // A bad item does not end the loop, so each one is reported under its own index: if items 1
      // and 3 of four fail, both are listed and the whole list is refused.
      bool ok = true;
      for (size_t i = 0; i < input.size(); ++i) {
        ctx.push(static_cast<long long>(i));
        std::string s;
        if (records::detail::parse_string(input[i], ctx, s)) items.push_back(std::move(s));
        else ok = false;
        ctx.pop();
      }
      if (!ok) return std::nullopt;
      return UserConfigValue{std::move(items)};
    }
    case Kind::boolean: {
      bool b = false;
      if (!records::detail::parse_bool(input, ctx, b)) return std::nullopt;
      return UserConfigValue{b};
    }
    case Kind::choice: {
      // The comparison is exact, so "Fast" does not match "fast"; a value that is not a string
      // skips the search and gets the same error.
      if (input.is_string()) {
        const auto& s = input.get_ref<const std::string&>();
        for (auto c : key_spec.choices)
          if (s == c) return UserConfigValue{s};
      }
      const std::string expected = choices_text(key_spec.choices);
      ctx.error("literal_error", "Input should be " + expected, input, Json{{"expected", expected}});
      return std::nullopt;
    }
    case Kind::positive_integer:
    case Kind::non_negative_integer: {
      long long n = 0;
      if (!records::detail::parse_int(input, ctx, n)) return std::nullopt;
      // Zero separates the two kinds: 0 is refused here but accepted as a non-negative integer,
      // and -1 is refused by both.
      if (key_spec.kind == Kind::positive_integer && n <= 0) {
        ctx.error("greater_than", "Input should be greater than 0", input, Json{{"gt", 0}});
        return std::nullopt;
      }
      if (key_spec.kind == Kind::non_negative_integer && n < 0) {
        ctx.error("greater_than_equal", "Input should be greater than or equal to 0", input, Json{{"ge", 0}});
        return std::nullopt;
      }
      return UserConfigValue{n};
    }
  }
  // Every kind returns inside the switch, so this is reached only by a value outside the enum.
  return std::nullopt;
}

UserConfig parse_user_config(const Json& object) {
  std::vector<records::ErrorEntry> errors;
  records::Ctx ctx{&errors, Json::array()};
  UserConfig config;
  // Has to come before the loop: find on a JSON value that is not an object matches nothing, so a
  // list would otherwise pass as a record with only defaults.
  if (!object.is_object()) {
    ctx.error("model_type", "Input should be a valid dictionary or instance of UserConfig", object,
              Json{{"class_name", "UserConfig"}});
    throw records::ValidationError(std::move(errors), "UserConfig");
  }
  const auto& key_specs = user_config_key_specs();
  for (size_t i = 0; i < key_specs.size(); ++i) {
    const auto it = object.find(std::string(key_specs[i].name));
    // An absent key keeps the constructor's default, whereas a null one still goes through the
    // parser.
    if (it == object.end()) continue;
    // Each push needs its pop, also after a failed value, or the errors of later keys would carry
    // this key in their location.
    ctx.push(std::string(key_specs[i].name));
    if (auto v = parse_user_config_value(key_specs[i], *it, ctx)) config.at(i) = std::move(*v);
    ctx.pop();
  }
  // Checked only after the loop, so one exception names all the failing keys; the partly filled
  // record is dropped with it.
  if (!errors.empty()) throw records::ValidationError(std::move(errors), "UserConfig");
  return config;
}

}  // namespace qv::core
