#include "core/logging/logging.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "core/settings/settings.hpp"

namespace qv::core {
namespace {

using spdlog::level::level_enum;

TEST(Logging, LevelNamesAreTrimmedAndCaseInsensitive) {
  const std::vector<std::pair<std::string, level_enum>> cases{
      {"debug", level_enum::debug},      {" INFO ", level_enum::info},
      {"Warning", level_enum::warn},     {"warn", level_enum::warn},
      {"ERROR\n", level_enum::err},      {"critical", level_enum::critical},
      {"FATAL", level_enum::critical},   {"notset", level_enum::trace},
      {"10", level_enum::info},          {"verbose", level_enum::info},
      {"", level_enum::info},            {"DE BUG", level_enum::info},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_log_level(text), expected) << text;
}

TEST(Logging, ConfigureAppliesLogLevelToDefaultAndNamedLoggers) {
  const auto saved = settings::get("LOG_LEVEL");
  auto early = get_logger("qv_test_early");
  settings::set("LOG_LEVEL", " error ");
  configure_logging();
  EXPECT_EQ(spdlog::default_logger()->level(), level_enum::err);
  EXPECT_EQ(early->level(), level_enum::err);
  auto late = get_logger("qv_test_late");
  EXPECT_EQ(late->level(), level_enum::err);
  EXPECT_EQ(get_logger("qv_test_late"), late);

  settings::unset("LOG_LEVEL");
  configure_logging();
  EXPECT_EQ(spdlog::default_logger()->level(), level_enum::info);
  EXPECT_EQ(late->level(), level_enum::info);

  if (saved) settings::set("LOG_LEVEL", *saved);
  configure_logging();
}

}  // namespace
}  // namespace qv::core
