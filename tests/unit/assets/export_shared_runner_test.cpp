// The long-lived export runner against the real runner and Debian's Chromium: tasks of many
// threads at once in one runner and one browser, a browser that dies mid-task failing only
// what ran in it, and nothing of the runner left once its service is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/temp_files/server_temp_tree.hpp"
#include "assets/export/export_runner_process.hpp"
#include "assets/export/export_task_service.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "two_user_sqlite_env.hpp"
#include "util/source_dir.hpp"
#include "web/http_error.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;

struct ProcessEntry {
  int pid = 0;
  int ppid = 0;
  long cpu_ticks = 0;  // user and system time
};

// The live processes, read from /proc.
std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ... utime stime ...": comm may hold blanks, so read after its
    // closing bracket; utime and stime are the 14th and 15th fields.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, skip;
    ProcessEntry process{.pid = std::stoi(name)};
    rest >> state >> process.ppid;
    for (int field = 5; field <= 13; ++field) rest >> skip;
    long user = 0, system = 0;
    rest >> user >> system;
    process.cpu_ticks = user + system;
    if (state != "Z") found.push_back(process);
  }
  return found;
}

// Process ids whose parent is `parent`.
std::set<int> children_of(int parent) {
  std::set<int> found;
  for (const auto& process : processes())
    if (process.ppid == parent) found.insert(process.pid);
  return found;
}

// CPU time spent so far by `root` and its live descendants (a browser and its renderers).
long cpu_ticks_of_tree(int root) {
  const auto all = processes();
  std::set<int> tree{root};
  long ticks = 0;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : all)
      if (!tree.contains(process.pid) && tree.contains(process.ppid)) grew = tree.insert(process.pid).second;
  }
  for (const auto& process : all)
    if (tree.contains(process.pid)) ticks += process.cpu_ticks;
  return ticks;
}

bool alive(int pid) { return ::kill(pid, 0) == 0 && fs::exists("/proc/" + std::to_string(pid)); }

Json text_slide(const std::string& text) {
  return Json{{"id", "s"},
              {"elements", Json::array({Json{{"type", "text"},
                                             {"position", {{"x", 40}, {"y", 40}}},
                                             {"size", {{"width", 1200}, {"height", 200}}},
                                             {"runs", Json::array({Json{{"text", text}}})},
                                             {"font", {{"size", 48}}}}})}};
}

class SharedRunner : public qv::test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    set_for_test("TEMP_DIRECTORY", (dir_ / "temp").string());
    keep_setting("EXPORT_RUNNER_MODE");
    core::settings::unset("EXPORT_RUNNER_MODE");
  }
  static fs::path runner_dir() { return util::source_dir() / "runners" / "export"; }
};

TEST_F(SharedRunner, TasksOfManyThreadsRunInOneRunnerAndOwnersKeepTheirFolders) {
  const ExportTaskService service(runner_dir(), "node", 120);
  ASSERT_TRUE(service.shared_runner()) << "the runner folder has a serve mode";
  std::vector<std::future<HtmlToImagesTaskResult>> tasks;
  for (int i = 0; i < 6; ++i)
    tasks.push_back(std::async(std::launch::async, [&, i] {
      core::OwnerScope owner(i % 2 ? alice_ : bob_, false);
      return service.render_jsons_to_images({text_slide("slide " + std::to_string(i)), text_slide("two")}, 320, 180);
    }));
  for (int i = 0; i < 6; ++i) {
    const auto result = tasks[i].get();
    ASSERT_EQ(result.paths.size(), 2u);
    // The owner's part of this server's own folder below the temporary root.
    const fs::path owner_temp = fs::weakly_canonical(core::current_server_temp_folder() / (i % 2 ? alice_ : bob_));
    for (const auto& p : result.paths) EXPECT_TRUE(p.starts_with(owner_temp.string())) << p;
  }
  const auto runner = service.shared_runner()->pid();
  ASSERT_TRUE(runner);
  // A later task is served by the same runner, not a new one.
  core::OwnerScope owner(alice_, false);
  service.render_jsons_to_images({text_slide("again")}, 320, 180);
  EXPECT_EQ(service.shared_runner()->pid(), runner);
}

TEST_F(SharedRunner, ABrowserThatDiesMidTaskFailsThatTaskAndTheNextOneGetsANewBrowser) {
  const ExportTaskService service(runner_dir(), "node", 120);
  core::OwnerScope owner(alice_, false);
  service.render_jsons_to_images({text_slide("warm")}, 320, 180);
  const int runner = *service.shared_runner()->pid();
  const auto browsers = children_of(runner);
  ASSERT_EQ(browsers.size(), 1u) << "one browser serves the runner's tasks";

  // A long task; its browser is killed once the task is under way. A browser that dies before
  // a task reaches it is replaced for that task, so "under way" is read off the browser's own
  // CPU time, not the clock: first the browser settles (the spare tab readied after the warm
  // task), then the kill waits until the task has kept it busy for a moment (most of the drawing
  // still ahead: the task's pictures are written by the runner after the browser is done).
  const int browser = *browsers.begin();
  const long tick = ::sysconf(_SC_CLK_TCK);
  long before = cpu_ticks_of_tree(browser);
  for (int tries = 0; tries < 50; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long now = cpu_ticks_of_tree(browser);
    const bool idle = now - before <= tick / 50;
    before = now;
    if (idle) break;
  }
  std::vector<Json> many(200, text_slide("a slide drawn while its browser dies"));
  auto task = std::async(std::launch::async, core::bind_owner_context([&] {
                           return service.render_jsons_to_images(many, 1280, 720);
                         }));
  while (cpu_ticks_of_tree(browser) - before < tick / 20 &&
         task.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
  }
  ::kill(-*browsers.begin(), SIGKILL);
  ::kill(*browsers.begin(), SIGKILL);
  try {
    task.get();
    ADD_FAILURE() << "the task whose browser died succeeded";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 500);
    EXPECT_TRUE(e.detail.get<std::string>().starts_with("Export task failed.")) << e.detail.dump();
  }
  const auto result = service.render_jsons_to_images({text_slide("after")}, 320, 180);
  EXPECT_EQ(result.paths.size(), 1u);
  EXPECT_EQ(service.shared_runner()->pid(), runner) << "the runner itself went on";
  const auto now = children_of(runner);
  EXPECT_EQ(now.size(), 1u);
  EXPECT_NE(now, browsers);
}

TEST_F(SharedRunner, ATaskPastItsLimitIsStoppedAndItsBrowserReplaced) {
  // An eight-second service: the runner stops a task itself after six seconds.
  const ExportTaskService service(runner_dir(), "node", 8);
  core::OwnerScope owner(alice_, false);
  // On a loaded machine the browser's start alone may pass the limit; then the next try has
  // a new browser to start, and so on.
  bool warm = false;
  for (int attempt = 0; attempt < 4 && !warm; ++attempt) {
    try {
      service.render_jsons_to_images({text_slide("warm")}, 320, 180);
      warm = true;
    } catch (const web::HttpError&) {
    }
  }
  ASSERT_TRUE(warm);
  const int runner = *service.shared_runner()->pid();
  const auto browsers = children_of(runner);
  // Far more slides than any machine draws within the limit: the task is stopped at the limit
  // whatever the machine's speed, so the test's time stays that of the limit.
  std::vector<Json> many(6000, text_slide("a slide of a task that takes too long"));
  try {
    service.render_jsons_to_images(many, 1920, 1080);
    ADD_FAILURE() << "the task ended within its limit; it should take longer";
  } catch (const web::HttpError& e) {
    EXPECT_TRUE(e.detail.get<std::string>().find("stopped after 6000 ms") != std::string::npos) << e.detail.dump();
  }
  EXPECT_EQ(service.render_jsons_to_images({text_slide("after")}, 320, 180).paths.size(), 1u);
  EXPECT_EQ(service.shared_runner()->pid(), runner);
  for (int pid : browsers) EXPECT_FALSE(alive(pid)) << "the browser the task held was ended";
}

TEST_F(SharedRunner, NothingOfTheRunnerIsLeftOnceItsServiceIsGone) {
  int runner = 0;
  std::set<int> browsers;
  {
    const ExportTaskService service(runner_dir(), "node", 120);
    core::OwnerScope owner(alice_, false);
    service.render_jsons_to_images({text_slide("one")}, 320, 180);
    runner = *service.shared_runner()->pid();
    browsers = children_of(runner);
    ASSERT_FALSE(browsers.empty());
  }
  EXPECT_FALSE(alive(runner));
  // The browser is ended by its runner as it leaves; give its exit a moment to be reaped.
  for (int i = 0; i < 50 && std::any_of(browsers.begin(), browsers.end(), alive); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int pid : browsers) EXPECT_FALSE(alive(pid)) << pid;
}

TEST_F(SharedRunner, PerTaskModeStartsNoLongLivedRunner) {
  set_for_test("EXPORT_RUNNER_MODE", "per-task");
  const ExportTaskService service(runner_dir(), "node", 120);
  EXPECT_FALSE(service.shared_runner());
  core::OwnerScope owner(alice_, false);
  EXPECT_EQ(service.render_jsons_to_images({text_slide("alone")}, 320, 180).paths.size(), 1u);
}

}  // namespace
}  // namespace qv::assets
