/*
 * Checks how a refresh merges the user-configuration file into the process-wide settings, and when
 * a change to that file is noticed. Two tables of cases drive the merge rules: one starts from
 * plain settings, the other from values the environment held at load time. The fixture unsets the
 * configuration keys before each test, so a key that a case does not mention starts without a
 * value. The single tests after them depend on the exact order of file writes, direct setting
 * changes and refreshes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "config_test_env.hpp"
#include "core/settings/settings.hpp"
#include "core/user_config/env_refresh.hpp"
#include "core/user_config/user_config_file_snapshot.hpp"
#include "core/user_config/user_config_merge.hpp"
#include "records/errors.hpp"

namespace qv::core {
namespace {

using Settings = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Every entry of `before` needs a value, because the test dereferences it. Only the keys listed in
// `after` are checked.
struct RefreshCase {
  const char* name;
  Json file;
  Settings before;
  Settings after;  // nullopt: unset
};

class EnvRefresh : public test::ConfigTestEnv, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(EnvRefresh, MergesTheFileIntoTheSettings) {
  const auto& c = GetParam();
  for (const auto& [k, v] : c.before) settings::set(k, *v);
  write_config(c.file);
  // A file value that fails validation does not make this call throw. In the last case the file's
  // token limit of 0 is invalid, so the whole file is passed over and even its valid OPENAI_MODEL,
  // "new", is not taken.
  update_env_with_user_config();
  for (const auto& [k, v] : c.after) EXPECT_EQ(settings::get(k), v) << c.name << ": " << k;
}

// Expects the setting to be absent, which is not the same as empty text: the OLLAMA_URL case
// expects "" and would fail with this.
const std::optional<std::string> unset;

// What a missing, null or empty entry does depends on the key. A missing or empty LLM clears the
// setting. LLM_REASONING_MODE is cleared when missing but kept when null. OPENAI_MODEL is kept
// when missing or empty, and OLLAMA_URL takes the empty text. Booleans end up as "True" or
// "False", so "TRUE" becomes "True" and "yes" becomes "False". The provider list drops blanks and
// empty parts: " a , ,b " becomes "a,b".
INSTANTIATE_TEST_SUITE_P(
    Rules, EnvRefresh,
    ::testing::Values(
        RefreshCase{"empty LLM clears it", {{"LLM", ""}}, {{"LLM", "openai"}}, {{"LLM", unset}}},
        RefreshCase{"missing LLM clears it", Json::object(), {{"LLM", "openai"}}, {{"LLM", unset}}},
        RefreshCase{"LLM from the file", {{"LLM", "ollama"}}, {{"LLM", "openai"}}, {{"LLM", "ollama"}}},
        RefreshCase{"absent advanced key is cleared", Json::object(), {{"LLM_REASONING_MODE", "enabled"}},
                    {{"LLM_REASONING_MODE", unset}}},
        RefreshCase{"null advanced key keeps the setting", {{"LLM_REASONING_MODE", nullptr}},
                    {{"LLM_REASONING_MODE", "enabled"}}, {{"LLM_REASONING_MODE", "enabled"}}},
        RefreshCase{"empty OLLAMA_URL is written", {{"OLLAMA_URL", ""}}, {{"OLLAMA_URL", "http://x"}},
                    {{"OLLAMA_URL", ""}}},
        RefreshCase{"null OLLAMA_URL keeps the setting", {{"OLLAMA_URL", nullptr}}, {{"OLLAMA_URL", "http://x"}},
                    {{"OLLAMA_URL", "http://x"}}},
        RefreshCase{"false in the file wins", {{"DISABLE_THINKING", false}}, {{"DISABLE_THINKING", "true"}},
                    {{"DISABLE_THINKING", "False"}}},
        RefreshCase{"four booleans always written", Json::object(), {},
                    {{"DISABLE_IMAGE_GENERATION", "False"}, {"WEB_GROUNDING", "False"},
                     {"EXTENDED_REASONING", "False"}, {"OPENROUTER_ZDR", unset}, {"CODEX_IS_PRO", unset}}},
        RefreshCase{"booleans normalised", {{"OPENROUTER_ZDR", nullptr}}, {{"OPENROUTER_ZDR", "TRUE"}, {"CODEX_IS_PRO", "yes"}},
                    {{"OPENROUTER_ZDR", "True"}, {"CODEX_IS_PRO", "False"}}},
        RefreshCase{"provider order joined", {{"OPENROUTER_PROVIDER_ORDER", {"a", "b"}}}, {},
                    {{"OPENROUTER_PROVIDER_ORDER", "a,b"}}},
        RefreshCase{"provider order absent is cleared", Json::object(), {{"OPENROUTER_PROVIDER_ORDER", "a"}},
                    {{"OPENROUTER_PROVIDER_ORDER", unset}}},
        RefreshCase{"provider order from settings is normalised", {{"OPENROUTER_PROVIDER_ORDER", nullptr}},
                    {{"OPENROUTER_PROVIDER_ORDER", " a , ,b "}}, {{"OPENROUTER_PROVIDER_ORDER", "a,b"}}},
        RefreshCase{"deleted key keeps its value", Json::object(), {{"OPENAI_MODEL", "gpt-old"}},
                    {{"OPENAI_MODEL", "gpt-old"}}},
        RefreshCase{"empty text keeps the setting", {{"OPENAI_MODEL", ""}}, {{"OPENAI_MODEL", "gpt-old"}},
                    {{"OPENAI_MODEL", "gpt-old"}}},
        RefreshCase{"integers as digits", {{"LLM_MAX_OUTPUT_TOKENS", "2048"}, {"LLM_REASONING_BUDGET_TOKENS", 0}},
                    {{"LLM_REASONING_BUDGET_TOKENS", "500"}},
                    {{"LLM_MAX_OUTPUT_TOKENS", "2048"}, {"LLM_REASONING_BUDGET_TOKENS", "0"}}},
        RefreshCase{"invalid file leaves the settings", {{"OPENAI_MODEL", "new"}, {"LLM_MAX_OUTPUT_TOKENS", 0}},
                    {{"OPENAI_MODEL", "old"}, {"LLM_MAX_OUTPUT_TOKENS", "100"}},
                    {{"OPENAI_MODEL", "old"}, {"LLM_MAX_OUTPUT_TOKENS", "100"}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest accepts only letters, digits and underscores in these names, and they must stay
      // distinct after the replacement. The cast is needed because isalnum is undefined for
      // negative char values.
      for (auto& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

class EnvRefreshFile : public test::ConfigTestEnv {};

// Loads the process environment into the settings as at start, with `given` in it, so that
// they become launch values; every other setting keeps the value the test gave it. Undone at
// the end (the launch values are loaded again without `given`).
class LaunchedWith {
 public:
  explicit LaunchedWith(Settings given) : given_(std::move(given)) {
    // Each given setting must hold a value here, since it is dereferenced.
    for (const auto& [k, v] : given_) ::setenv(k.c_str(), v->c_str(), 1);
    reload_keeping_settings(true);
    // The variables are needed only while the settings load. Removing them now lets the reload in
    // the destructor run without them.
    for (const auto& [k, v] : given_) ::unsetenv(k.c_str());
  }
  // A local object in a test body is destroyed before TearDown, so the fixture's restoring still
  // has the last word.
  ~LaunchedWith() { reload_keeping_settings(false); }

 private:
  void reload_keeping_settings(bool take_given) {
    // Has to be copied before the load, which replaces settings with what the environment holds.
    // Without putting the old values back, the fixture's own USER_CONFIG_PATH could be lost.
    const auto before = settings::settings_environment_for_child();
    settings::load_settings_from_environment();
    for (const auto& [k, v] : settings::settings_environment_for_child()) {
      // Given keys keep the value just loaded, but only on the way in; the destructor passes
      // false, so they too go back to what they were before its reload.
      const bool launched = take_given && std::any_of(given_.begin(), given_.end(), [&](const auto& g) { return g.first == k; });
      if (launched) continue;
      if (const auto it = before.find(k); it == before.end()) settings::unset(k);
      else settings::set(k, it->second);
    }
  }
  Settings given_;
};

struct LaunchCase {
  const char* name;
  Settings launched;
  std::vector<Json> files;  // refreshed in turn; the settings are checked after the last
  Settings after;
};

// Turns a JSON array into successive file contents: [{"LLM": "ollama"}, {}] means one write that
// names LLM, then one that names nothing.
std::vector<Json> files(const char* list) {
  const Json parsed = Json::parse(list);
  return {parsed.begin(), parsed.end()};
}

class EnvRefreshLaunched : public test::ConfigTestEnv, public ::testing::WithParamInterface<LaunchCase> {};

// What the process environment gave at start stays unless the file names the key.
TEST_P(EnvRefreshLaunched, KeepsLaunchValuesTheFileDoesNotName) {
  const auto& c = GetParam();
  // Needs a name so that it lives until the checks are done; a temporary would undo the launch
  // values at once.
  LaunchedWith launch(c.launched);
  for (const auto& file : c.files) {
    write_config(file);
    update_env_with_user_config();
  }
  for (const auto& [k, v] : c.after) EXPECT_EQ(settings::get(k), v) << c.name << ": " << k;
}

// A key the file leaves out falls back to its launch value, where the first table would clear it.
// In the second case the first refresh sets LLM to "ollama" and the empty file then brings
// "custom" back. A null or empty LLM still names the key, so it clears the setting in spite of the
// launch value.
INSTANTIATE_TEST_SUITE_P(
    Rules, EnvRefreshLaunched,
    ::testing::Values(
        LaunchCase{"file without LLM keeps the launcher's", {{"LLM", "custom"}, {"CUSTOM_MODEL", "m"}},
                   files(R"([{"AUTH_SECRET_KEY": "k"}])"), {{"LLM", "custom"}, {"CUSTOM_MODEL", "m"}}},
        LaunchCase{"file LLM wins, and the launcher's returns when the file drops it", {{"LLM", "custom"}},
                   files(R"([{"LLM": "ollama"}, {}])"), {{"LLM", "custom"}}},
        LaunchCase{"file LLM wins while named", {{"LLM", "custom"}}, files(R"([{"LLM": "ollama"}])"), {{"LLM", "ollama"}}},
        LaunchCase{"empty LLM in the file clears it", {{"LLM", "custom"}}, files(R"([{"LLM": ""}])"), {{"LLM", unset}}},
        LaunchCase{"null LLM in the file clears it", {{"LLM", "custom"}}, files(R"([{"LLM": null}])"), {{"LLM", unset}}},
        LaunchCase{"advanced key absent from the file keeps the launcher's", {{"LLM_REASONING_MODE", "enabled"}},
                   files(R"([{"LLM_REASONING_MODE": "disabled"}, {}])"),
                   {{"LLM_REASONING_MODE", "enabled"}, {"LLM_GENERATION_PROFILE", unset}}},
        LaunchCase{"an empty launch value counts as none", {{"LLM", ""}}, files("[{}]"), {{"LLM", unset}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A launch value is what the environment held at start, not what was set since.
TEST_F(EnvRefreshFile, ASettingChangedSinceStartIsNoLaunchValue) {
  LaunchedWith launch(Settings{{"LLM", "custom"}});
  // Set after the load, so it has no launch value to fall back on, and the refresh clears it
  // because the file does not name it.
  settings::set("LLM_REASONING_MODE", "enabled");
  write_config(Json::object());
  update_env_with_user_config();
  EXPECT_EQ(settings::get("LLM"), "custom");
  EXPECT_EQ(settings::get("LLM_REASONING_MODE"), std::nullopt);
  EXPECT_EQ(settings::launch_value("LLM"), "custom");
  EXPECT_EQ(settings::launch_value("LLM_REASONING_MODE"), std::nullopt);
}

TEST_F(EnvRefreshFile, InvalidSettingValueFailsTheRefresh) {
  settings::set("LLM_MAX_OUTPUT_TOKENS", "0");
  // Null keeps the setting, so the invalid 0 comes from the settings themselves. That makes the
  // refresh throw, whereas an invalid value in the file is only passed over.
  write_config({{"LLM_MAX_OUTPUT_TOKENS", nullptr}});
  EXPECT_THROW(update_env_with_user_config(), records::ValidationError);
}

TEST_F(EnvRefreshFile, WithoutAFileOnlyNormalises) {
  // With no path there is no file whose missing keys could clear anything, so LLM stays although
  // nothing names it.
  settings::unset("USER_CONFIG_PATH");
  settings::set("LLM", "openai");
  settings::set("DISABLE_THINKING", "TRUE");
  update_env_with_user_config();
  EXPECT_EQ(settings::get("LLM"), "openai");
  EXPECT_EQ(settings::get("DISABLE_THINKING"), "True");
}

TEST_F(EnvRefreshFile, SeesEveryRewriteOfTheFileAndReportsABrokenFileOncePerChange) {
  write_config({{"LLM", "openai"}});
  update_env_with_user_config();
  EXPECT_EQ(settings::get("LLM"), "openai");
  write_config({{"LLM", "google"}});  // same size, new content
  update_env_with_user_config();
  EXPECT_EQ(settings::get("LLM"), "google");

  // "on" is not a valid reasoning mode, so this file fails to load. The two refreshes below see
  // the same broken file, and the exact comparison of the output fails if the message is printed
  // twice.
  write_config({{"LLM", "google"}, {"LLM_REASONING_MODE", "on"}});
  ::testing::internal::CaptureStdout();
  update_env_with_user_config();
  update_env_with_user_config();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error while loading user config\n");
  EXPECT_EQ(settings::get("LLM"), "google");  // taken from the settings, which kept it
}

TEST_F(EnvRefreshFile, FileEditedInPlaceIsReadAgain) {
  write_config({{"LLM", "openai"}});
  update_env_with_user_config();
  {
    // Writes past the store, so the change can only be noticed by looking at the file. The block
    // closes the stream, which gets the text onto disk before the refresh.
    std::ofstream f(config_path_, std::ios::trunc);
    f << R"({"LLM":"anthropic","OPENAI_MODEL":"m"})";
  }
  update_env_with_user_config();
  EXPECT_EQ(settings::get("LLM"), "anthropic");
  EXPECT_EQ(settings::get("OPENAI_MODEL"), "m");
}

TEST_F(EnvRefreshFile, ASettledRefreshChangesNothingAndADirectChangeIsMergedAgain) {
  write_config({{"LLM", "ollama"}, {"OPENROUTER_PROVIDER_ORDER", {"a", "b"}}});
  update_env_with_user_config();
  update_env_with_user_config();
  // Taken once repeated refreshes have nothing left to write. An unchanged generation after one
  // more shows that it leaves equal values alone.
  const auto settled = settings::generation();
  update_env_with_user_config();
  EXPECT_EQ(settings::generation(), settled);
  settings::set("LLM", "openai");  // a change that did not come through the file
  settings::unset("OPENROUTER_PROVIDER_ORDER");
  // The file has not changed since the last refresh, so an unchanged file alone must not be a
  // reason to skip the merge.
  update_env_with_user_config();
  EXPECT_EQ(settings::get("LLM"), "ollama");
  EXPECT_EQ(settings::get("OPENROUTER_PROVIDER_ORDER"), "a,b");
  // Writing a value already there is no change.
  const auto now = settings::generation();
  settings::set("LLM", "ollama");
  EXPECT_EQ(settings::generation(), now);
}

TEST_F(EnvRefreshFile, MergedRecordPrefersNonEmptyFileValues) {
  settings::set("OPENAI_MODEL", "from-settings");
  settings::set("GOOGLE_MODEL", "g");
  // Covers three outcomes: a file value wins over the setting, an empty one gives way to it, and a
  // key the record does not know is dropped.
  write_config({{"OPENAI_MODEL", "from-file"}, {"GOOGLE_MODEL", ""}, {"NOT_A_KEY", 1}});
  const Json merged = get_user_config().to_json();
  EXPECT_EQ(merged["OPENAI_MODEL"], "from-file");
  EXPECT_EQ(merged["GOOGLE_MODEL"], "g");
  EXPECT_FALSE(merged.contains("NOT_A_KEY"));
}

// A request looks at the file once: an edit by another writer during it shows from the next
// request on (and at once on a thread without a pin), while an update through the store by
// this process shows within the same request.
TEST_F(EnvRefreshFile, PinnedLookupsSeeOneLookAtTheFileUntilThisProcessUpdatesIt) {
  const auto llm = [&] { return load_user_config_snapshot(config_path_)->raw.value("LLM", ""); };
  const auto edit_in_place = [&](const char* text) {
    std::ofstream f(config_path_, std::ios::trunc);
    f << text;
  };
  write_config({{"LLM", "openai"}});
  {
    // The first lookup under the pin fixes what this thread sees, so the edit in place below stays
    // hidden from it.
    UserConfigSnapshotPin request;
    EXPECT_EQ(llm(), "openai");
    edit_in_place(R"({"LLM":"anthropic"})");
    EXPECT_EQ(llm(), "openai");
    std::string unpinned;
    // The pin holds only for the thread that made it, so a new thread reads the edited file. The
    // join must come before `unpinned` is read.
    std::thread([&] { unpinned = llm(); }).join();
    EXPECT_EQ(unpinned, "anthropic");
    {
      // A nested pin neither looks at the file again nor ends the outer one when it goes, as the
      // lookup after the block shows.
      UserConfigSnapshotPin nested;
      EXPECT_EQ(llm(), "openai");
    }
    EXPECT_EQ(llm(), "openai");
    // The store's own write replaces the pinned content at once, and the pin then holds "google"
    // against the next edit in place.
    write_config({{"LLM", "google"}});
    EXPECT_EQ(llm(), "google");
    edit_in_place(R"({"LLM":"ollama"})");
    EXPECT_EQ(llm(), "google");
    // Forgetting the snapshot works even under a pin: the next lookup reads the file and finds
    // "ollama".
    forget_user_config_snapshot();
    EXPECT_EQ(llm(), "ollama");
  }
  edit_in_place(R"({"LLM":"customised"})");
  EXPECT_EQ(llm(), "customised");
  UserConfigSnapshotPin next_request;
  EXPECT_EQ(llm(), "customised");
}

}  // namespace
}  // namespace qv::core
