#pragma once
// The client of a long-lived helper program (the Node helpers under runners/): started at first
// use and kept for the life of the process, spoken to with one JSON line per request and answer
// over its stdin and stdout, each answer carrying the id of its request. Calls are serialised,
// each within its own time limit. A helper that crashes, hangs past a call's limit or answers
// nonsense is ended, and the next call starts a fresh one, so one bad moment never disables
// what the helper serves for good.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::util {

class PipedChild;

struct HelperProgram {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::string cwd;
};

// A call that did not get an answer. `refused`: the helper answered, with {"ok": false}, and
// keeps running; otherwise it was ended (it could not be started, stopped, hung or answered
// nonsense). The text says what, with the helper's last stderr when it was ended.
class HelperCallError : public std::runtime_error {
 public:
  HelperCallError(const std::string& what, bool refused) : std::runtime_error(what), refused_(refused) {}
  bool refused() const { return refused_; }

 private:
  bool refused_;
};

class JsonLineHelper {
 public:
  // `name` is how messages call it ("chart-script reader"); answers longer than
  // `max_answer_bytes` end the helper.
  JsonLineHelper(std::string name, HelperProgram program, std::size_t max_answer_bytes);
  ~JsonLineHelper();
  JsonLineHelper(const JsonLineHelper&) = delete;
  JsonLineHelper& operator=(const JsonLineHelper&) = delete;

  // Sends the members of `request` (an object) with an "id" of this call and gives the answer
  // object whose "ok" is true; throws HelperCallError. Texts with broken UTF-8 are sent with
  // replacement characters.
  nlohmann::ordered_json call(const nlohmann::ordered_json& request, std::chrono::milliseconds timeout);

  // Ends the helper, for a caller that found its answer wrong; the next call starts a fresh one.
  void stop();

  // Counts the helper processes started so far: state a caller keeps in the helper (a loaded
  // model) is lost when this changes.
  std::uint64_t starts();

  // The helper's process id, -1 when none runs; for tests.
  long pid();

 private:
  void start_locked();
  HelperCallError fail_locked(const std::string& what);

  std::mutex mutex_;
  std::string name_;
  HelperProgram program_;
  std::size_t max_answer_bytes_;
  std::unique_ptr<PipedChild> child_;
  std::uint64_t next_id_ = 1;
  std::uint64_t starts_ = 0;
};

}  // namespace qv::util
