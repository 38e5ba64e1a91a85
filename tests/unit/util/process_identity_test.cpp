// Whether the process that left a file behind still runs.
#include "util/process_identity.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qv::util {
namespace {

// Gives the id of a process that has certainly ended. The child leaves by _exit, so it runs none
// of the test program's exit handlers, and waiting for it matters because an uncollected child
// would keep its entry in the process table.
long long exited_child() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ProcessIdentity, OwnIdentityIsComplete) {
  const ProcessIdentity self = current_process_identity();
  EXPECT_EQ(self.pid, ::getpid());
  ASSERT_TRUE(self.start_ticks);
  // Asking again gives the same ticks, so the value can identify the process.
  EXPECT_EQ(process_start_ticks(self.pid), self.start_ticks);
  ASSERT_TRUE(self.boot_id);
  // A UUID in text form: 32 hexadecimal digits and four dashes.
  EXPECT_EQ(self.boot_id->size(), 36u);
  EXPECT_TRUE(self.host);
  EXPECT_NE(process_start_ticks(::getppid()), std::nullopt);
  EXPECT_EQ(process_start_ticks(exited_child()), std::nullopt);
}

TEST(ProcessIdentity, GoneOnlyWhenCertain) {
  const ProcessIdentity self = current_process_identity();
  const long long dead = exited_child();
  // An empty argument stands for a detail the holder did not record.
  auto with = [&](long long pid, std::optional<unsigned long long> ticks, std::optional<std::string> boot,
                  std::optional<std::string> host) { return ProcessIdentity{pid, ticks, boot, host}; };
  struct Case {
    const char* what;
    ProcessIdentity holder;
    bool gone;
  };
  // Any one proof is enough for gone: no such process, other start ticks (one tick more will do)
  // or another boot. A missing detail proves nothing, a pid from another host cannot be judged
  // here, and 0 or a negative number names no single process.
  const std::vector<Case> cases = {
      {"this process", self, false},
      {"this process, id only", with(self.pid, {}, {}, {}), false},
      {"the parent, which runs", with(::getppid(), {}, self.boot_id, self.host), false},
      {"an exited child", with(dead, {}, self.boot_id, self.host), true},
      {"an exited child, id only", with(dead, {}, {}, {}), true},
      {"our id reused by a process started at another time", with(self.pid, *self.start_ticks + 1, self.boot_id, self.host), true},
      {"a live id from an earlier boot", with(self.pid, self.start_ticks, "00000000-0000-0000-0000-000000000000", self.host), true},
      {"an exited child's id on another host", with(dead, {}, self.boot_id, "another-host.invalid"), false},
      {"no id", with(0, {}, self.boot_id, self.host), false},
      {"a negative id (a process group)", with(-1, {}, {}, {}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(process_is_gone(c.holder), c.gone) << c.what;
}

}  // namespace
}  // namespace qv::util
