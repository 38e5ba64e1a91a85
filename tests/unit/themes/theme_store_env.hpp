#pragma once
// A SQLite database of its own per test, with two users whose stores and images are separate.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qv::test {

class ThemeStoreEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds an image asset owned by `owner` and returns its id.
  std::string add_image(const std::string& owner, const std::string& path);

  std::filesystem::path dir_;
  std::string alice_;
  std::string bob_;

 private:
  std::optional<std::string> saved_url_;
  std::optional<std::string> saved_app_data_;
};

}  // namespace qv::test
