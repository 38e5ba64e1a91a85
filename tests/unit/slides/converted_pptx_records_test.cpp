// The export runner's PPTX conversion writes raw slide layouts for template creation; these
// records must accept every element it writes. The runner converts its own fixture deck
// (every element kind) and the result is validated here as RawSlideLayouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "slides/slide_layout.hpp"
#include "util/child_process.hpp"
#include "util/source_dir.hpp"

namespace qv::slides {
namespace {

namespace fs = std::filesystem;

TEST(ConvertedPptxRecords, RawSlideLayoutsAcceptTheConversionOfEveryElementKind) {
  // The tree this binary was built from, wherever the build folder and the working directory are.
  const fs::path runner = util::source_dir() / "runners" / "export";
  ASSERT_TRUE(fs::exists(runner / "node_modules" / "pptxgenjs"))
      << "the export runner's packages are not installed in " << runner << " (scripts/setup installs them)";
  const char* path = std::getenv("PATH");
  const auto r = util::run_child({"node", "test/pptx_convert_fixture.mjs"}, {{"PATH", path ? path : "/usr/bin:/bin"}},
                                 runner.string(), std::chrono::milliseconds(120000));
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const Json converted = Json::parse(r.stdout_text);
  ASSERT_EQ(converted["layouts"].size(), 3u);
  try {
    const auto layouts = records::parse<RawSlideLayouts>(converted);
    EXPECT_EQ(layouts.layouts.size(), 3u);
  } catch (const records::ValidationError& e) {
    std::string all;
    for (const auto& err : e.errors()) all += json::dumps_compact(err.loc) + ": " + err.msg + "\n";
    FAIL() << all;
  }
}

}  // namespace
}  // namespace qv::slides
