#pragma once
// An SQLite database of its own per test, with two users to own rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qv::test {

class TasksTestEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path dir_;
  std::string alice_;
  std::string bob_;

 private:
  std::optional<std::string> saved_url_;
  std::optional<std::string> saved_private_;
};

}  // namespace qv::test
