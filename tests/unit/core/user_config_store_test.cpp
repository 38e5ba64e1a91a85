/*
 * Exercises reading and updating a JSON settings file on a real disk, together with the backup,
 * lock and temporary files that live beside it. A fixture test gets a temporary directory of its
 * own, puts the files into a chosen state (content, mode, age, lock holder), calls the store and
 * then inspects what is left on disk. An update is a callback that takes the current object and
 * returns the next one, and it runs while the lock is held, so checks inside a callback can look
 * at the locked state. The last test touches no files: it feeds made-up errno values to the retry
 * helper.
 */
#include "core/user_config/user_config_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "util/process_identity.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class UserConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/qv-user-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Only root_ exists after SetUp. The two levels below it are left uncreated, so either the
    // store or write_file has to make them.
    dir_ = root_ / "nested" / "config";
    path_ = (dir_ / "userConfig.json").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Replaces the whole content. The stream is a temporary that closes at the end of its statement,
  // so the text is on disk before the caller goes on.
  static void write_file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The mask drops the file type bits, so the result compares directly with a value such as 0600.
  static unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  // Backdates both the access and the modification time to a whole second, which lets a test meet
  // an old lock or backup without waiting for it to age.
  static void set_age(const std::string& path, int seconds) {
    const timespec past{::time(nullptr) - seconds, 0};
    const timespec times[2] = {past, past};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static Json set_key(Json config, const std::string& key, Json value) {
    config[key] = std::move(value);
    return config;
  }

  std::string bak() const { return path_ + ".bak"; }
  std::string lock() const { return path_ + ".lock"; }

  fs::path root_, dir_;
  std::string path_;
};

// A read of a missing file makes the directory but not the file. The first update has no earlier
// content to save, so the backup receives the new content instead.
TEST_F(UserConfigStore, FirstReadCreatesTheDirectoryAndFirstUpdateCreatesTheBackup) {
  EXPECT_EQ(read_user_config_file(path_), Json::object());
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_FALSE(fs::exists(path_));

  const Json written =
      update_user_config_file(path_, [](Json c) { return set_key(std::move(c), "LLM", "openai"); });
  EXPECT_EQ(written, Json::parse(R"({"LLM":"openai"})"));
  EXPECT_EQ(read_file(path_), R"({"LLM":"openai"})");
  EXPECT_EQ(read_file(bak()), R"({"LLM":"openai"})");
  EXPECT_FALSE(fs::exists(lock()));
  EXPECT_EQ(read_user_config_file(path_), written);
}

TEST_F(UserConfigStore, WritesCompactAsciiInTheGivenKeyOrder) {
  update_user_config_file(path_, [](Json) {
    Json c = Json::object();
    c["zeta"] = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    c["alpha"] = Json::array({1, 2.5, true, nullptr});
    c["mid"] = Json::object({{"k", "v"}});
    return c;
  });
  EXPECT_EQ(read_file(path_),
            R"({"zeta":"caf\u00e9 \ud83d\ude00","alpha":[1,2.5,true,null],"mid":{"k":"v"}})");
}

TEST_F(UserConfigStore, UpdatesBuildOnTheCurrentContentAndBackUpTheLastValidOne) {
  write_file(path_, R"({"a":1})");
  // With the file 1000 s old, a backup that kept the source's time can be told from one stamped at
  // the moment of copying.
  set_age(path_, 1000);
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);

  update_user_config_file(path_, [](Json c) {
    EXPECT_EQ(c, Json::parse(R"({"a":1})"));
    return set_key(std::move(c), "b", 2);
  });
  EXPECT_EQ(read_file(path_), R"({"a":1,"b":2})");
  EXPECT_EQ(read_file(bak()), R"({"a":1})");
  struct stat backup {};
  ASSERT_EQ(::stat(bak().c_str(), &backup), 0);
  EXPECT_EQ(backup.st_mtim.tv_sec, before.st_mtim.tv_sec);  // file times copied too
}

TEST_F(UserConfigStore, EmptyFileIsAValidEmptyObjectAndIsBackedUpBeforeTheWrite) {
  // Blank text counts as valid content, so the read must not fall back to the older backup. For
  // the same reason the update copies these blanks byte for byte over that backup.
  write_file(path_, "  \n\t ");
  write_file(bak(), R"({"old":true})");
  EXPECT_EQ(read_user_config_file(path_), Json::object());
  update_user_config_file(path_, [](Json c) {
    EXPECT_EQ(c, Json::object());
    return set_key(std::move(c), "x", "y");
  });
  EXPECT_EQ(read_file(bak()), "  \n\t ");
  EXPECT_EQ(read_file(path_), R"({"x":"y"})");
}

TEST_F(UserConfigStore, UnusableFileFallsBackToTheBackupWhichTheNextWriteKeeps) {
  // The cases are broken syntax, valid JSON that is not an object, a byte that cannot occur in
  // UTF-8, a leading byte order mark, and an encoded lone surrogate (ED A0 80 is U+D800). None of
  // them may reach the callback or replace the good backup.
  for (const std::string bad : {"{not json", "[1, 2]", "42", "\"text\"",
                                "{\"k\": \"\xFF\"}", "\xEF\xBB\xBF{\"k\": 1}", "{\"k\": \"\xED\xA0\x80\"}"}) {
    SCOPED_TRACE(bad);
    write_file(path_, bad);
    write_file(bak(), R"({"from":"backup"})");
    // A rewritten backup would carry the present time and fail the check below. Setting 500 s and
    // testing for 400 s leaves 100 s of slack for a slow run.
    set_age(bak(), 500);
    EXPECT_EQ(read_user_config_file(path_), Json::parse(R"({"from":"backup"})"));

    update_user_config_file(path_, [](Json c) {
      EXPECT_EQ(c, Json::parse(R"({"from":"backup"})"));
      return set_key(std::move(c), "n", 1);
    });
    EXPECT_EQ(read_file(path_), R"({"from":"backup","n":1})");
    EXPECT_EQ(read_file(bak()), R"({"from":"backup"})");
    struct stat st {};
    ASSERT_EQ(::stat(bak().c_str(), &st), 0);
    EXPECT_LE(st.st_mtim.tv_sec, ::time(nullptr) - 400);  // not rewritten
  }
}

TEST_F(UserConfigStore, BothFilesUnusableGiveAnEmptyObject) {
  write_file(path_, "[]");
  // An empty but valid backup and, further down, an unparsable one must both lead to an empty
  // object, so the two are tried in turn.
  write_file(bak(), "{}");
  EXPECT_EQ(read_user_config_file(path_), Json::object());
  write_file(bak(), "nope");
  EXPECT_EQ(read_user_config_file(path_), Json::object());
  update_user_config_file(path_, [](Json c) {
    EXPECT_EQ(c, Json::object());
    return c;
  });
  EXPECT_EQ(read_file(path_), "{}");
  EXPECT_EQ(read_file(bak()), "nope");  // a backup exists already: left alone
}

TEST_F(UserConfigStore, ModesAre0600AfterEveryReadAndWrite) {
  update_user_config_file(path_, [](Json c) { return set_key(std::move(c), "a", 1); });
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(bak()), 0600u);
  ::chmod(path_.c_str(), 0644);
  ::chmod(bak().c_str(), 0666);
  // A read alone must tighten both files after the chmod calls loosened them, even though it
  // changes no content.
  read_user_config_file(path_);
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(bak()), 0600u);
  ::chmod(path_.c_str(), 0644);
  // Here only the main file was loosened. The replacement must end at 0600 whatever mode the old
  // file had.
  update_user_config_file(path_, [](Json c) { return set_key(std::move(c), "a", 2); });
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(bak()), 0600u);
}

TEST_F(UserConfigStore, FailingUpdateChangesNothingAndReleasesTheLock) {
  write_file(path_, R"({"keep":1})");
  write_file(bak(), R"({"older":1})");
  // Two ways to fail: the callback throws, and its own exception type must come through unchanged,
  // or it returns something other than an object, which is refused with UserConfigTypeError. In
  // both cases the older backup must survive too, so nothing may be written before the callback's
  // result is accepted.
  EXPECT_THROW(update_user_config_file(path_, [](Json) -> Json { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_THROW(update_user_config_file(path_, [](Json) { return Json::array(); }),
               UserConfigTypeError);
  EXPECT_EQ(read_file(path_), R"({"keep":1})");
  EXPECT_EQ(read_file(bak()), R"({"older":1})");
  EXPECT_FALSE(fs::exists(lock()));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, hence the sort. Comparing the full list also shows
  // that no temporary file stayed behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"userConfig.json", "userConfig.json.bak"}));
}

TEST_F(UserConfigStore, StaleLockIsRemovedAndTakenAtOnce) {
  // Process 1 runs, so only the lock's age makes it stale.
  write_file(lock(), R"({"pid":1,"createdAt":"2000-01-01T00:00:00Z"})");
  // At 31 s the lock is taken over, while the 10 s old lock in the next test is respected, so the
  // age limit lies between the two.
  set_age(lock(), 31);
  const auto start = Clock::now();
  update_user_config_file(path_, [](Json c) { return set_key(std::move(c), "a", 1); });
  const auto waited = Clock::now() - start;
  EXPECT_LT(waited, 4s);  // far below the 5 s a refused takeover would cost
  EXPECT_FALSE(fs::exists(lock()));
  EXPECT_EQ(read_file(path_), R"({"a":1})");
}

TEST_F(UserConfigStore, LiveLockTimesOutAfterFiveSecondsLeavingTheFileAlone) {
  write_file(path_, R"({"a":1})");
  // An empty object names no holder, so nothing can show that the holder is dead, and at 10 s the
  // lock is too young to count as stale. The update can only wait.
  write_file(lock(), "{}");
  set_age(lock(), 10);
  const auto start = Clock::now();
  try {
    update_user_config_file(path_, [](Json c) { return set_key(std::move(c), "a", 2); });
    FAIL() << "expected a time-out";
  } catch (const UserConfigLockTimeout& e) {
    EXPECT_EQ(std::string(e.what()), "Timed out waiting for user config lock: " + lock());
  }
  const auto waited = Clock::now() - start;
  // The lower bound shows that the full wait took place, and the upper one leaves 2 s for
  // scheduling. The lock is only about 15 s old by then, so it does not go stale during the wait.
  EXPECT_GE(waited, 5s);
  EXPECT_LT(waited, 7s);
  EXPECT_EQ(read_file(path_), R"({"a":1})");
  EXPECT_TRUE(fs::exists(lock()));  // someone else's lock is not ours to remove
}

// A writer killed while it held the lock: the next one must not wait for the lock to age.
TEST_F(UserConfigStore, LockOfADeadHolderIsTakenAtOnce) {
  // The child exits at once and waitpid reaps it, which leaves a pid that no process holds.
  // Without the reaping it would live on as a zombie and its pid would still exist.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const util::ProcessIdentity self = util::current_process_identity();
  Json info = {{"pid", dead}, {"createdAt", "2026-01-01T00:00:00Z"}};
  // A pid means something only on one machine and within one boot, so the lock is marked as taken
  // here. The fields are left out when this system cannot tell them.
  if (self.boot_id) info["bootId"] = *self.boot_id;
  if (self.host) info["host"] = *self.host;
  write_file(path_, R"({"a":1})");
  write_file(lock(), info.dump());  // fresh: only its holder tells that it is left over
  const auto start = Clock::now();
  update_user_config_file(path_, [](Json c) { return set_key(std::move(c), "a", 2); });
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(read_file(path_), R"({"a":2})");
  EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(UserConfigStore, AbandonedTemporaryFilesAreRemovedAndOthersKept) {
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string hex(32, 'a');
  // Builds a temporary file name from the config path, the writer's pid, a number, 32 hex digits
  // and ".tmp". The clean-up has to read the pid back out of this name to judge the writer.
  auto temp = [&](long long pid) { return path_ + "." + std::to_string(pid) + ".1700000000000." + hex + ".tmp"; };
  struct Case {
    std::string path;
    int age_seconds;
    bool removed;
  };
  // Process 1 is running, so its file goes by age alone. The last two are kept although they are
  // 31 s old: one has "x" where the pid belongs, and the other is named after a different config
  // file.
  const std::vector<Case> cases = {
      {temp(dead), 0, true},          // its writer is gone
      {temp(::getpid()), 0, true},    // this process has not written yet: a former holder of its id
      {temp(::getppid()), 0, false},  // a live writer may be about to rename it
      {temp(1), 31, true},            // no write takes that long
      {path_ + ".bak", 0, false},
      {path_ + ".lock", 0, false},
      {path_ + ".x." + hex + ".tmp", 31, false},
      {(dir_ / "other.json.").string() + std::to_string(dead) + ".1." + hex + ".tmp", 31, false},
  };
  for (const auto& c : cases) {
    write_file(c.path, R"({"OPENAI_API_KEY":"sk-secret"})");
    if (c.age_seconds) set_age(c.path, c.age_seconds);
  }
  // All the files are in place before this single call, so one sweep has to sort them correctly
  // among each other.
  remove_abandoned_user_config_files(path_);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(c.path), c.removed) << c.path;
}

TEST_F(UserConfigStore, LockFileRecordsItsOwner) {
  update_user_config_file(path_, [&](Json c) {
    // The lock file exists only during an update, so it has to be read from inside the callback.
    const Json info = Json::parse(read_file(lock()));
    EXPECT_EQ(info["pid"], ::getpid());
    const util::ProcessIdentity self = util::current_process_identity();
    // When startTicks is absent, value() gives null, which matches the null built for an unknown
    // start time. The next check then insists that the start time is known here.
    EXPECT_EQ(info.value("startTicks", Json()), self.start_ticks ? Json(*self.start_ticks) : Json());
    EXPECT_TRUE(self.start_ticks.has_value());
    const std::string created = info["createdAt"];
    // A form such as 2026-01-01T00:00:00Z has 20 characters, with the T at index 10 and the Z at
    // the end, so fractions of a second or a numeric offset would fail.
    EXPECT_EQ(created.size(), 20u);
    EXPECT_EQ(created[10], 'T');
    EXPECT_EQ(created.back(), 'Z');
    return c;
  });
}

TEST_F(UserConfigStore, ConcurrentUpdatesFromThreadsAndProcessesAllLand) {
  auto increment = [&] {
    update_user_config_file(path_, [](Json c) {
      // Reading and adding one must happen under the same lock. If two writers both read 5, both
      // would write 6 and one increment would be lost.
      c["count"] = c.value("count", 0) + 1;
      return c;
    });
  };
  constexpr int kProcesses = 3, kThreads = 4, kEach = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The children are forked before any thread starts. A child gets only the forking thread, so a
    // mutex held by another thread at that moment would stay locked in it for good.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      // An exception must not leave this block, or the child would carry on as a second copy of
      // the test program. It becomes exit code 1, which the parent checks after waitpid.
      try {
        for (int i = 0; i < kEach; ++i) increment();
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) increment();
    });
  for (auto& t : threads) t.join();
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Three processes and four threads with eight increments each make (3 + 4) * 8 = 56; any lost
  // update gives a smaller count.
  EXPECT_EQ(read_user_config_file(path_)["count"], (kProcesses + kThreads) * kEach);
}

TEST(UserConfigRetry, RetriesOnlyTransientErrorsWithGrowingPauses) {
  int calls = 0;
  // Calls one and two return EBUSY and the third returns 0, so the step succeeds without throwing
  // after exactly three calls.
  detail::retry_file_step("replace user config", "/x", [&] { return ++calls < 3 ? EBUSY : 0; });
  EXPECT_EQ(calls, 3);

  calls = 0;
  const auto start = Clock::now();
  try {
    // EACCES counts as transient too, so a step that keeps failing uses up every attempt before
    // the error is thrown. The message then carries the step name, the errno, its text and the
    // path.
    detail::retry_file_step("replace user config", "/x/y", [&] {
      ++calls;
      return EACCES;
    });
    FAIL();
  } catch (const UserConfigStoreError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed to replace user config: [Errno 13] Permission denied: '/x/y'");
    EXPECT_EQ(e.code(), EACCES);
  }
  EXPECT_EQ(calls, MAX_IO_ATTEMPTS);
  // Only a lower bound is checked: the pauses between the attempts must add up to at least 750 ms,
  // however slow the machine is.
  EXPECT_GE(Clock::now() - start, 750ms);

  calls = 0;
  try {
    // ENOENT will not go away by waiting, so it is thrown after a single call, and its message
    // does not have the "Failed to" prefix with the step name.
    detail::retry_file_step("read userConfig.json", "/x", [&] {
      ++calls;
      return ENOENT;
    });
    FAIL();
  } catch (const UserConfigStoreError& e) {
    EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '/x'");
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qv::core
