// The runner client's settings: integer clamps, PATH set-up and the child's environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/settings/settings.hpp"
#include "generation/documents/darezovaz_output.hpp"
#include "generation/documents/darezovaz_settings.hpp"

namespace qv::generation {
namespace {

namespace fs = std::filesystem;

// Checks the helpers around the runner process without starting one: reading integer settings,
// extending PATH, building the child's environment and finding the payload in the runner's output.
// The first and third tests write to the process-wide settings and unset them again, so later
// tests do not see their values. The PATH and output tests work on plain strings.
TEST(DareZovazSettings, IntegerSettingsFallBackAndClamp) {
  const struct {
    std::optional<std::string> value;
    // Text that is not a whole integer gives the default, so "12.5" becomes 120 and not 12. A
    // number too large for an int still counts as a number and is clamped to 600.
    int expected;
  } dpi_cases[] = {{std::nullopt, 120}, {"", 120}, {"  ", 120}, {"abc", 120}, {"12.5", 120},
                   {"50", 72},          {"1000", 600}, {" 300 ", 300}, {"99999999999999999999", 600}};
  for (const auto& c : dpi_cases) {
    if (c.value) core::settings::set("DAREZOVAZ_DPI", *c.value);
    else core::settings::unset("DAREZOVAZ_DPI");
    EXPECT_EQ(_env_int("DAREZOVAZ_DPI", 120, 72, 600), c.expected) << c.value.value_or("unset");
  }
  core::settings::unset("DAREZOVAZ_DPI");
  for (auto [value, expected] : {std::pair{"0", 1}, {"100", 64}, {"-5", 1}, {"8", 8}}) {
    core::settings::set("DAREZOVAZ_NUM_WORKERS", value);
    EXPECT_EQ(_env_int("DAREZOVAZ_NUM_WORKERS", 4, 1, 64), expected) << value;
  }
  core::settings::unset("DAREZOVAZ_NUM_WORKERS");
}

TEST(DareZovazSettings, PathGainsExistingDirectoriesOnce) {
  const std::string tmp = fs::temp_directory_path().string();
  // The temporary directory is listed twice but added once, in front; the missing directory is
  // dropped, and /usr/bin keeps its place because PATH already has it.
  EXPECT_EQ(path_with_directories("/usr/bin:/bin", {tmp, "/no/such/dir", tmp, "/usr/bin"}), tmp + ":/usr/bin:/bin");
  EXPECT_EQ(path_with_directories("/usr/bin", {"/no/such/dir"}), "/usr/bin");
  // An empty PATH must not leave a trailing colon, since an empty entry means the current
  // directory.
  EXPECT_EQ(path_with_directories("", {tmp}), tmp);
}

TEST(DareZovazSettings, ChildEnvironmentKeepsNoSecrets) {
  core::settings::set("OPENAI_API_KEY", "sk-secret");
  core::settings::set("DATABASE_URL", "postgresql://user:pw@host/db");
  core::settings::set("DAREZOVAZ_TESSDATA_PATH", "/data/tess");
  core::settings::set("LC_ALL", "C.UTF-8");
  // This has to be a directory that exists, because PATH gains no others; it is expected at the
  // front of the child's PATH below.
  core::settings::set("MAGICK_HOME", fs::temp_directory_path().string());
  const auto env = _build_node_env();
  EXPECT_FALSE(env.contains("OPENAI_API_KEY"));
  EXPECT_FALSE(env.contains("DATABASE_URL"));
  EXPECT_EQ(env.at("DAREZOVAZ_TESSDATA_PATH"), "/data/tess");
  EXPECT_EQ(env.at("LC_ALL"), "C.UTF-8");
  EXPECT_TRUE(env.at("PATH").starts_with(fs::temp_directory_path().string() + ":")) << env.at("PATH");
  for (const char* name : {"OPENAI_API_KEY", "DATABASE_URL", "DAREZOVAZ_TESSDATA_PATH", "LC_ALL", "MAGICK_HOME"})
    core::settings::unset(name);
}

TEST(DareZovazOutput, PayloadIsTheLastObjectLine) {
  EXPECT_EQ(_decode_runner_output("progress 10%\n{\"ok\": true, \"text\": \"a\"}\n")["text"], "a");
  // Blank lines at the end are skipped, and of two objects the later one wins.
  EXPECT_EQ(_decode_runner_output("{\"n\": 1}\n\n{\"n\": 2}\n  \n")["n"], 2);
  EXPECT_EQ(_decode_runner_output("\xEF\xBB\xBF{\"n\": 3}")["n"], 3);
  EXPECT_EQ(_decode_runner_output("{\n\"n\": 4\n}")["n"], 4);  // one object over several lines
  // A byte order mark with white space counts as empty output. An array is valid JSON but no
  // object, so it is refused like the payload cut off in the middle.
  const struct {
    std::string out;
    std::string message;
  } failures[] = {
      {"", "DareZovaz runner returned empty output"},
      {"\xEF\xBB\xBF \n", "DareZovaz runner returned empty output"},
      {"[1, 2]", "DareZovaz runner returned invalid JSON output"},
      {"done\n{\"ok\": tru", "DareZovaz runner returned invalid JSON output"},
  };
  for (const auto& f : failures) {
    try {
      _decode_runner_output(f.out);
      ADD_FAILURE() << "no error for " << f.out;
    } catch (const RunnerOutputError& e) {
      EXPECT_EQ(e.what(), f.message);
    }
  }
}

}  // namespace
}  // namespace qv::generation
