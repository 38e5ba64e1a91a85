// The runner client against a stand-in for Node.js: a shell script that answers the readiness
// checks and, for the runner's command line, does what DAREZOVAZ_FAKE names. Every message of
// the client's failure table comes from a real child process here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/settings/settings.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "generation/documents/darezovaz_error.hpp"
#include "generation/documents/darezovaz_service.hpp"

namespace qv::generation {
namespace {

namespace fs = std::filesystem;

// Drives the runner client end to end: the fixture lays out a runner folder, a package folder and
// this executable script in a scratch directory and points the client's settings at them.
// DAREZOVAZ_FAKE reaches the script through the child's environment and picks the output and exit
// code. The two readiness calls exit before the script writes its argument file, so that file
// exists once a runner was launched and holds the latest launch. Tests set the mode first, then
// parse, then read the result, the error text or the files the script left behind.
constexpr const char* kFakeNode = R"(#!/bin/sh
case "$1" in
  --version)
    [ "$DAREZOVAZ_FAKE" = node-fails ] && { echo "node: broken install" >&2; exit 3; }
    echo v20.0.0; exit 0 ;;
  --input-type=module)
    [ "$DAREZOVAZ_FAKE" = import-fails ] && { echo "Cannot find package '@llamaindex/darezovaz'" >&2; exit 1; }
    exit 0 ;;
esac
printf '%s\n' "$@" > "$DAREZOVAZ_FAKE_ARGS"
pwd > "$DAREZOVAZ_FAKE_ARGS.cwd"
case "$DAREZOVAZ_FAKE" in
  plain) printf '\357\273\277# Title\n\nBody' ;;
  exit2) exit 2 ;;
  big) out=$(readlink /proc/$$/fd/1); echo "$out" > "$DAREZOVAZ_FAKE_ARGS.stdout"; head -c 3000000 /dev/zero | tr '\0' a ;;
  long-stderr) head -c 20000 /dev/zero | tr '\0' e >&2; printf END >&2; printf partial; exit 1 ;;
  fail-stderr) echo "cannot open file" >&2; echo partial; exit 1 ;;
  sleep) sleep 30 & echo $! > "$DAREZOVAZ_FAKE_ARGS.pid"; wait ;;
  json-ok) echo "loading"; echo '{"ok": true, "text": "T", "filePath": "f.pdf", "pageCount": 3}' ;;
  json-empty) ;;
  json-invalid) echo 'not json'; exit 1 ;;
  json-not-ok) echo '{"ok": false, "error": "cannot read page 2"}' ;;
  json-not-ok-bare) echo '{"ok": "yes"}' ;;
  json-exit) echo '{"ok": false, "error": "payload error"}'; exit 1 ;;
  json-exit-stderr) echo '{"ok": false}'; echo "stderr text" >&2; exit 1 ;;
  json-exit-bare) echo '{"ok": false}'; exit 1 ;;
esac
)";

class DareZovazClient : public ::testing::Test {
 protected:
  // The process id and the test name in the folder keep tests apart when several run at once. The
  // client checks that the runner file and the package folder exist before it launches anything,
  // so both are made here although the script reads neither.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("darezovaz-client-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "runner/node_modules/@llamaindex/darezovaz");
    std::ofstream(dir_ / "runner/darezovaz_runner.mjs") << "// stand-in\n";
    std::ofstream(dir_ / "node") << kFakeNode;
    // The client executes this file directly, so it needs the execute bit that a newly written
    // file lacks.
    fs::permissions(dir_ / "node", fs::perms::owner_all);
    std::ofstream(dir_ / "doc.pdf") << "%PDF-1.4";
    set("DAREZOVAZ_RUNNER_PATH", (dir_ / "runner/darezovaz_runner.mjs").string());
    set("DAREZOVAZ_NODE_BINARY", (dir_ / "node").string());
    set("DAREZOVAZ_FAKE_ARGS", (dir_ / "args").string());
    // The runner's scratch folders live in the server's temporary tree; the test's own.
    set("TEMP_DIRECTORY", (dir_ / "temp").string());
  }
  // Settings outlive a test within the process, so whatever went through set() is unset here; a
  // name set twice is listed twice and unset twice.
  void TearDown() override {
    for (const auto& name : set_) core::settings::unset(name);
    fs::remove_all(dir_);
  }
  void set(const std::string& name, const std::string& value) {
    core::settings::set(name, value);
    set_.push_back(name);
  }
  // Builds a new client per call, so settings changed just before it apply. Other exception types
  // pass through and fail the test, and a parse that succeeds gives a marker text that matches no
  // expected message.
  std::string parse_error(int timeout = 600) {
    try {
      DareZovazService(timeout).parse(dir_ / "doc.pdf");
    } catch (const DareZovazError& e) {
      return e.what();
    }
    return "<no error>";
  }
  // One argument per line, as the script printed them; the list is empty when no runner was
  // launched.
  std::vector<std::string> recorded_args() {
    std::ifstream in(dir_ / "args");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
  std::vector<std::string> set_;
};

// The blank OCR server URL must leave no option on the command line, and the tessdata path must
// arrive without its surrounding spaces.
TEST_F(DareZovazClient, PlainModeTextAndCommandLine) {
  set("DAREZOVAZ_FAKE", "plain");
  set("DAREZOVAZ_OCR_SERVER_URL", "   ");
  set("DAREZOVAZ_TESSDATA_PATH", " /opt/tess ");
  set("DAREZOVAZ_NUM_WORKERS", "3");
  DareZovazService client;
  EXPECT_EQ(client.check_runtime_ready(), (std::pair<bool, std::string>{true, "ok"}));
  const auto result = client.parse(dir_ / "doc.pdf", true, "fra", 300);
  // The script prints a UTF-8 byte order mark before the title, which the client has to strip.
  EXPECT_EQ(result.text, "# Title\n\nBody");
  EXPECT_EQ(result.page_count, 0);
  EXPECT_EQ(recorded_args(), (std::vector<std::string>{(dir_ / "runner/darezovaz_runner.mjs").string(), "--file",
                                                       (dir_ / "doc.pdf").string(), "--ocr-enabled", "true",
                                                       "--ocr-language", "fra", "--dpi", "300", "--num-workers", "3",
                                                       "--tessdata-path", "/opt/tess", "--output-format", "plain"}));
  std::ifstream cwd(dir_ / "args.cwd");
  std::string where;
  std::getline(cwd, where);
  // Both sides are made canonical because the temporary directory may be reached through a
  // symbolic link, which pwd can report differently.
  EXPECT_EQ(fs::canonical(where), fs::canonical(dir_ / "runner"));  // the package root
  EXPECT_EQ(client.parse_to_markdown(dir_ / "doc.pdf", false), "# Title\n\nBody");
  // Index 0 is the runner, followed by option and value pairs, so index 8 is the value after
  // --dpi. This holds because the language pair is still passed with OCR off.
  EXPECT_EQ(recorded_args()[8], "120");  // the client's own resolution
}

// The mode is accepted with spaces and in capitals. The script prints "loading" before its
// payload, so the client must also skip lines that are not the result.
TEST_F(DareZovazClient, JsonModePayload) {
  set("DAREZOVAZ_RUNNER_OUTPUT", " JSON ");
  set("DAREZOVAZ_FAKE", "json-ok");
  const auto result = DareZovazService().parse(dir_ / "doc.pdf");
  EXPECT_EQ(result.text, "T");
  EXPECT_EQ(result.file_path, "f.pdf");
  EXPECT_EQ(result.page_count, 3);
  EXPECT_EQ(recorded_args().back(), "json");
}

TEST_F(DareZovazClient, FailureMessages) {
  const std::string runner = (dir_ / "runner/darezovaz_runner.mjs").string();
  // The json-exit rows fix the order in which a message is chosen: the payload's error, then
  // standard error, then "Unknown error". An "ok" of "yes" is not true and counts as a failure
  // even with exit code 0, and unreadable output is reported as invalid JSON even though the
  // runner exited with 1.
  const struct {
    const char* fake;
    const char* mode;
    std::string expected;  // the whole message, or its start when it ends in "*"
  } cases[] = {
      {"exit2", "plain", "DareZovaz failed; returncode=2; stderr=<empty>; stdout=<empty>"},
      {"fail-stderr", "plain", "cannot open file; returncode=1; stderr=cannot open file; stdout=partial"},
      {"json-empty", "json", "DareZovaz runner returned empty output; returncode=0; stderr=<empty>; stdout=<empty>"},
      {"json-invalid", "json", "DareZovaz runner returned invalid JSON output; returncode=1; stderr=<empty>; stdout=not json"},
      {"json-not-ok", "json", "cannot read page 2"},
      {"json-not-ok-bare", "json", "DareZovaz parse failed"},
      {"json-exit", "json", "payload error"},
      {"json-exit-stderr", "json", "stderr text"},
      {"json-exit-bare", "json", "Unknown error"},
      {"node-fails", "plain", "Node.js runtime is unavailable: *"},
      {"import-fails", "plain", "DareZovaz dependency is unavailable: *"},
  };
  for (const auto& c : cases) {
    set("DAREZOVAZ_FAKE", c.fake);
    set("DAREZOVAZ_RUNNER_OUTPUT", c.mode);
    const std::string message = parse_error();
    // The two readiness messages end in details of the failed command, so their fixed start is
    // compared here.
    if (c.expected.ends_with("*")) {
      EXPECT_TRUE(message.starts_with(c.expected.substr(0, c.expected.size() - 1))) << c.fake << ": " << message;
    } else {
      EXPECT_EQ(message, c.expected) << c.fake;
    }
  }
  // Relies on the settings left by the last row, import-fails; a row added after it would change
  // what this line checks.
  EXPECT_NE(parse_error().find("Cannot find package"), std::string::npos);  // the import's own error

  // What users are shown is the runner's own message, never its streams.
  for (const auto& [fake, shown] : {std::pair{"fail-stderr", "cannot open file"}, std::pair{"exit2", "DareZovaz failed"},
                                    std::pair{"json-invalid", "DareZovaz runner returned invalid JSON output"}}) {
    set("DAREZOVAZ_FAKE", fake);
    set("DAREZOVAZ_RUNNER_OUTPUT", std::string(fake).starts_with("json") ? "json" : "plain");
    try {
      DareZovazService().parse(dir_ / "doc.pdf");
      ADD_FAILURE() << fake;
    } catch (const DareZovazError& e) {
      EXPECT_EQ(e.shown(), shown) << fake;
    }
  }
  set("DAREZOVAZ_RUNNER_OUTPUT", "plain");

  set("DAREZOVAZ_NODE_BINARY", (dir_ / "no-such-node").string());
  EXPECT_TRUE(parse_error().starts_with("Node.js runtime is unavailable: ")) << parse_error();
  set("DAREZOVAZ_NODE_BINARY", (dir_ / "node").string());

  // Earlier launches wrote this file. Removing it now lets the last check of the test show that
  // neither of the two parses below started a runner.
  fs::remove(dir_ / "args");
  fs::remove_all(dir_ / "runner/node_modules");
  // Without the package anywhere, the root is the last candidate folder that exists.
  const fs::path root = DareZovazService().package_root();
  EXPECT_EQ(parse_error(), "DareZovaz npm package missing at " + (root / "node_modules/@llamaindex/darezovaz").string() +
                               ". Install @llamaindex/darezovaz in the runtime project root.");
  // The package is still absent at this point, so the message below also shows that the runner
  // file is checked before the package.
  fs::remove(runner);
  EXPECT_EQ(parse_error(), "DareZovaz runner not found at: " + runner);
  EXPECT_FALSE(fs::exists(dir_ / "args"));  // no runner started when a check failed
}

// The second field of the stat line is the command name in parentheses, which may itself hold
// spaces or parentheses, so the search runs from the right. In "123 (sleep) Z 1" the last
// parenthesis is at 10 and the state letter at 12.
bool process_gone_now(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) == "Z";  // a zombie waiting for its reaper
}

// A signal is delivered when its target next runs, which on a loaded machine is a moment after
// kill() returned; the process killed at the time-out is gone well within the 30 s it sleeps.
bool process_gone(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!process_gone_now(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The script starts sleep in the background, records its process id and waits. Killing the shell
// alone would leave that sleep running, so the check follows the grandchild.
TEST_F(DareZovazClient, TimeOutKillsTheRunnerAndWhatItStarted) {
  set("DAREZOVAZ_FAKE", "sleep");
  for (const char* mode : {"plain", "json"}) {
    set("DAREZOVAZ_RUNNER_OUTPUT", mode);
    EXPECT_EQ(parse_error(1), "DareZovaz timed out after 1 seconds") << mode;
    std::ifstream in(dir_ / "args.pid");
    pid_t pid = 0;
    in >> pid;
    // Without a recorded id the value stays 0, and as /proc/0 does not exist the next check would
    // pass without testing anything.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_gone(pid)) << mode;
  }
}

// Plain mode: the text goes to a temporary file named "darezovaz-stdout-..." (removed after
// the parse), and of standard error only the last 8192 characters are kept.
TEST_F(DareZovazClient, PlainModeOutputGoesToAFileAndStderrKeepsItsTail) {
  set("DAREZOVAZ_FAKE", "big");
  const auto result = DareZovazService().parse(dir_ / "doc.pdf");
  EXPECT_EQ(result.text, std::string(3000000, 'a'));
  // The script resolves descriptor 1 of $$, which stays the main shell's id inside a command
  // substitution, so this is the file the client opened and not the substitution's pipe.
  std::ifstream in(dir_ / "args.stdout");
  std::string target;
  std::getline(in, target);
  EXPECT_TRUE(fs::path(target).filename().string().starts_with("darezovaz-stdout-")) << target;
  EXPECT_FALSE(fs::exists(target)) << target;
  // Inside the server's temporary tree, which the start-up wipe clears after a crash.
  EXPECT_TRUE(target.starts_with(fs::weakly_canonical(core::TEMP_FILE_SERVICE().base_dir()).string() + "/"))
      << target;

  set("DAREZOVAZ_FAKE", "long-stderr");
  const std::string message = parse_error();
  // The script writes 20000 letters and END, 20003 characters. Keeping the last 8192 leaves 8189
  // letters plus END and drops 11811.
  const std::string kept = std::string(8189, 'e') + "END";
  // The kept tail leads the message whole, then appears again after "stderr=" cut to 600
  // characters. The truncation note with its newline takes 28 of them, leaving 572 from the tail;
  // of 8220 characters in total, 7620 are reported as cut.
  EXPECT_EQ(message, "... [truncated 11811 chars]\n" + kept + "; returncode=1; stderr=... [truncated 11811 chars]\n" +
                         kept.substr(0, 600 - 28) + "... [truncated " + std::to_string(8192 + 28 - 600) +
                         " chars]; stdout=partial");
}

}  // namespace
}  // namespace qv::generation
