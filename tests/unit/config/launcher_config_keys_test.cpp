#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/user_config/user_config.hpp"
#include "util/source_dir.hpp"

namespace qv::core {
namespace {

// The launcher writes the provider settings of its environment into a new configuration file
// with its own table of the keys and their types (scripts/user_config_from_env.py). A key it
// lacks would be dropped on the first start, and a value of the wrong type (a boolean written
// as a text the record refuses) would make the server ignore the whole file: the table must be
// the record's, key for key.
TEST(LauncherConfigKeys, TheLaunchersTableIsTheRecordsKeysWithTheirTypes) {
  std::ifstream in(util::source_dir() / "scripts" / "user_config_from_env.py");
  ASSERT_TRUE(in) << "scripts/user_config_from_env.py";
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  const std::regex entry(R"re(\n    \("([A-Z0-9_]+)", (TEXT|BOOLEAN|INTEGER|TEXT_LIST)\),)re");
  std::vector<std::pair<std::string, std::string>> launcher;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it)
    launcher.emplace_back((*it)[1], (*it)[2]);

  std::vector<std::pair<std::string, std::string>> record;
  for (const auto& key : user_config_key_specs()) {
    std::string kind = "TEXT";  // texts and the enumerated texts are written as given
    if (key.kind == UserConfigValueKind::boolean) kind = "BOOLEAN";
    if (key.kind == UserConfigValueKind::text_list) kind = "TEXT_LIST";
    if (key.kind == UserConfigValueKind::positive_integer || key.kind == UserConfigValueKind::non_negative_integer)
      kind = "INTEGER";
    record.emplace_back(std::string(key.name), kind);
  }
  EXPECT_EQ(launcher, record);
}

}  // namespace
}  // namespace qv::core
