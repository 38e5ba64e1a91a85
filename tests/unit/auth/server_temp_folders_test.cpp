// Servers that share one temporary root and one data folder: each empties only its own folder
// (and those of servers that stopped), and the shared upload area loses only what went stale.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/owner/owner_context.hpp"
#include "core/temp_files/server_temp_tree.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "web/http_error.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* SHARED_AREA_OWNER = "0b6e1a52-8f0e-4c1e-9d3b-2a7c5e4f6d10";

void write_marker_file(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

void make_older(const fs::path& p, std::chrono::hours by) {
  const auto when = fs::file_time_type::clock::now() - by;
  // Links keep their own time: the target is aged only when it is the path itself.
  fs::last_write_time(p, when);
}

class ServerTempFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("qv-servers-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    base_ = fs::canonical(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

TEST_F(ServerTempFolders, AStartEmptiesItsOwnFolderAndThoseOfStoppedServersOnly) {
  const fs::path root = base_ / "tmp";
  // A running server: its lock is held (flock conflicts between two opens, even in one process).
  write_marker_file(root / "server-other-1" / "profile" / "cookie");
  const int running = ::open((root / "server-other-1.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(running, 0);
  ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
  // A stopped one: its lock file is there, nobody holds it. Its folder links out of the root.
  write_marker_file(root / "server-other-2" / "upload.pdf");
  write_marker_file(base_ / "precious" / "keep.txt");
  fs::create_symlink(base_ / "precious", root / "server-other-2" / "link");
  write_marker_file(root / "server-other-2.lock");
  // Not a server's folder at all (an older layout, another program): left alone.
  write_marker_file(root / "0b6e1a52" / "doc.txt");

  const fs::path mine = claim_server_temp_folder(root);
  EXPECT_EQ(mine.parent_path(), root);
  EXPECT_TRUE(mine.filename().string().starts_with("server-"));
  EXPECT_TRUE(fs::is_directory(mine) && fs::is_empty(mine));
  EXPECT_TRUE(fs::exists(root / "server-other-1" / "profile" / "cookie"));
  EXPECT_FALSE(fs::exists(root / "server-other-2"));
  EXPECT_FALSE(fs::exists(root / "server-other-2.lock"));
  EXPECT_TRUE(fs::exists(base_ / "precious" / "keep.txt"));
  EXPECT_TRUE(fs::exists(root / "0b6e1a52" / "doc.txt"));

  // The claim holds its own lock: another start sees this server as running.
  const fs::path own_lock = root / (mine.filename().string() + ".lock");
  const int probe = ::open(own_lock.c_str(), O_RDWR);
  ASSERT_GE(probe, 0);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);

  // Claimed again (the same process): the same folder, its content kept.
  write_marker_file(mine / "work.txt");
  EXPECT_EQ(claim_server_temp_folder(root), mine);
  EXPECT_TRUE(fs::exists(mine / "work.txt"));
  ::close(running);
}

TEST_F(ServerTempFolders, StaleSharedFilesGoFreshOnesAndOwnersFoldersStay) {
  const fs::path area = base_ / "shared_temp";
  const fs::path owner = area / SHARED_AREA_OWNER;
  struct Case {
    fs::path file;
    bool old;
    bool kept;
  };
  const Case cases[] = {
      {owner / "req-old" / "a.pdf", true, false},
      {owner / "req-new" / "a.pdf", false, true},
      {owner / "req-mixed" / "old.txt", true, false},
      {owner / "req-mixed" / "new.txt", false, true},
      {area / "no-owner-req" / "b.txt", true, false},
  };
  for (const auto& c : cases) write_marker_file(c.file);
  write_marker_file(base_ / "outside" / "target.txt");
  fs::create_symlink(base_ / "outside" / "target.txt", owner / "req-new" / "link.txt");
  for (const auto& c : cases)
    if (c.old) make_older(c.file, std::chrono::hours(30));
  for (const char* dir : {"req-old", "req-mixed"}) make_older(owner / dir, std::chrono::hours(30));
  make_older(area / "no-owner-req", std::chrono::hours(30));
  make_older(owner, std::chrono::hours(30));
  make_older(base_ / "outside" / "target.txt", std::chrono::hours(30));  // old, but reached only by a link

  remove_stale_shared_files(area, SHARED_TEMP_MAX_AGE);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), c.kept) << c.file;
  EXPECT_FALSE(fs::exists(owner / "req-old"));   // emptied and old: gone
  EXPECT_TRUE(fs::exists(owner / "req-mixed"));  // still holds a fresh file
  EXPECT_TRUE(fs::is_directory(owner));          // an owner's folder stays, even old
  EXPECT_TRUE(fs::is_directory(area / "no-owner-req"));  // directly in the area: may be an owner's
  EXPECT_TRUE(fs::exists(base_ / "outside" / "target.txt"));
  EXPECT_TRUE(fs::is_symlink(owner / "req-new" / "link.txt"));
  EXPECT_NO_THROW(remove_stale_shared_files(base_ / "missing", SHARED_TEMP_MAX_AGE));
}

// Client paths are those of the shared area; the server's own folder holds work files that no
// client may name.
TEST_F(ServerTempFolders, ClientPathsLiveInTheSharedAreaWorkFilesInTheServersFolder) {
  const fs::path own = base_ / "tmp" / "server-a";
  const fs::path shared = base_ / "data" / "shared_temp";
  fs::create_directories(own);
  TempFileService service(own, shared);
  OwnerScope scope(std::string(SHARED_AREA_OWNER), false);
  const fs::path upload_dir = service.create_temp_dir();
  EXPECT_EQ(upload_dir.parent_path(), fs::weakly_canonical(shared / SHARED_AREA_OWNER));
  const fs::path upload = service.create_temp_file_path("report.pdf", upload_dir);
  write_marker_file(upload);
  EXPECT_EQ(service.resolve_temp_path(upload.string(), true), upload);

  const fs::path scratch = service.create_scratch_dir();
  EXPECT_EQ(scratch.parent_path(), fs::canonical(own) / SHARED_AREA_OWNER);
  write_marker_file(scratch / "page.png");
  int status = 0;
  try {
    service.resolve_temp_path((scratch / "page.png").string(), true);
  } catch (const web::HttpError& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 400);
  EXPECT_NE(service.create_scratch_dir(), scratch);  // a new one each time
}

}  // namespace
}  // namespace qv::core
