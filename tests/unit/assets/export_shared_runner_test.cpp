// The long-lived export runner against the real runner and Debian's Chromium: tasks of many
// threads at once in one runner and one browser, a browser that dies mid-task failing only
// what ran in it, and nothing of the runner left once its service is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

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

// Process ids whose parent is `parent`, read from /proc.
std::set<int> children_of(int parent) {
  std::set<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold blanks, so read after its closing bracket.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") found.insert(std::stoi(name));
  }
  return found;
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
    const fs::path owner_temp = fs::weakly_canonical(dir_ / "temp" / (i % 2 ? alice_ : bob_));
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

  // A long task; its browser is killed once the task is under way.
  std::vector<Json> many(200, text_slide("a slide drawn while its browser dies"));
  auto task = std::async(std::launch::async, core::bind_owner_context([&] {
                           return service.render_jsons_to_images(many, 1280, 720);
                         }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
