/*
 * Checks how a LibreOffice version is read from the program's banner and written into a new
 * profile. Small shell scripts stand in for the program, each printing a chosen banner with a
 * chosen exit code, so version parsing and the written settings can be tested without an
 * installation. The last test converts a document with the real program and is skipped where that
 * is missing.
 */
#include "util/office_profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "util/child_process.hpp"

namespace qv::util {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kOfficeEnv{{"PATH", "/usr/bin:/bin"}};

// Each test works in a fresh directory with a random name, removed with everything in it
// afterwards, so parallel runs do not meet.
class OfficeProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("qv-office-profile-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in program that prints `banner` for --version and exits with `code`.
  fs::path program(const std::string& name, const std::string& banner, int code = 0) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, which matters because Linux
    // refuses to execute a file still open for writing. The banner stands in single quotes, so it
    // must not contain one itself.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' '" << banner << "'\nexit " << code << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  static std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST_F(OfficeProfile, ReadsMajorAndMinorOfTheBannerOrNothing) {
  const struct {
    const char* banner;
    int code;
    std::optional<std::string> version;
  } cases[] = {
      {"LibreOffice 7.4.7.2 40(Build:2)", 0, "7.4"},
      {"LibreOfficeDev 24.8.0.0.alpha0+ 1a2b3c", 0, "24.8"},
      {"LibreOffice 25.2", 0, "25.2"},
      {"LibreOffice 7.x beta", 0, std::nullopt},
      {"LibreOffice 7\"/><x a=\"1.2 3", 0, std::nullopt},
      {"no version here", 0, std::nullopt},
      {"LibreOffice 7.4.7.2", 1, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case, so that no case can be answered with a version remembered for an
    // earlier program.
    const auto soffice = program("soffice-" + std::to_string(n++), c.banner, c.code);
    EXPECT_EQ(office_version(soffice, kOfficeEnv), c.version) << c.banner;
  }
  EXPECT_EQ(office_version(dir_ / "missing-soffice", kOfficeEnv), std::nullopt);
}

TEST_F(OfficeProfile, WritesTheVersionAsTheLastOneSeenAndAsksTheProgramOnce) {
  const auto soffice = program("soffice-once", "LibreOffice 7.4.7.2 40(Build:2)");
  ASSERT_TRUE(prepare_office_profile(soffice, dir_ / "first", kOfficeEnv));
  const std::string settings = text_of(dir_ / "first" / "user" / "registrymodifications.xcu");
  EXPECT_NE(settings.find("<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                          "oor:op=\"fuse\"><value>7.4</value></prop></item>"),
            std::string::npos)
      << settings;
  // The version is known now: a second profile is written even once the program is gone.
  fs::remove(soffice);
  EXPECT_TRUE(prepare_office_profile(soffice, dir_ / "second", kOfficeEnv));
  EXPECT_EQ(text_of(dir_ / "second" / "user" / "registrymodifications.xcu"), settings);
  // A program whose version cannot be read leaves the profile as it was.
  EXPECT_FALSE(prepare_office_profile(program("soffice-mute", "", 0), dir_ / "third", kOfficeEnv));
  // The version is settled before anything is written, so not even the directory appears.
  EXPECT_FALSE(fs::exists(dir_ / "third"));
}

// The real LibreOffice, where it is installed: a run with a prepared profile converts without the
// self-tests, which leave their log in the profile when they run.
TEST_F(OfficeProfile, TheInstalledLibreOfficeSkipsItsSelfTests) {
  if (::access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "LibreOffice is not installed";
  // HOME points into the test directory, which keeps the program away from the real user's files.
  const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.string()}};
  ASSERT_TRUE(prepare_office_profile("/usr/bin/soffice", dir_ / "profile", env));
  std::ofstream(dir_ / "note.txt") << "A short note.\n";
  ChildOptions options;
  options.timeout = std::chrono::seconds(180);
  const auto run = run_child({"/usr/bin/soffice", "-env:UserInstallation=file://" + (dir_ / "profile").string(),
                              "--headless", "--convert-to", "pdf", "--outdir", dir_.string(),
                              (dir_ / "note.txt").string()},
                             env, options);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "note.pdf"));
  // Without this proof that the profile was used, the missing log checked next would say nothing.
  EXPECT_TRUE(fs::is_directory(dir_ / "profile" / "user" / "config")) << "LibreOffice used the profile";
  EXPECT_FALSE(fs::exists(dir_ / "profile" / "user" / "GraphicsRenderTests.log"));
}

}  // namespace
}  // namespace qv::util
