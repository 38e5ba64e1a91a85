/*
 * Checks how text in the process-wide settings table becomes memory settings, and how the shared
 * memory client reacts to them. The tests write names into that table, read the result through the
 * functions under test and unset the names again, because a value left behind would reach later
 * tests in the same process. The client also remembers its first attempt, so its test resets it
 * before each new scenario.
 */
#include "memory/memory_settings.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/settings/settings.hpp"
#include "memory/shared_memory_client.hpp"
#include "memory_fixture.hpp"

namespace qv::memory {
namespace {

namespace fs = std::filesystem;

// No value and an empty value are different cases: an unset MEM0_ENABLED means on, while "" means
// off.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) core::settings::set(name, *value);
  else core::settings::unset(name);
}

TEST(MemorySettings, BooleansIntegersAndTextsFollowTheirValueRules) {
  // Once the name is set, only a recognised word turns memory on, with case and outer blanks
  // ignored. Other text counts as off, even "enabled".
  const std::pair<std::optional<std::string>, bool> booleans[] = {
      {std::nullopt, true}, {"", false}, {" TRUE ", true}, {"on", true}, {"Yes", true}, {"1", true},
      {"0", false},         {"off", false}, {"enabled", false},
  };
  for (const auto& [value, expected] : booleans) {
    set_or_unset("MEM0_ENABLED", value);
    EXPECT_EQ(is_memory_enabled(), expected) << value.value_or("<unset>");
  }
  core::settings::unset("MEM0_ENABLED");

  // A whole number below 1 is raised to 1, so "-3" gives 1, while text that is not a whole number,
  // such as "1.5", falls back to the default of 8.
  const std::pair<std::optional<std::string>, int> integers[] = {
      {std::nullopt, 8}, {"0", 1}, {"-3", 1}, {"abc", 8}, {" 12 ", 12}, {"", 8}, {"1.5", 8}, {"+4", 4}, {"1_000", 1000},
  };
  for (const auto& [value, expected] : integers) {
    set_or_unset("MEM0_TOP_K", value);
    EXPECT_EQ(memory_int_setting("MEM0_TOP_K", 8), expected) << value.value_or("<unset>");
  }
  core::settings::unset("MEM0_TOP_K");

  core::settings::set("MEM0_COLLECTION_NAME", "   ");
  EXPECT_EQ(memory_text_setting("MEM0_COLLECTION_NAME", "quorvalen_memories"), "quorvalen_memories");
  core::settings::set("MEM0_COLLECTION_NAME", " decks ");
  EXPECT_EQ(memory_text_setting("MEM0_COLLECTION_NAME", "quorvalen_memories"), "decks");
  core::settings::unset("MEM0_COLLECTION_NAME");

  const std::pair<const char*, const char*> urls[] = {
      {" http://ollama:11434/ ", "http://ollama:11434/v1"},
      {"http://host/v1", "http://host/v1"},
      {"http://host/v1/", "http://host/v1"},
  };
  for (const auto& [url, expected] : urls) EXPECT_EQ(normalize_memory_llm_base_url(url), expected);
}

TEST(MemorySettings, PathsAndModelSettingsComeFromTheTable) {
  core::settings::set("APP_DATA_DIRECTORY", " /srv/data ");
  // With these two names unset the paths are derived in steps: the trimmed "/srv/data" gives
  // "/srv/data/mem0", and that gives "/srv/data/mem0/qdrant". The history path is set outright and
  // is taken without the folder.
  core::settings::unset("MEM0_DIR");
  core::settings::unset("MEM0_QDRANT_PATH");
  core::settings::set("MEM0_HISTORY_DB_PATH", " /var/h.db ");
  core::settings::set("OLLAMA_MODEL", "qwen3:4b");
  // Without its own model name, memory falls back to OLLAMA_MODEL.
  core::settings::unset("MEM0_LLM_MODEL");
  core::settings::set("OLLAMA_URL", "http://o:1/");
  const auto s = read_memory_store_settings();
  EXPECT_EQ(s.memory_dir, "/srv/data/mem0");
  EXPECT_EQ(s.vector_index_path, "/srv/data/mem0/qdrant");
  EXPECT_EQ(s.history_db_path, "/var/h.db");
  EXPECT_EQ(s.embedder_model, "BAAI/bge-small-en-v1.5");
  EXPECT_EQ(s.embedding_dims, 384);
  EXPECT_EQ(s.llm_model, "qwen3:4b");
  EXPECT_EQ(s.llm_base_url, "http://o:1/v1");
  EXPECT_EQ(s.embedder_cache_dir, "/srv/data/fastembed_cache");
  for (const char* name : {"APP_DATA_DIRECTORY", "MEM0_HISTORY_DB_PATH", "OLLAMA_MODEL", "OLLAMA_URL"}) {
    core::settings::unset(name);
  }
}

using SharedClientTest = test_support::MemoryStoreTest;

TEST_F(SharedClientTest, TheStartGateOrABadStoreTurnsMemoryOffOnceAndForAll) {
  const auto dir = root_ / "shared";
  core::settings::set("MEM0_DIR", dir.string());
  // Must equal the vector size of the fixture's tiny encoder, since the default is 384.
  core::settings::set("MEM0_EMBEDDING_DIMS", "32");
  core::settings::set("MEM0_EMBEDDER_CACHE_DIR", (root_ / "empty-cache").string());
  core::settings::set("QUORVALEN_MODEL_DOWNLOADS", "off");  // offline: a missing model stays missing
  reset_shared_mem0_client_for_tests();
  // The model is missing: the gate says so and nothing is built, not even later with the model.
  EXPECT_EQ(get_shared_mem0_client(), nullptr);
  // The model can now be found, yet the answer stays null: the first failure is remembered until a
  // reset.
  core::settings::set("MEM0_EMBEDDER_CACHE_DIR", cache_.string());
  EXPECT_EQ(get_shared_mem0_client(), nullptr);
  EXPECT_FALSE(fs::exists(dir / "qdrant"));

  reset_shared_mem0_client_for_tests();
  core::settings::set("MEM0_ENABLED", "false");
  EXPECT_EQ(get_shared_mem0_client(), nullptr);  // hidden, and not counted as tried
  core::settings::unset("MEM0_ENABLED");
  const auto client = get_shared_mem0_client();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(get_shared_mem0_client(), client);
  EXPECT_TRUE(fs::is_directory(dir / "telemetry" / "oss"));
  // Switching memory off hides the built client without dropping it, so the same pointer comes
  // back once the name is unset.
  core::settings::set("MEM0_ENABLED", "0");
  EXPECT_EQ(get_shared_mem0_client(), nullptr);
  core::settings::unset("MEM0_ENABLED");
  EXPECT_EQ(get_shared_mem0_client(), client);

  // With the gate off, a store that cannot be opened is not retried either.
  reset_shared_mem0_client_for_tests();
  // Lets the attempt get past the gate, so that the failure now comes from opening the store with
  // no model in its cache.
  core::settings::set("MEM0_REQUIRE_SPACY_MODEL", "false");
  core::settings::set("MEM0_EMBEDDER_CACHE_DIR", (root_ / "empty-cache").string());
  EXPECT_EQ(get_shared_mem0_client(), nullptr);
  core::settings::set("MEM0_EMBEDDER_CACHE_DIR", cache_.string());
  EXPECT_EQ(get_shared_mem0_client(), nullptr);

  // Forgets the failed attempt, so a later test does not inherit a client that is turned off for
  // good.
  reset_shared_mem0_client_for_tests();
  for (const char* name : {"MEM0_DIR", "MEM0_EMBEDDING_DIMS", "MEM0_EMBEDDER_CACHE_DIR", "MEM0_REQUIRE_SPACY_MODEL",
                           "QUORVALEN_MODEL_DOWNLOADS"}) {
    core::settings::unset(name);
  }
}

}  // namespace
}  // namespace qv::memory
