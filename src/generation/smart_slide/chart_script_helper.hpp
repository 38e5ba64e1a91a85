#pragma once
// The client of the chart-script reader (runners/chart_script): one Node program that parses
// inline chart scripts with a maintained JavaScript parser and answers what they create as plain
// data. It is started at first use and kept for the life of the process, spoken to with one JSON
// line per request and answer over its stdin and stdout. Requests are serialised; a reader that
// crashes, hangs past the time limit or answers nonsense is ended and the next request starts a
// fresh one, so one bad script never disables charts for good.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::util {
class PipedChild;
}

namespace qv::generation {

// The reader could not be started or did not answer; the script is then not kept.
class ChartScriptReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChartScriptProgram {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::string cwd;
};

// node <installation>/runners/chart_script/chart_script_reader.mjs with PATH from the settings.
ChartScriptProgram default_chart_script_program();

class ChartScriptHelper {
 public:
  explicit ChartScriptHelper(ChartScriptProgram program, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~ChartScriptHelper();
  ChartScriptHelper(const ChartScriptHelper&) = delete;
  ChartScriptHelper& operator=(const ChartScriptHelper&) = delete;

  // The reader's answer for one script (an object with "charts", "registers", "defaults" and
  // "notes"); throws ChartScriptReaderError.
  Json read(std::string_view source);

  // The reader's process id, -1 when none runs; for tests.
  long pid();

 private:
  std::mutex mutex_;
  ChartScriptProgram program_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<util::PipedChild> child_;
  std::uint64_t next_id_ = 1;
};

// The process-wide reader, made with default_chart_script_program() at first use.
ChartScriptHelper& shared_chart_script_helper();

}  // namespace qv::generation
