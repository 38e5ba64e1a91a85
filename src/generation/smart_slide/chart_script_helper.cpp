#include "generation/smart_slide/chart_script_helper.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/app_data/installation_paths.hpp"
#include "core/settings/settings.hpp"
#include "util/piped_child.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::generation {

namespace {

// A script is at most half a megabyte; its data written as JSON stays well below this.
constexpr size_t MAX_ANSWER_BYTES = 16u << 20;

}  // namespace

ChartScriptProgram default_chart_script_program() {
  ChartScriptProgram program;
  const auto script = core::installation_root() / "runners" / "chart_script" / "chart_script_reader.mjs";
  program.argv = {"node", script.string()};
  // Only what Node needs to start: the reader reads no keys and reaches no network.
  program.env["PATH"] = core::settings::get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  program.env["NODE_ENV"] = "production";
  program.cwd = script.parent_path().string();
  return program;
}

ChartScriptHelper::ChartScriptHelper(ChartScriptProgram program, std::chrono::milliseconds timeout)
    : program_(std::move(program)), timeout_(timeout) {}

ChartScriptHelper::~ChartScriptHelper() {
  std::lock_guard lock(mutex_);
  child_.reset();
}

long ChartScriptHelper::pid() {
  std::lock_guard lock(mutex_);
  return child_ && child_->running() ? static_cast<long>(child_->pid()) : -1;
}

Json ChartScriptHelper::read(std::string_view source) {
  std::lock_guard lock(mutex_);
  if (child_ && !child_->running()) {
    spdlog::warn("Chart-script reader exited; starting it again. Its last output: {}", child_->stderr_tail());
    child_.reset();
  }
  if (!child_) {
    try {
      child_ = std::make_unique<util::PipedChild>(program_.argv, program_.env, program_.cwd);
    } catch (const std::system_error& e) {
      throw ChartScriptReaderError(std::string("the chart-script reader could not be started: ") + e.what());
    }
  }
  const std::uint64_t id = next_id_++;
  // Broken UTF-8 becomes replacement characters: such a script reads as whatever remains.
  const std::string line = Json{{"id", id}, {"source", std::string(source)}}.dump(
                               -1, ' ', false, Json::error_handler_t::replace) + "\n";
  auto fail = [&](const std::string& what) {
    const std::string tail = child_ ? util::utf8::strip(child_->stderr_tail()) : std::string();
    child_.reset();
    spdlog::warn("Chart-script reader {}{}", what, tail.empty() ? "" : ": " + tail);
    return ChartScriptReaderError("the chart-script reader " + what);
  };
  switch (child_->write_all(line, timeout_)) {
    case util::PipedChild::Status::ok: break;
    case util::PipedChild::Status::timed_out: throw fail("did not take the script in time");
    default: throw fail("stopped reading requests");
  }
  std::string answer;
  switch (child_->read_line(answer, timeout_, MAX_ANSWER_BYTES)) {
    case util::PipedChild::Status::ok: break;
    case util::PipedChild::Status::timed_out: throw fail("did not answer in time");
    case util::PipedChild::Status::too_long: throw fail("answered more than expected");
    default: throw fail("exited");
  }
  Json parsed;
  try {
    parsed = qv::json::parse(answer);
  } catch (const std::exception&) {
    throw fail("answered something that is not JSON");
  }
  if (!parsed.is_object() || parsed.value("id", Json()) != Json(id)) throw fail("answered out of turn");
  if (!parsed.value("ok", false)) {
    const auto error = parsed.value("error", Json());
    throw ChartScriptReaderError("the chart-script reader failed: " +
                                 (error.is_string() ? error.get<std::string>() : std::string("no reason given")));
  }
  return parsed;
}

ChartScriptHelper& shared_chart_script_helper() {
  static ChartScriptHelper helper(default_chart_script_program());
  return helper;
}

}  // namespace qv::generation
