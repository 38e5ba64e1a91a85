/*
 * Checks the memory snapshot and the log line built from it. The first test raises the process's
 * peak memory and reads it again. The second sends a log call to a string and to a breadcrumb
 * hook, then compares both, and ends with a hook that throws.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/logging/memory_log.hpp"

namespace qv::core {
namespace {

TEST(MemoryLog, SnapshotIsThePeakInWholeMebibytes) {
  const Json before = memory_snapshot_mb();
  ASSERT_TRUE(before.contains("rss_mb"));  // Linux always reports it
  ASSERT_EQ(before.size(), 1u);
  EXPECT_GT(before["rss_mb"].get<long long>(), 0);
  // A peak never goes down; touching 64 MiB more raises it by at least most of that.
  {
    // Filling the block with ones writes to all 64 MiB, so its pages become resident; memory
    // merely reserved would not count.
    std::vector<char> block(64u << 20, 1);
    volatile char sink = block[block.size() / 2];
    (void)sink;
  }
  const long long after = memory_snapshot_mb()["rss_mb"].get<long long>();
  // Half of the 64 MiB is enough, since the earlier peak may lie above what was in use when the
  // block was made.
  EXPECT_GE(after, before["rss_mb"].get<long long>() + 32);
}

struct Crumb {
  std::string category, message, level;
  Json data;
};

TEST(MemoryLog, LineAndBreadcrumb) {
  std::ostringstream text;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(text);
  // Level and message without a time, so the start of the line can be compared exactly.
  sink->set_pattern("%l %v");
  auto logger = std::make_shared<spdlog::logger>("memory_test", sink);

  std::vector<Crumb> crumbs;
  // The hook stays set after this call and refers to the local vector, so it must be replaced
  // before the test ends. The views are copied into strings to outlive the call.
  set_memory_breadcrumb_hook([&](std::string_view c, std::string_view m, std::string_view l, const Json& d) {
    crumbs.push_back({std::string(c), std::string(m), std::string(l), d});
  });
  log_memory(logger, "presentation.export.start", Json{{"presentation_id", "p1"}, {"slides", 3}});

  const long long rss = memory_snapshot_mb()["rss_mb"].get<long long>();
  const std::string line = text.str();
  const std::string prefix = "info [memory] presentation.export.start {\"rss_mb\": ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  EXPECT_NE(line.find("} extra={\"presentation_id\": \"p1\", \"slides\": 3}\n"), std::string::npos) << line;

  ASSERT_EQ(crumbs.size(), 1u);
  EXPECT_EQ(crumbs[0].category, "memory");
  EXPECT_EQ(crumbs[0].message, "presentation.export.start");
  EXPECT_EQ(crumbs[0].level, "info");
  // The two extra fields plus rss_mb.
  EXPECT_EQ(crumbs[0].data.size(), 3u);
  // The breadcrumb's value was read earlier, and a peak cannot fall, so it is at most the later
  // reading.
  EXPECT_LE(crumbs[0].data["rss_mb"].get<long long>(), rss);
  EXPECT_EQ(crumbs[0].data["slides"], 3);

  // A failing breadcrumb never reaches the caller, and the line is still written.
  set_memory_breadcrumb_hook([](std::string_view, std::string_view, std::string_view, const Json&) {
    throw std::runtime_error("transport down");
  });
  EXPECT_NO_THROW(log_memory(logger, "presentation.export.finish", Json::object()));
  EXPECT_NE(text.str().find("presentation.export.finish"), std::string::npos);
  // An empty hook removes the throwing one, so later tests in this process do not inherit it.
  set_memory_breadcrumb_hook({});
}

}  // namespace
}  // namespace qv::core
