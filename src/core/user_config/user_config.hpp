#pragma once
// The record of the user-configuration file: the 92 setting keys, each named like its setting,
// in the order of the settings registry. Every key is optional; OPENROUTER_PROVIDER_ORDER is a
// list (empty by default), eight keys are booleans, two are integers with a lower bound, four
// take one of a fixed set of texts, and every other key is a text. Unknown keys are ignored.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::core {

enum class UserConfigValueKind {
  text,
  text_list,
  boolean,
  choice,                // one of UserConfigKeySpec::choices
  positive_integer,      // > 0
  non_negative_integer,  // >= 0
};

struct UserConfigKeySpec {
  std::string_view name;
  UserConfigValueKind kind = UserConfigValueKind::text;
  std::vector<std::string_view> choices;
};

inline constexpr size_t USER_CONFIG_KEY_COUNT = 92;

// The 92 keys in record order.
const std::array<UserConfigKeySpec, USER_CONFIG_KEY_COUNT>& user_config_key_specs();
// Position of a key in record order; none for a name that is not a key.
std::optional<size_t> user_config_key_index(std::string_view name);

// One value: nothing, a text, a boolean, an integer or a list of texts.
using UserConfigValue = std::variant<std::monostate, std::string, bool, long long, std::vector<std::string>>;

class UserConfig {
 public:
  UserConfig();  // every key nothing, OPENROUTER_PROVIDER_ORDER an empty list

  const UserConfigValue& at(size_t index) const { return values_[index]; }
  UserConfigValue& at(size_t index) { return values_[index]; }
  // By key name; throws std::out_of_range for a name that is not a key.
  const UserConfigValue& get(std::string_view name) const;

  // {key: value} in record order, null for nothing.
  Json to_json() const;

 private:
  std::array<UserConfigValue, USER_CONFIG_KEY_COUNT> values_;
};

// Checks one value against its key's type, appending the failures to ctx (whose location is
// the key). Null gives nothing; a text list stays a list. Returns none when the value failed.
std::optional<UserConfigValue> parse_user_config_value(const UserConfigKeySpec& key_spec, const Json& input,
                                                       records::Ctx& ctx);

// Builds the record from a JSON object; keys that are not among the 92 are ignored. Throws
// records::ValidationError listing every key whose value has the wrong type or is out of range
// (and a single entry when `object` is not an object at all).
UserConfig parse_user_config(const Json& object);

}  // namespace qv::core
