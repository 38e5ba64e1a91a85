/*
 * Runs real shell commands through run_child and compares the captured text, exit code, time-out
 * flag and process id with what the script must have produced. A normal exit gives its own code
 * and death by a signal gives the negated signal number, while a program that cannot be started
 * throws. After the run the process id serves to prove that the child was reaped and that its
 * whole process group is gone. Options add a directory, input, time limits, callbacks or a file
 * for standard output, and further tests count or list descriptors to show that none leaks either
 * way.
 */
#include "util/child_process.hpp"

#include "process_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace qv::util {
namespace {

using namespace std::chrono_literals;

// The whole environment of most children here; PATH lets the shell find sleep, head and wc.
const std::map<std::string, std::string> kEnv{{"PATH", "/usr/bin:/bin"}};

// ECHILD means the process is no longer a child of ours, so run_child has already waited for it.
// WNOHANG keeps the probe from blocking: a child still running gives 0, and one not yet collected
// gives its pid, both of which count as not reaped.
bool reaped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// The count includes the descriptor the iterator itself holds on the directory, so only the
// difference between two calls means anything.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(ChildProcess, CapturesBothStreamsAndTheExitCode) {
  auto r = run_child({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, kEnv);
  EXPECT_EQ(r.stdout_text, "out");
  EXPECT_EQ(r.stderr_text, "err");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
}

TEST(ChildProcess, EnvironmentIsExactlyTheOneGiven) {
  ::setenv("QV_CHILD_PARENT_ONLY", "leak", 1);
  // The value holds a space and a second equals sign, so it arrives intact only if nothing splits
  // the entry again.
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
  // The temporary directory may be reached through a symbolic link, while the shell, given no PWD,
  // prints the resolved path. The count is 200000 + 3 for END.
  EXPECT_EQ(r.stdout_text, std::filesystem::canonical(dir).string() + "\n200003\n");
}

TEST(ChildProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  ChildOptions options;
  options.timeout = 20s;
  // Each stream gets more than a pipe holds by default. Reading standard output to its end before
  // touching standard error would hang: the shell would block on the second head with standard
  // output still open.
  auto r = run_child({"/bin/sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, kEnv, options);
  EXPECT_EQ(r.stdout_text.size(), 300000u);
  EXPECT_EQ(r.stderr_text.size(), 300000u);
}

TEST(ChildProcess, TimeOutKillsTheWholeProcessGroup) {
  const auto start = std::chrono::steady_clock::now();
  // The grandchild keeps the output pipe open; only killing the group ends the wait.
  auto r = run_child({"/bin/sh", "-c", "printf started; sleep 30 & sleep 30"}, kEnv, "", 300ms);
  // Five seconds lies between the 300 ms limit and the 30 s sleeps, so waiting for a sleeper to
  // finish fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -SIGTERM);
  EXPECT_EQ(r.stdout_text, "started");
  EXPECT_TRUE(qv::test::process_group_ends(r.pid));
}

TEST(ChildProcess, TimeOutEndsProgramsThatHangEveryWay) {
  // A grandchild that ignores SIGTERM, keeping the output pipes or not.
  const std::string stubborn_grandchild = "(trap '' TERM; exec sleep 30) & echo $!; ";
  // The exec turns the background subshell into sleep, so the number printed by echo $! is the pid
  // of the grandchild that ignores SIGTERM, not of a shell around it.
  const std::string stubborn_quiet_grandchild = "(trap '' TERM; exec sleep 30 >/dev/null 2>&1) & echo $!; ";
  struct Case {
    std::string name, script;
    int exit_code;
  };
  // The expected code is that of the direct child only. In the last case the shell exits with 0 at
  // once, yet the run still counts as timed out because the grandchild holds the pipes open.
  const Case cases[] = {
      {"closes its output and sleeps", "exec >&- 2>&-; sleep 30", -SIGTERM},
      {"ignores SIGTERM with its output closed", "trap '' TERM; exec >&- 2>&-; sleep 30", -SIGKILL},
      {"sleeps beside a stubborn grandchild that holds the pipes", stubborn_grandchild + "sleep 30", -SIGTERM},
      {"sleeps beside a stubborn grandchild with its own output",
       stubborn_quiet_grandchild + "exec >&- 2>&-; sleep 30", -SIGTERM},
      {"exits, leaving a stubborn grandchild on the pipes", stubborn_grandchild + "exit 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions options;
    options.timeout = 300ms;
    // A child that ignores SIGTERM is ended by SIGKILL after this grace, so even the slowest case
    // needs about 600 ms, well under the 5 s checked below.
    options.kill_grace = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_child({"/bin/sh", "-c", c.script}, kEnv, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(reaped(r.pid));
    EXPECT_TRUE(qv::test::process_group_ends(r.pid));
    // Only the scripts with a grandchild print a pid; for the others stoi would throw on the empty
    // text. It stops at the newline echo adds.
    if (!r.stdout_text.empty()) {
      EXPECT_TRUE(qv::test::process_ends(std::stoi(r.stdout_text)));
    }
  }
}

TEST(ChildProcess, WhatTheProgramLeftInItsGroupEndsWithIt) {
  // The sleeper holds neither pipe, so the run ends as soon as the shell exits and no time-out is
  // involved; the sleeper must be ended all the same.
  const auto r = run_child({"/bin/sh", "-c", "sleep 30 >/dev/null 2>&1 & echo $!"}, kEnv);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(reaped(r.pid));
  EXPECT_TRUE(qv::test::process_ends(std::stoi(r.stdout_text)));
}

TEST(ChildProcess, StreamedOutputReachesTheCallbackAndIsNotKept) {
  size_t out_bytes = 0, err_bytes = 0, largest = 0;
  std::string err_end;
  ChildOptions options;
  options.timeout = 60s;
  options.on_output = [&](ChildStream stream, std::string_view chunk) {
    (stream == ChildStream::out ? out_bytes : err_bytes) += chunk.size();
    largest = std::max(largest, chunk.size());
    if (stream != ChildStream::err) return;
    err_end.append(chunk);
    // Only the last 16 bytes are kept, which still finds END when it is split between two chunks.
    if (err_end.size() > 16) err_end.erase(0, err_end.size() - 16);
  };
  const auto r = run_child({"/bin/sh", "-c", "head -c 10485760 /dev/zero; head -c 3000000 /dev/zero >&2; printf END >&2"},
                           kEnv, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(out_bytes, 10485760u);
  // 3000000 zero bytes and the three letters of END.
  EXPECT_EQ(err_bytes, 3000003u);
  EXPECT_LE(largest, 65536u);
  EXPECT_TRUE(err_end.ends_with("END"));
  EXPECT_TRUE(r.stdout_text.empty());
  EXPECT_TRUE(r.stderr_text.empty());
}

TEST(ChildProcess, ACallbackThatThrowsEndsTheChild) {
  pid_t pid = -1;
  ChildOptions options;
  // The exception leaves no result to read the pid from, so it is noted when the child starts.
  options.on_started = [&](pid_t started) { pid = started; };
  options.on_output = [](ChildStream, std::string_view) { throw std::runtime_error("enough"); };
  EXPECT_THROW(run_child({"/bin/sh", "-c", "echo x; exec sleep 30"}, kEnv, options), std::runtime_error);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(reaped(pid));
  EXPECT_TRUE(qv::test::process_group_ends(pid));
}

TEST(ChildProcess, ConcurrentRunsKeepTheirOwnOutputAndLeakNoDescriptor) {
  const size_t before = open_descriptors();
  std::vector<std::thread> threads;
  // Sized before the threads start and never grown; each thread writes only its own slot, so no
  // lock is needed.
  std::vector<std::string> failures(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 10; ++i) {
        const std::string word = std::to_string(t) + "-" + std::to_string(i);
        // The second "sh" fills $0, so the word arrives as $1 and is never parsed as script.
        const auto r = run_child({"/bin/sh", "-c", "printf %s \"$1\"; exit 7", "sh", word}, kEnv);
        if (r.stdout_text != word || r.exit_code != 7) failures[t] += word + " ";
        // Rounds 0 and 5 of each thread take the time-out path, and each round also fails to start
        // a program, so the descriptor count at the end covers those ways out too.
        if (i % 5 == 0) run_child({"/bin/sh", "-c", "exec >&- 2>&-; sleep 30"}, kEnv, "", 50ms);
        try {
          run_child({"/nonexistent/program"}, kEnv);
        } catch (const std::system_error&) {
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(open_descriptors(), before);
}

// Descriptors the server holds without close-on-exec (a listening socket, a file) stay behind:
// the child sees its three standard streams and nothing else.
TEST(ChildProcess, ChildGetsOnlyItsThreeStandardStreams) {
  const int file = ::open("/dev/null", O_RDONLY);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(listener, 0);
  // The port stays zero, so the kernel picks a free one and the test cannot clash with another
  // listener.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ChildOptions with_stdin;
  with_stdin.stdin_data = "x";
  // Run with and without input, since descriptor 0 must be present in both cases and the pipe that
  // feeds it must not show up as a fourth entry.
  for (const ChildOptions& options : {ChildOptions{}, with_stdin}) {
    // ls lists the descriptors of the shell that started it, which has opened none itself.
    const auto r = run_child({"/bin/sh", "-c", "ls /proc/$$/fd"}, kEnv, options);
    EXPECT_EQ(r.stdout_text, "0\n1\n2\n");
    EXPECT_EQ(r.exit_code, 0);
  }
  ::close(listener);
  ::close(file);
}

// Standard output into a file of the caller's: nothing of it passes through the server.
TEST(ChildProcess, StandardOutputCanGoStraightToAFile) {
  char path[] = "/tmp/child-stdout-XXXXXX";
  // mkostemp replaces the X characters in the array, so afterwards path names the real file for
  // file_size and unlink.
  const int fd = ::mkostemp(path, O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildOptions options;
  options.stdout_fd = fd;
  std::string err;
  options.on_output = [&err](ChildStream stream, std::string_view chunk) {
    EXPECT_EQ(stream, ChildStream::err);
    err.append(chunk);
  };
  const auto r = run_child({"/bin/sh", "-c", "head -c 300000 /dev/zero; echo oops >&2; exit 4"}, kEnv, options);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_EQ(err, "oops\n");
  EXPECT_EQ(std::filesystem::file_size(path), 300000u);
  ::close(fd);
  ::unlink(path);
}

TEST(ChildProcess, SignalledChildReportsNegativeSignal) {
  // $$ is the shell's own pid, so the direct child dies by the signal without any time limit being
  // reached.
  auto r = run_child({"/bin/sh", "-c", "kill -TERM $$"}, kEnv);
  EXPECT_EQ(r.exit_code, -SIGTERM);
  EXPECT_FALSE(r.timed_out);
}

TEST(ChildProcess, ChildThatIgnoresStdinDoesNotKillTheCaller) {
  ChildOptions options;
  // One mebibyte is more than a pipe holds by default, so the write is still going on when the
  // reader exits. By default the resulting SIGPIPE would end the test process itself.
  options.stdin_data = std::string(1 << 20, 'y');
  auto r = run_child({"/bin/true"}, kEnv, options);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ChildProcess, MissingProgramThrows) {
  // One name is looked up through PATH and the other is a path; both must fail as an exception
  // rather than as an exit code.
  EXPECT_THROW(run_child({"qv-no-such-program"}, kEnv), std::system_error);
  EXPECT_THROW(run_child({"/nonexistent/program"}, kEnv), std::system_error);
}

}  // namespace
}  // namespace qv::util
