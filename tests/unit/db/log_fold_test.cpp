// The SQLite writer folds the write-ahead log into the database file once writes pause: a reader
// still on an older snapshot holds the fold back (and keeps reading its snapshot), the fold
// empties the log once that reader is done, and a reader then maps the whole grown file instead
// of reading the pages past its old mapping one system call at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/db/connection.hpp"
#include "core/db/sqlite_writer.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

namespace fs = std::filesystem;

// The longest mapping of `file` in this process, in bytes.
std::uintmax_t longest_mapping_of(const fs::path& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::uintmax_t longest = 0;
  while (std::getline(maps, line)) {
    if (!line.ends_with(" " + file.string())) continue;
    std::istringstream fields(line);
    std::string range;
    fields >> range;
    const auto dash = range.find('-');
    const auto from = std::stoull(range.substr(0, dash), nullptr, 16), to = std::stoull(range.substr(dash + 1), nullptr, 16);
    longest = std::max<std::uintmax_t>(longest, to - from);
  }
  return longest;
}

std::string count_of(Connection& reader) {
  return reader.statements().run("SELECT COUNT(*) FROM item", {}, 1).rows.at(0).at(0).value_or("");
}

class LogFoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    address_.dialect = Dialect::sqlite;
    address_.sqlite_path = (temp_.path() / "fold.db").string();
    writer_.emplace(address_);
    writer_->write("CREATE TABLE item (id INTEGER PRIMARY KEY, body VARCHAR NOT NULL)", {}, 0);
  }

  // Rows of a few kB each, so that the file grows by many pages.
  void add_rows(int from, int count) {
    for (int i = from; i < from + count; ++i)
      writer_->write("INSERT INTO item (id, body) VALUES (?, ?)", {Param(static_cast<long long>(i)), Param(std::string(3000, 'x'))}, 0);
  }

  std::uintmax_t log_size() const { return fs::file_size(address_.sqlite_path + "-wal"); }

  test::TempDir temp_;
  DatabaseAddress address_;
  std::optional<SqliteWriter> writer_;
};

TEST_F(LogFoldTest, AReaderOnAnOlderSnapshotHoldsTheFoldBackUntilItIsDone) {
  add_rows(0, 50);
  Connection reader = open_connection(address_, ConnectionPurpose::reading);
  EXPECT_EQ(count_of(reader), "50");
  bool held_back = true;
  std::string seen_after_write;
  reader.statements().each_row("SELECT id FROM item ORDER BY id", {}, 1, [&](auto row) {
    if (*row[0] != "0") return;
    add_rows(50, 200);  // while the reader is inside its snapshot of 50 rows
    held_back = !writer_->fold_log();
  });
  EXPECT_TRUE(held_back);
  // The writer's own fold after the pause may hold the connection at this moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!writer_->fold_log() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(log_size(), 0u);
  EXPECT_EQ(count_of(reader), "250");
  const auto file = fs::file_size(address_.sqlite_path);
  EXPECT_GE(longest_mapping_of(address_.sqlite_path), file) << "the reader maps the file as it is now";
}

TEST_F(LogFoldTest, TheLogIsFoldedOnItsOwnOnceWritesPauseAndWritesGoOnAfterwards) {
  Connection reader = open_connection(address_, ConnectionPurpose::reading);
  for (int round = 0; round < 2; ++round) {
    add_rows(round * 100, 100);
    // A bound on a stall, not a speed: the fold comes LOG_FOLD_QUIET after the last write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log_size() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(log_size(), 0u) << "round " << round;
    EXPECT_EQ(count_of(reader), std::to_string((round + 1) * 100));
  }
}

}  // namespace
}  // namespace qv::core::db
