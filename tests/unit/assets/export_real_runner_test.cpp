// The export task service against the real runner (runners/export with Debian's Chromium), as
// the template intake uses it: slide images of layouts whose pictures the service inlines
// under the owner's access rules, and PPTX decks read into raw slide layouts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "assets/export/export_task_service.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "template_intake_deck_fixture.hpp"
#include "two_user_sqlite_env.hpp"
#include "util/crypto.hpp"
#include "util/source_dir.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, which png_size below reports as 0 by 0.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const fs::path& p) {
  // The 8-byte signature, then the 4-byte length and 4-byte type of the first chunk put the width
  // at offset 16 and the height at 20, so 24 bytes are needed.
  const std::string b = slurp(p);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  // The numbers are big-endian: 640 is stored as 00 00 02 80, giving (2 << 8) | 128. The casts
  // matter where char is signed, as 0x80 would otherwise become -128 and fill the upper bits.
  auto be = [&](size_t o) {
    return (static_cast<unsigned char>(b[o]) << 24) | (static_cast<unsigned char>(b[o + 1]) << 16) |
           (static_cast<unsigned char>(b[o + 2]) << 8) | static_cast<unsigned char>(b[o + 3]);
  };
  return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

class RealRunner : public qv::test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    set_for_test("TEMP_DIRECTORY", (dir_ / "temp").string());
    // The setting is removed so that resolve_export_package_root has to find the folder by itself;
    // keep_setting comes first, while the earlier value is still there.
    keep_setting("EXPORT_PACKAGE_ROOT");
    core::settings::unset("EXPORT_PACKAGE_ROOT");
  }
  static fs::path runner_dir() { return util::source_dir() / "runners" / "export"; }
  // The folder is passed in, so only the lookup test depends on how it is resolved; 120 is the
  // time limit in seconds.
  ExportTaskService service() const { return ExportTaskService(runner_dir(), "node", 120); }
};

TEST_F(RealRunner, TheRunnerFolderIsFoundWithNoSetting) {
  const fs::path found = resolve_export_package_root();
  EXPECT_EQ(fs::weakly_canonical(found), fs::weakly_canonical(runner_dir()));
  EXPECT_TRUE(fs::is_regular_file(found / "runner.mjs"));
  EXPECT_TRUE(fs::is_regular_file(found / "node_modules/@quorvalen/export-core/dist/index.js"))
      << "scripts/setup installs the runner's packages";
}

TEST_F(RealRunner, SlideImagesShowTheOwnersPicturesOnly) {
  // A picture in alice's images folder and one in bob's; alice renders three slides.
  // A 4x4 PNG of one orange colour.
  const std::string picture = *util::crypto::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4"
      "2iQCRwzEcQCQQhixOB2s+QAAAABJRU5ErkJggg==");
  // Both owners get the same bytes, so a different rendering of bob's file cannot come from the
  // picture itself.
  for (const auto& owner : {alice_, bob_}) {
    fs::create_directories(dir_ / "data/images/users" / owner);
    std::ofstream(dir_ / "data/images/users" / owner / "a.png", std::ios::binary) << picture;
  }
  auto slide = [](const std::string& data) {
    return Json{{"id", "s"},
                {"elements",
                 Json::array({Json{{"type", "image"},
                                   {"position", {{"x", 0}, {"y", 0}}},
                                   {"size", {{"width", 1280}, {"height", 720}}},
                                   {"data", data},
                                   {"fit", "fill"},
                                   {"is_icon", false}}})}};
  };
  const std::string b64 = util::crypto::base64_encode(picture);
  // The scope makes alice the current owner while the service inlines the pictures, so it must
  // live through the call.
  core::OwnerScope alice(alice_, false);
  // The second slide carries the picture as a data URI and needs no file, which makes it the
  // reference: the first must match it byte for byte. The third, bob's path behind another host,
  // must differ from the first.
  const auto result = service().render_jsons_to_images(
      {slide("/app_data/images/users/" + alice_ + "/a.png"), slide("data:image/png;base64," + b64),
       slide("http://elsewhere.example/app_data/images/users/" + bob_ + "/a.png")},
      640, 360);
  ASSERT_EQ(result.paths.size(), 3u);
  for (const auto& p : result.paths) {
    EXPECT_EQ(png_size(p), std::make_pair(640, 360)) << p;
    EXPECT_TRUE(fs::path(p).string().starts_with(fs::weakly_canonical(dir_ / "temp").string())) << p;
  }
  EXPECT_EQ(slurp(result.paths[0]), slurp(result.paths[1])) << "alice's own picture was drawn";
  EXPECT_NE(slurp(result.paths[2]), slurp(result.paths[0])) << "bob's picture was not";
}

TEST_F(RealRunner, PptxDecksBecomeRawLayoutsWithTheirTexts) {
  if (!fs::exists(runner_dir() / "src/pptx_to_json/index.js")) {
    GTEST_SKIP() << "the PPTX reading module is not in this tree";
  }
  fs::create_directories(dir_ / "in");
  const fs::path deck = dir_ / "in/deck.pptx";
  test::write_package(deck, test::deck_entries(test::DeckShape{.slides = 2}));
  core::OwnerScope alice(alice_, false);
  const PptxToJsonDocument doc = service().convert_pptx_to_json(deck);
  ASSERT_EQ(doc.layouts.size(), 2u);
  // The texts are looked for in the dumped JSON, so the test does not depend on the raw layout's
  // shape; the indices also check that the slides keep their order.
  EXPECT_NE(doc.layouts[0].dump().find("Slide 1"), std::string::npos) << doc.layouts[0].dump();
  EXPECT_NE(doc.layouts[1].dump().find("Slide 2"), std::string::npos) << doc.layouts[1].dump();
}

}  // namespace
}  // namespace qv::assets
