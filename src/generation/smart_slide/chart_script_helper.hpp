#pragma once
// The client of the chart-script reader (runners/chart_script): one Node program that parses
// inline chart scripts with a maintained JavaScript parser and answers what they create as plain
// data, spoken to through util::JsonLineHelper (started at first use, one call at a time within
// a time limit, started again when it dies), so one bad script never disables charts for good.
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "json/json_fwd.hpp"
#include "util/json_line_helper.hpp"

namespace qv::generation {

// The reader could not be started or did not answer; the script is then not kept.
class ChartScriptReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using ChartScriptProgram = util::HelperProgram;

// node <installation>/runners/chart_script/chart_script_reader.mjs.
ChartScriptProgram default_chart_script_program();

class ChartScriptHelper {
 public:
  explicit ChartScriptHelper(ChartScriptProgram program, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The reader's answer for one script (an object with "charts", "registers", "defaults" and
  // "notes"); throws ChartScriptReaderError.
  Json read(std::string_view source);

  // The reader's process id, -1 when none runs; for tests.
  long pid() { return helper_.pid(); }

 private:
  util::JsonLineHelper helper_;
  std::chrono::milliseconds timeout_;
};

// The process-wide reader, made with default_chart_script_program() at first use.
ChartScriptHelper& shared_chart_script_helper();

}  // namespace qv::generation
