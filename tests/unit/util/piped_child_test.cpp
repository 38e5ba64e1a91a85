#include "util/piped_child.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "process_probe.hpp"

namespace qv::util {
namespace {

using namespace std::chrono_literals;
using Status = PipedChild::Status;

const std::map<std::string, std::string> kShellEnv{{"PATH", "/usr/bin:/bin"}};

PipedChild shell(const std::string& script) { return PipedChild({"/bin/sh", "-c", script}, kShellEnv); }

TEST(PipedChild, AnswersEachRequestLineInTurnAndKeepsTheErrorTail) {
  // Each note goes to stderr before its answer, so it has arrived once the answer has.
  auto child = shell("while read -r line; do echo \"note:$line\" >&2; echo \"got:$line\"; done");
  std::string line;
  for (const std::string request : {"one", "two", ""}) {
    ASSERT_EQ(child.write_all(request + "\n", 5s), Status::ok);
    ASSERT_EQ(child.read_line(line, 5s, 1024), Status::ok);
    EXPECT_EQ(line, "got:" + request);
  }
  // Two requests in one write come back as two lines, in order.
  ASSERT_EQ(child.write_all("a\nb\n", 5s), Status::ok);
  ASSERT_EQ(child.read_line(line, 5s, 1024), Status::ok);
  EXPECT_EQ(line, "got:a");
  ASSERT_EQ(child.read_line(line, 5s, 1024), Status::ok);
  EXPECT_EQ(line, "got:b");
  EXPECT_NE(child.stderr_tail().find("note:b"), std::string::npos);
}

TEST(PipedChild, ReportsSilenceEndOfOutputAndOverlongLines) {
  struct Case {
    const char* script;
    size_t max_bytes;
    Status expected;
  };
  const Case cases[] = {
      {"sleep 30", 1024, Status::timed_out},
      {"printf partial-without-newline; exit 3", 1024, Status::closed},
      {"head -c 5000 /dev/zero | tr '\\0' x; echo", 1000, Status::too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto child = shell(c.script);
    std::string line;
    EXPECT_EQ(child.read_line(line, 300ms, c.max_bytes), c.expected);
  }
}

TEST(PipedChild, AHelperThatStoppedReadingIsReportedNotFatal) {
  auto child = shell("exec 0<&-; sleep 30");
  // Far more than a pipe holds, so the write must notice that nobody reads.
  const std::string big(1 << 20, 'x');
  EXPECT_NE(child.write_all(big, 2s), Status::ok);
  auto exited = shell("exit 0");
  std::string line;
  EXPECT_EQ(exited.read_line(line, 5s, 10), Status::closed);
  EXPECT_EQ(exited.write_all(big, 2s), Status::closed);
}

TEST(PipedChild, EndingTheObjectEndsTheHelperAndWhatItStarted) {
  pid_t pid = -1;
  {
    // Ignores the closed stdin and SIGTERM, and leaves a grandchild in its group.
    auto child = shell("trap '' TERM; sleep 60 & while :; do sleep 1; done");
    pid = child.pid();
    EXPECT_TRUE(child.running());
  }
  EXPECT_TRUE(test::process_group_ends(pid));
  EXPECT_FALSE(test::process_running(pid));
}

TEST(PipedChild, AMissingProgramThrows) {
  EXPECT_THROW(PipedChild({"no-such-program-here"}, kShellEnv), std::system_error);
}

}  // namespace
}  // namespace qv::util
