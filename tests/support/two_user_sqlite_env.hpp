#pragma once
// A fixture with an SQLite database of its own per test (all tables created) and two users,
// alice and bob, to own rows. Settings the test changes are restored at its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

class TwoUserSqliteEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Called after the folder exists and before the engine is created.
  virtual void configure() {}
  // Remembers a setting's value now, so that whatever the test does to it is undone.
  void keep_setting(const std::string& name);
  // keep_setting, then sets it.
  void set_for_test(const std::string& name, const std::string& value);

  std::filesystem::path dir_;
  std::string alice_;
  std::string bob_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qv::test
