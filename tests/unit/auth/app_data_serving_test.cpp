// Which files of the data folder may be answered at all: asset folders only, and never the
// server's own files, however they are reached, even where a deployment puts them inside an
// asset folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/app_data/app_data_access.hpp"
#include "core/app_data/app_data_serving_rule.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "two_user_sqlite_env.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& data = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << data;
}

// Every hidden file lives inside an asset folder: the serving rule alone must keep them back.
class AppDataServing : public qv::test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    data_ = dir_ / "data";
    set_for_test("APP_DATA_DIRECTORY", data_.string());
    set_for_test("USER_CONFIG_PATH", (data_ / "fonts/userConfig.json").string());
    set_for_test("DATABASE_URL", "sqlite:///" + (data_ / "images/fastapi.db").string());
    set_for_test("TEMP_DIRECTORY", (data_ / "uploads/tmp").string());
    set_for_test("MEM0_DIR", (data_ / "fonts/mem0").string());
    keep_setting("DISABLE_AUTH");
    fs::create_directories(data_ / "images");
  }

  void SetUp() override {
    TwoUserSqliteEnv::SetUp();
    for (const char* asset : {"images/a.png", "exports/deck.pdf", "pptx-to-json/x/slide.json", "fonts/Inter.ttf",
                              "templates/t1/static/img/bg.png", "templates/t1/template.json"})
      write(data_ / asset);
    write(data_ / "images/users" / alice_ / "mine.png");
    for (const char* hidden : {"fonts/userConfig.json", "fonts/userConfig.json.bak", "fonts/USERCONFIG.JSON",
                               "fonts/userConfig.json.", "fonts/userConfig.json.4242.1700000000.ab.tmp",
                               "fonts/mem0/history.db", "fonts/mem0/qdrant/collection/storage.sqlite",
                               "mem0/history.db", "userConfig.json"})
      write(data_ / hidden, "secret");
    // The engine's own database files; journals that SQLite has not made are made here.
    for (const char* journal : {"images/fastapi.db-wal", "images/fastapi.db-shm", "images/fastapi.db-journal"})
      if (!fs::exists(data_ / journal)) write(data_ / journal, "");
    write(data_ / "uploads/tmp" / alice_ / "notes.txt", "secret");
    write(data_ / "shared_temp" / alice_ / "notes.txt", "secret");
  }

  AppDataFileState state_of(const std::string& relative) {
    auto parts = normalized_app_data_parts("/app_data/" + relative);
    if (!parts) return AppDataFileState::refused;
    return look_up_app_data_file(*parts).state;
  }

  // What the mount decides for a plain request of `relative` (raw and decoded forms alike).
  bool mount_accepts(const std::string& relative) {
    const int fd = ::open((data_ / relative).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool accepted = app_data_mount_accepts("/app_data/" + relative, relative, fd);
    ::close(fd);
    return accepted;
  }

  fs::path data_;
};

TEST_F(AppDataServing, AnswersAssetFoldersOnlyAndNeverTheServersOwnFiles) {
  fs::create_symlink(data_ / "fonts/userConfig.json", data_ / "images/config.png");
  fs::create_symlink(data_ / "uploads/tmp", data_ / "images/tmp-link");
  fs::create_symlink("../fonts/Inter.ttf", data_ / "images/font-link.ttf");
  const std::string mine = "images/users/" + alice_ + "/mine.png";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"images/a.png", true},
      {mine, true},
      {"exports/deck.pdf", true},
      {"pptx-to-json/x/slide.json", true},
      {"fonts/Inter.ttf", true},
      {"templates/t1/static/img/bg.png", true},
      {"images/font-link.ttf", true},  // a link that stays among the assets
      {"templates/t1/template.json", false},  // only static/ of a template is an asset folder
      {"fonts/userConfig.json", false},
      {"fonts/userConfig.json.bak", false},
      {"fonts/USERCONFIG.JSON", false},  // as a file system that ignores case would find it
      {"fonts/userConfig.json.", false},
      {"fonts/userConfig.json.4242.1700000000.ab.tmp", false},
      {"images/fastapi.db", false},
      {"images/fastapi.db-wal", false},
      {"images/fastapi.db-shm", false},
      {"images/fastapi.db-journal", false},
      {"uploads/tmp/" + alice_ + "/notes.txt", false},
      {"images/tmp-link/" + alice_ + "/notes.txt", false},
      {"shared_temp/" + alice_ + "/notes.txt", false},
      {"fonts/mem0/history.db", false},
      {"fonts/mem0/qdrant/collection/storage.sqlite", false},
      {"mem0/history.db", false},
      {"userConfig.json", false},
      {"images/config.png", false},  // a link to the configuration
  };
  for (const auto& [relative, servable] : cases) {
    EXPECT_EQ(state_of(relative) == AppDataFileState::servable, servable) << relative;
    EXPECT_EQ(mount_accepts(relative), servable) << relative;
  }
  EXPECT_EQ(state_of("images/missing.png"), AppDataFileState::missing);
  fs::create_symlink(data_ / "images/gone.png", data_ / "images/dangling.png");
  EXPECT_EQ(state_of("images/dangling.png"), AppDataFileState::refused);
  // The mount serves exactly what the rule judged: a path decoded differently is refused.
  const int fd = ::open((data_ / "fonts/Inter.ttf").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(app_data_mount_accepts("/app_data/fonts/%2549nter.ttf", "fonts/%49nter.ttf", fd));
  EXPECT_TRUE(app_data_mount_accepts("/app_data/fonts/%2549nter.ttf", "fonts/Inter.ttf", fd));
  ::close(fd);
}

TEST_F(AppDataServing, FilesWithASecondNameAreNeverAnswered) {
  write(dir_ / "outside/id_key", "secret");
  fs::create_hard_link(dir_ / "outside/id_key", data_ / "images/key.png");
  fs::create_hard_link(data_ / "images/fastapi.db", data_ / "fonts/db.ttf");
  fs::create_hard_link(data_ / "images/a.png", data_ / "images/b.png");
  for (const char* relative : {"images/key.png", "fonts/db.ttf", "images/a.png", "images/b.png"}) {
    EXPECT_EQ(state_of(relative), AppDataFileState::refused) << relative;
    EXPECT_FALSE(mount_accepts(relative)) << relative;
  }
}

TEST_F(AppDataServing, TheGateAndTheResolverApplyTheSameRule) {
  const std::string mine = "/app_data/images/users/" + alice_ + "/mine.png";
  EXPECT_TRUE(is_app_data_request_authorized(mine, alice_, false));
  EXPECT_TRUE(is_app_data_request_authorized("/app_data/fonts/missing.ttf", alice_, false));
  for (const char* url : {"/app_data/fonts/userConfig.json", "/app_data/fonts/mem0/history.db",
                          "/app_data/templates/t1/template.json", "/app_data/images/fastapi.db"}) {
    EXPECT_FALSE(is_app_data_request_authorized(url, alice_, true)) << url;
  }

  // With sign-in off every asset resolves for exports and previews, the hidden files never do.
  settings::set("DISABLE_AUTH", "true");
  EXPECT_EQ(resolve_app_path_to_filesystem("/app_data/images/a.png"), fs::canonical(data_ / "images/a.png"));
  for (const fs::path& hidden : {data_ / "fonts/userConfig.json", data_ / "images/fastapi.db"}) {
    EXPECT_FALSE(resolve_app_path_to_filesystem("/app_data/" + hidden.lexically_relative(data_).string())) << hidden;
    EXPECT_FALSE(resolve_app_path_to_filesystem(hidden.string())) << hidden;
  }
  EXPECT_FALSE(resolve_app_path_to_filesystem("fastapi.db"));  // relative to the images folder
  // An uploaded file stays reachable by its path for its owner, though the shared upload area
  // lies in the data folder, and never by its URL.
  settings::unset("DISABLE_AUTH");
  OwnerScope scope(alice_, false);
  const fs::path notes = data_ / "shared_temp" / alice_ / "notes.txt";
  EXPECT_EQ(resolve_app_path_to_filesystem(notes.string()), fs::canonical(notes));
  EXPECT_FALSE(resolve_app_path_to_filesystem("/app_data/shared_temp/" + alice_ + "/notes.txt"));
}

}  // namespace
}  // namespace qv::core
