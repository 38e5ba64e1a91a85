/*
 * Runs a helper program behind three pipes and moves its bytes with poll. write_all and read_line
 * loop against a deadline and do their waiting in pump, which takes in stdout and stderr whichever
 * of them called it. read_line cuts its lines from the buffer that pump fills, so output that
 * arrives during a write is kept for later reads. The destructor pumps as well while it waits for
 * the helper to leave.
 */
#include "util/piped_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/blocking_section.hpp"
#include "util/child_spawn.hpp"

namespace qv::util {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t STDERR_TAIL_BYTES = 8192;
// How long a helper may take to leave by itself once its stdin is closed, and after SIGTERM.
constexpr auto EXIT_GRACE = std::chrono::milliseconds(2000);

}  // namespace

// Our ends of the pipes and the started process. The methods take a negative descriptor to mean
// that the stream has ended.
struct PipedChild::State {
  spawn::Fd in, out, err;
  std::unique_ptr<spawn::StartedChild> child;
};

PipedChild::PipedChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const std::string& cwd)
    : state_(std::make_unique<State>()) {
  spawn::Pipe in, out, err;
  spawn::make_pipe(in);
  spawn::make_pipe(out);
  spawn::make_pipe(err);
  const pid_t pid =
      spawn::spawn_in_own_group(argv, env, cwd, in.read_end.get(), out.write_end.get(), err.write_end.get());
  state_->child = std::make_unique<spawn::StartedChild>(pid);
  // Our copies of the child's ends must be closed, or end of output would never come.
  in.read_end.close();
  out.write_end.close();
  err.write_end.close();
  // Ownership moves into state_, so that our ends outlive the local pipes.
  state_->in.reset(in.write_end.release());
  state_->out.reset(out.read_end.release());
  state_->err.reset(err.read_end.release());
  // A helper that stops reading must not block the server inside write().
  ::fcntl(state_->in.get(), F_SETFL, O_NONBLOCK);
}

PipedChild::~PipedChild() {
  if (!state_ || !state_->child) return;
  auto& child = *state_->child;
  // Closing stdin asks the helper to finish; it gets a short while before the group is ended.
  state_->in.close();
  // Pumping during the wait empties the helper's pipes, as a helper blocked on a full one could
  // not exit. Slices of at most 50 ms let the loop look for the exit again.
  const auto deadline = Clock::now() + EXIT_GRACE;
  while (!child.exited() && Clock::now() < deadline) pump(std::min(spawn::millis_until(deadline), 50), false);
  if (!child.exited()) {
    child.signal_all(SIGTERM);
    const auto grace_end = Clock::now() + EXIT_GRACE;
    while (!child.exited() && Clock::now() < grace_end) pump(std::min(spawn::millis_until(grace_end), 50), false);
  }
  // Whatever is left in the group goes while the helper's unreaped pid still holds the group id.
  child.signal_all(SIGKILL);
  child.reap();
}

pid_t PipedChild::pid() const { return state_->child->pid(); }

bool PipedChild::running() { return !state_->child->exited(); }

void PipedChild::keep_stderr(std::string_view chunk) {
  stderr_tail_.append(chunk);
  // Drops the oldest bytes: 8000 held plus a chunk of 1000 makes 9000, so the first 808 go.
  if (stderr_tail_.size() > STDERR_TAIL_BYTES) stderr_tail_.erase(0, stderr_tail_.size() - STDERR_TAIL_BYTES);
}

bool PipedChild::pump(int wait_ms, bool want_write) {
  auto& s = *state_;
  pollfd fds[4];
  nfds_t count = 0;
  // Gives the slot used in `fds`, or -1 for a closed descriptor, which takes no slot; the checks
  // after poll skip an index of -1.
  auto add = [&](int fd, short events) {
    if (fd < 0) return -1;
    fds[count] = {fd, events, 0};
    return static_cast<int>(count++);
  };
  const int out_index = add(s.out.get(), POLLIN);
  const int err_index = add(s.err.get(), POLLIN);
  const int in_index = want_write ? add(s.in.get(), POLLOUT) : -1;
  add(s.child->pidfd(), POLLIN);
  // Without a pidfd the exit cannot wake poll, so the wait is cut to 20 ms and the caller's loop
  // checks again.
  if (s.child->pidfd() < 0 && (wait_ms < 0 || wait_ms > 20)) wait_ms = 20;
  if (::poll(fds, count, wait_ms) < 0) {
    // A signal counts as an empty round: the callers loop and test their own deadlines.
    if (errno == EINTR) return false;
    throw std::system_error(errno, std::generic_category(), "poll");
  }
  char buffer[65536];
  auto drain = [&](int index, spawn::Fd& fd, bool is_out) {
    // Any event leads to a read, a hang-up included: the read then returns 0 once the pipe is
    // empty, and that closes our end.
    if (index < 0 || fds[index].revents == 0) return;
    // One read per round, because a second could block: these descriptors are not set non-blocking
    // and poll vouches only for the first.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view chunk(buffer, static_cast<size_t>(n));
      if (is_out) {
        stdout_buffer_.append(chunk);
      } else {
        keep_stderr(chunk);
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.close();
    }
  };
  drain(out_index, s.out, true);
  drain(err_index, s.err, false);
  return in_index >= 0 && fds[in_index].revents != 0;
}

// After `closed` or `timed_out` part of `data` may already have reached the helper, and how much
// is not reported.
PipedChild::Status PipedChild::write_all(std::string_view data, std::chrono::milliseconds timeout) {
  const BlockingSection waits_on_the_child;
  auto& s = *state_;
  spawn::SigpipeGuard sigpipe_guard;
  const auto deadline = Clock::now() + timeout;
  size_t offset = 0;
  while (offset < data.size()) {
    if (s.in.get() < 0) return Status::closed;
    const ssize_t n = ::write(s.in.get(), data.data() + offset, data.size() - offset);
    if (n > 0) {
      offset += static_cast<size_t>(n);
      continue;
    }
    // EAGAIN means the pipe is full and is waited out below; errors such as EPIPE end the stream
    // for good.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      s.in.close();
      return Status::closed;
    }
    if (s.child->exited()) return Status::closed;
    if (Clock::now() >= deadline) return Status::timed_out;
    // Output and errors keep flowing while we wait, so a helper that answers early never blocks.
    pump(spawn::millis_until(deadline), true);
  }
  return Status::ok;
}

PipedChild::Status PipedChild::read_line(std::string& line, std::chrono::milliseconds timeout, size_t max_bytes) {
  const BlockingSection waits_on_the_child;
  auto& s = *state_;
  const auto deadline = Clock::now() + timeout;
  // Bytes before this offset are known to hold no newline, so each round searches only what is
  // new.
  size_t searched = 0;
  while (true) {
    const size_t newline = stdout_buffer_.find('\n', searched);
    if (newline != std::string::npos) {
      // The line stays in the buffer, so another call with the same limit gives `too_long` again.
      if (newline > max_bytes) return Status::too_long;
      line.assign(stdout_buffer_, 0, newline);
      stdout_buffer_.erase(0, newline + 1);
      return Status::ok;
    }
    searched = stdout_buffer_.size();
    // Checked without a newline too, or an endless line would grow the buffer until the timeout.
    if (stdout_buffer_.size() > max_bytes) return Status::too_long;
    // Tested only after the search, so lines received before the end are still handed out. A last
    // line without "\n" is never returned.
    if (s.out.get() < 0) return Status::closed;
    if (Clock::now() >= deadline) return Status::timed_out;
    pump(spawn::millis_until(deadline), false);
  }
}

}  // namespace qv::util
