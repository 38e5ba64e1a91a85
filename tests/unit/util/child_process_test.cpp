#include "util/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace qv::util {
namespace {

using namespace std::chrono_literals;

const std::map<std::string, std::string> kEnv{{"PATH", "/usr/bin:/bin"}};

TEST(ChildProcess, CapturesBothStreamsAndTheExitCode) {
  auto r = run_child({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, kEnv);
  EXPECT_EQ(r.stdout_text, "out");
  EXPECT_EQ(r.stderr_text, "err");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
}

TEST(ChildProcess, EnvironmentIsExactlyTheOneGiven) {
  ::setenv("QV_CHILD_PARENT_ONLY", "leak", 1);
  auto r = run_child({"env"}, {{"PATH", "/usr/bin:/bin"}, {"GIVEN", "a b=c"}});
  ::unsetenv("QV_CHILD_PARENT_ONLY");
  EXPECT_EQ(r.exit_code, 0);
  // Program found through the given PATH; nothing of the parent's own environment.
  EXPECT_NE(r.stdout_text.find("GIVEN=a b=c\n"), std::string::npos);
  EXPECT_EQ(r.stdout_text.find("QV_CHILD_PARENT_ONLY"), std::string::npos);
}

TEST(ChildProcess, RunsInTheGivenDirectoryAndReadsStdin) {
  const auto dir = std::filesystem::temp_directory_path();
  ChildOptions options;
  options.cwd = dir.string();
  options.stdin_data = std::string(200000, 'x') + "END";  // larger than a pipe buffer
  auto r = run_child({"/bin/sh", "-c", "pwd; wc -c"}, kEnv, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_text, std::filesystem::canonical(dir).string() + "\n200003\n");
}

TEST(ChildProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  auto r = run_child({"/bin/sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"},
                     kEnv, {"", 20s, {}});
  EXPECT_EQ(r.stdout_text.size(), 300000u);
  EXPECT_EQ(r.stderr_text.size(), 300000u);
}

TEST(ChildProcess, TimeOutKillsTheWholeProcessGroup) {
  const auto start = std::chrono::steady_clock::now();
  // The grandchild keeps the output pipe open; only killing the group ends the wait.
  auto r = run_child({"/bin/sh", "-c", "printf started; sleep 30 & sleep 30"}, kEnv, "", 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -SIGKILL);
  EXPECT_EQ(r.stdout_text, "started");
}

TEST(ChildProcess, SignalledChildReportsNegativeSignal) {
  auto r = run_child({"/bin/sh", "-c", "kill -TERM $$"}, kEnv);
  EXPECT_EQ(r.exit_code, -SIGTERM);
  EXPECT_FALSE(r.timed_out);
}

TEST(ChildProcess, ChildThatIgnoresStdinDoesNotKillTheCaller) {
  ChildOptions options;
  options.stdin_data = std::string(1 << 20, 'y');
  auto r = run_child({"/bin/true"}, kEnv, options);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ChildProcess, MissingProgramThrows) {
  EXPECT_THROW(run_child({"qv-no-such-program"}, kEnv), std::system_error);
  EXPECT_THROW(run_child({"/nonexistent/program"}, kEnv), std::system_error);
}

}  // namespace
}  // namespace qv::util
