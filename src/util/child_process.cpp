#include "util/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "util/blocking_section.hpp"
#include "util/child_spawn.hpp"

namespace qv::util {
namespace {

using Clock = std::chrono::steady_clock;
using spawn::Fd;
using spawn::Pipe;
using spawn::StartedChild;

[[noreturn]] void throw_errno(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

// Moves bytes between the server and the child's pipes, one poll at a time.
class PipePump {
 public:
  PipePump(Pipe& out, Pipe& err, Pipe& in, const ChildOptions& options, ChildResult& result)
      : out_(out.read_end), err_(err.read_end), in_(in.write_end), options_(options), result_(result) {}

  bool outputs_open() const { return out_.get() >= 0 || err_.get() >= 0; }

  // Waits up to `wait_ms` (-1: no limit) for output, room on stdin or the child's exit, and
  // handles what came.
  void step(StartedChild& child, int wait_ms) {
    pollfd fds[4];
    nfds_t count = 0;
    const int out_index = add(fds, count, out_.get(), POLLIN);
    const int err_index = add(fds, count, err_.get(), POLLIN);
    const int in_index = add(fds, count, in_.get(), POLLOUT);
    add(fds, count, child.pidfd(), POLLIN);
    // Without a pidfd the exit is noticed by checking now and then.
    if (child.pidfd() < 0 && !child.exited() && (wait_ms < 0 || wait_ms > 20)) wait_ms = 20;
    if (::poll(fds, count, wait_ms) < 0) {
      if (errno == EINTR) return;
      throw_errno(errno, "poll");
    }
    drain(out_index, fds, out_, ChildStream::out);
    drain(err_index, fds, err_, ChildStream::err);
    if (in_index >= 0 && fds[in_index].revents != 0) feed_stdin();
  }

  // What the pipes hold right now, without waiting for writers that may never close them.
  void drain_ready() {
    for (int round = 0; round < 1024 && outputs_open(); ++round) {
      pollfd fds[2];
      nfds_t count = 0;
      const int out_index = add(fds, count, out_.get(), POLLIN);
      const int err_index = add(fds, count, err_.get(), POLLIN);
      if (::poll(fds, count, 0) <= 0) break;
      drain(out_index, fds, out_, ChildStream::out);
      drain(err_index, fds, err_, ChildStream::err);
    }
  }

  void close_all() {
    out_.close();
    err_.close();
    in_.close();
  }

 private:
  static int add(pollfd* fds, nfds_t& count, int fd, short events) {
    if (fd < 0) return -1;
    fds[count] = {fd, events, 0};
    return static_cast<int>(count++);
  }

  void drain(int index, const pollfd* fds, Fd& fd, ChildStream stream) {
    if (index < 0 || fds[index].revents == 0) return;
    const ssize_t n = ::read(fd.get(), buffer_, sizeof buffer_);
    if (n > 0) {
      const std::string_view chunk(buffer_, static_cast<size_t>(n));
      if (options_.on_output) {
        options_.on_output(stream, chunk);
      } else {
        (stream == ChildStream::out ? result_.stdout_text : result_.stderr_text).append(chunk);
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.close();
    }
  }

  void feed_stdin() {
    const std::string& data = options_.stdin_data;
    const ssize_t n = ::write(in_.get(), data.data() + stdin_offset_, data.size() - stdin_offset_);
    if (n > 0) stdin_offset_ += static_cast<size_t>(n);
    // A child that closed its stdin (or exited) just does not get the rest.
    if ((n < 0 && errno != EAGAIN && errno != EINTR) || stdin_offset_ >= data.size()) in_.close();
  }

  Fd& out_;
  Fd& err_;
  Fd& in_;
  const ChildOptions& options_;
  ChildResult& result_;
  size_t stdin_offset_ = 0;
  char buffer_[65536];
};

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const ChildOptions& options) {
  const BlockingSection waits_on_the_child;
  if (argv.empty()) throw std::invalid_argument("run_child: empty argv");

  Pipe out, err, in;
  const bool stdout_to_file = options.stdout_fd >= 0;
  if (!stdout_to_file) spawn::make_pipe(out);
  spawn::make_pipe(err);
  const bool feed_stdin = !options.stdin_data.empty();
  if (feed_stdin) spawn::make_pipe(in);

  spawn::SigpipeGuard sigpipe_guard;
  const pid_t pid = spawn::spawn_in_own_group(argv, env, options.cwd, feed_stdin ? in.read_end.get() : -1,
                                              stdout_to_file ? options.stdout_fd : out.write_end.get(),
                                              err.write_end.get());
  StartedChild child(pid);

  // Our copies of the child's ends must be closed, or EOF would never come.
  out.write_end.close();
  err.write_end.close();
  in.read_end.close();
  if (feed_stdin) ::fcntl(in.write_end.get(), F_SETFL, O_NONBLOCK);

  ChildResult result;
  result.pid = pid;
  if (options.on_started) options.on_started(pid);
  PipePump pump(out, err, in, options, result);

  // The program's time: until it has exited and both pipes are closed, within the deadline.
  const auto deadline = options.timeout ? std::optional(Clock::now() + *options.timeout)
                                        : std::nullopt;
  while (!child.exited() || pump.outputs_open()) {
    if (deadline && Clock::now() >= *deadline) {
      result.timed_out = true;
      break;
    }
    pump.step(child, deadline ? spawn::millis_until(*deadline) : -1);
  }

  if (result.timed_out) {
    child.signal_all(SIGTERM);
    const auto grace_end = Clock::now() + options.kill_grace;
    while (!child.exited() && Clock::now() < grace_end) pump.step(child, spawn::millis_until(grace_end));
  }
  // Whatever the program left in its group (on time-out, or started and abandoned) goes now,
  // while its unreaped pid still holds the group id.
  child.signal_all(SIGKILL);
  result.exit_code = child.reap();
  // A process that left the group may still hold a pipe: take what is there, then stop.
  pump.drain_ready();
  pump.close_all();
  return result;
}

}  // namespace qv::util
