#pragma once
// A fresh user-configuration file path, an SQLite database and saved settings per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::test {

class ConfigTestEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings that the test changes; restored at the end. USER_CONFIG_PATH, DATABASE_URL,
  // APP_DATA_DIRECTORY and every user-configuration key are always saved.
  void keep_settings(std::initializer_list<std::string> names);

  // Writes the file through the store (atomic rename, as every writer does).
  void write_config(const Json& object);
  Json read_config() const;
  // The database: tables created on first use.
  void use_database();

  std::filesystem::path dir_;
  std::string config_path_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qv::test
