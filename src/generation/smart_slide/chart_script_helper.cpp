/*
 * Sends a script's source to the Node reader as a JSON object and hands back its answer, turning a
 * failed helper call into a ChartScriptReaderError; the shared helper is built once, at first use.
 */
#include "generation/smart_slide/chart_script_helper.hpp"

#include <nlohmann/json.hpp>

#include "core/app_data/node_helper_program.hpp"

namespace qv::generation {

namespace {

// A script is at most half a megabyte; its data written as JSON stays well below this.
constexpr size_t MAX_ANSWER_BYTES = 16u << 20;

}  // namespace

ChartScriptProgram default_chart_script_program() {
  return core::node_helper_program("chart_script", "chart_script_reader.mjs");
}

ChartScriptHelper::ChartScriptHelper(ChartScriptProgram program, std::chrono::milliseconds timeout)
    : helper_("chart-script reader", std::move(program), MAX_ANSWER_BYTES), timeout_(timeout) {}

Json ChartScriptHelper::read(std::string_view source) {
  try {
    return helper_.call(Json{{"source", std::string(source)}}, timeout_);
  } catch (const util::HelperCallError& e) {
    // Only a refused call gets the prefix; for other failures the helper's message passes through
    // unchanged.
    throw ChartScriptReaderError(e.refused() ? std::string("the chart-script reader failed: ") + e.what() : e.what());
  }
}

ChartScriptHelper& shared_chart_script_helper() {
  static ChartScriptHelper helper(default_chart_script_program());
  return helper;
}

}  // namespace qv::generation
