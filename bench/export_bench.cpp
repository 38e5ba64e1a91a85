// End-to-end figures of the export runner through the export task service: each case is the
// whole road a request takes (task file, runner process start, Chromium, files, response
// checks), repeated and timed. The driver (export/run_export_bench.py) serves the deck on a fake
// API and measures LibreOffice beside it.
//
//   export_bench <runner dir> <layouts.json> <export page url> <api origin> <cookie> <runs>
//
// Prints one JSON object: milliseconds of every run per case.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "assets/export/export_task_service.hpp"
#include "core/settings/settings.hpp"
#include "web/http_error.hpp"

namespace {

template <class Fn>
nlohmann::ordered_json time_runs(int runs, Fn&& fn) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    try {
      fn();
    } catch (const qv::web::HttpError& e) {
      return nlohmann::ordered_json{{"error", e.detail}};
    }
    out.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: export_bench <runner dir> <layouts.json> <export page url> <api origin> <cookie> <runs>\n";
    return 2;
  }
  qv::core::settings::load_settings_from_environment();
  const qv::assets::ExportTaskService service(argv[1], "node", 300);
  std::ifstream in(argv[2]);
  const auto layouts = qv::Json::parse(in);
  std::vector<qv::Json> slides(layouts.begin(), layouts.end());
  const std::string url = argv[3];
  const std::string api = argv[4];
  const std::string cookie = argv[5];
  const int runs = std::stoi(argv[6]);
  nlohmann::ordered_json result;
  result["images"] = time_runs(runs, [&] { service.render_jsons_to_images(slides, 1280, 720); });
  result["pdf"] = time_runs(runs, [&] { service.export_from_url(url, "bench", "pdf", api, cookie); });
  result["pptx"] = time_runs(runs, [&] { service.export_from_url(url, "bench", "pptx", api, cookie); });
  std::cout << result.dump() << std::endl;
  return 0;
}
