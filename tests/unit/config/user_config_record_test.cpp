/*
 * Pins the configuration record: its table of keys with their kinds, its defaults, and what each
 * kind accepts or refuses. Parsing turns a JSON object into a record and to_json turns it back, so
 * the value cases check both directions at once. Refused values are gathered into one
 * ValidationError with an entry for each bad key, and keys the record does not know are passed
 * over.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/user_config/user_config.hpp"
#include "records/errors.hpp"

namespace qv::core {
namespace {

TEST(UserConfigRecord, HasTheNinetyTwoKeysWithTheirKinds) {
  const auto& specs = user_config_key_specs();
  EXPECT_EQ(specs.front().name, "LLM");
  EXPECT_EQ(specs.back().name, "CODEX_IS_PRO");
  int booleans = 0, choices = 0, integers = 0, lists = 0;
  for (const auto& s : specs) {
    // A comparison adds 0 or 1, so each sum counts the keys of a kind. A new key of one of these
    // kinds must change the matching number below.
    booleans += s.kind == UserConfigValueKind::boolean;
    choices += s.kind == UserConfigValueKind::choice;
    integers += s.kind == UserConfigValueKind::positive_integer || s.kind == UserConfigValueKind::non_negative_integer;
    lists += s.kind == UserConfigValueKind::text_list;
  }
  EXPECT_EQ(booleans, 8);
  EXPECT_EQ(choices, 4);
  EXPECT_EQ(integers, 2);
  EXPECT_EQ(lists, 1);
  // This key is a text in spite of its name, which is why the value cases refuse the number 5 and
  // accept "5".
  EXPECT_EQ(user_config_key_specs()[*user_config_key_index("WEB_SEARCH_MAX_RESULTS")].kind, UserConfigValueKind::text);
}

TEST(UserConfigRecord, DefaultsAreNothingExceptAnEmptyProviderOrder) {
  const Json j = UserConfig().to_json();
  // Unset keys are written as null and not left out, so the size is the number of keys in the
  // record.
  EXPECT_EQ(j.size(), 92u);
  EXPECT_TRUE(j["LLM"].is_null());
  EXPECT_EQ(j["OPENROUTER_PROVIDER_ORDER"], Json::array());
}

struct ValueCase {
  const char* key;
  Json input;
  bool valid;
  Json parsed;  // the value read back when valid
};

class UserConfigValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(UserConfigValues, AcceptOrRefuse) {
  const auto& c = GetParam();
  // The unknown key rides along in every case: it must not cause an error, not even beside a bad
  // value, where exactly one is expected.
  const Json object{{c.key, c.input}, {"NOT_A_KEY", {{"anything", 1}}}};
  if (!c.valid) {
    try {
      parse_user_config(object);
      FAIL() << "accepted " << object.dump();
    } catch (const records::ValidationError& e) {
      ASSERT_EQ(e.errors().size(), 1u);
      EXPECT_EQ(e.errors()[0].loc.front(), c.key);
    }
    return;
  }
  EXPECT_EQ(parse_user_config(object).to_json()[c.key], c.parsed);
}

// Conversion goes one way: an integer key takes "4096" as 4096, but a text key refuses the number
// 5. Choices match by exact case, so "Deny" fails. Zero is refused for LLM_MAX_OUTPUT_TOKENS and
// accepted for LLM_REASONING_BUDGET_TOKENS. With no name generator the tests are numbered by
// position, so a case added in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UserConfigValues,
    ::testing::Values(
        ValueCase{"OPENAI_MODEL", "gpt", true, "gpt"}, ValueCase{"OPENAI_MODEL", nullptr, true, nullptr},
        ValueCase{"OPENAI_MODEL", 5, false, nullptr}, ValueCase{"WEB_SEARCH_MAX_RESULTS", 5, false, nullptr},
        ValueCase{"WEB_SEARCH_MAX_RESULTS", "5", true, "5"},
        ValueCase{"OPENROUTER_PROVIDER_ORDER", Json::array({"a", "b"}), true, Json::array({"a", "b"})},
        ValueCase{"OPENROUTER_PROVIDER_ORDER", "a,b", false, nullptr},
        ValueCase{"OPENROUTER_PROVIDER_ORDER", Json::array({"a", 1}), false, nullptr},
        ValueCase{"DISABLE_THINKING", false, true, false}, ValueCase{"DISABLE_THINKING", "maybe", false, nullptr},
        ValueCase{"CODEX_IS_PRO", true, true, true},
        ValueCase{"OPENROUTER_DATA_COLLECTION", "deny", true, "deny"},
        ValueCase{"OPENROUTER_DATA_COLLECTION", "Deny", false, nullptr},
        ValueCase{"LLM_GENERATION_PROFILE", "model_max", true, "model_max"},
        ValueCase{"LLM_GENERATION_PROFILE", "", false, nullptr},
        ValueCase{"LLM_REASONING_MODE", "on", false, nullptr},
        ValueCase{"LLM_REASONING_EFFORT", "xhigh", true, "xhigh"},
        ValueCase{"LLM_MAX_OUTPUT_TOKENS", 4096, true, 4096}, ValueCase{"LLM_MAX_OUTPUT_TOKENS", "4096", true, 4096},
        ValueCase{"LLM_MAX_OUTPUT_TOKENS", 0, false, nullptr}, ValueCase{"LLM_MAX_OUTPUT_TOKENS", "x", false, nullptr},
        ValueCase{"LLM_REASONING_BUDGET_TOKENS", 0, true, 0},
        ValueCase{"LLM_REASONING_BUDGET_TOKENS", -1, false, nullptr}));

TEST(UserConfigRecord, ReportsEveryBadKeyAtOnce) {
  try {
    parse_user_config(Json{{"LLM_MAX_OUTPUT_TOKENS", 0}, {"LLM_REASONING_MODE", "on"}, {"OPENAI_MODEL", "ok"}});
    FAIL();
  } catch (const records::ValidationError& e) {
    EXPECT_EQ(e.errors().size(), 2u);
  }
  // Anything but an object at the top level is refused with the same exception type.
  EXPECT_THROW(parse_user_config(Json::array()), records::ValidationError);
}

}  // namespace
}  // namespace qv::core
