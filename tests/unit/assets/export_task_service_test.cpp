/*
 * Runs the export service against a fake runner script in a node process of its own, then compares
 * what the service answered with the files and the task record the runner left behind. The tests
 * built on the fixture share one pattern: settings choose the runner's mode, a call on a freshly
 * built service starts it, and the record is read back from the test's folder. Mode and record are
 * single values that a later call replaces, so the mode has to be set before a call and the record
 * read before the next one. The final test checks the text helpers without a runner and restores
 * the settings itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/temp_files/server_temp_tree.hpp"
#include "assets/export/child_diagnostics.hpp"
#include "assets/export/export_page_url.hpp"
#include "assets/export/export_task_service.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/models/presentation_models.hpp"
#include "fake_http_server.hpp"
#include "image_test_support.hpp"
#include "core/owner/owner_context.hpp"
#include "fake_export_runner.hpp"
#include "process_probe.hpp"
#include "core/settings/settings.hpp"
#include "two_user_sqlite_env.hpp"
#include "web/http_error.hpp"
#include "web/url_decode.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;



// The data folder, the temporary folder, the runner folder and the runner's record all lie below
// dir_, so a test can name the exact path it expects for each output.
class ExportTasks : public qv::test::TwoUserSqliteEnv {
 protected:
  // Everything the service and the runner read from the settings has to be in place before the
  // first call. Each keep_setting comes before the matching unset, while the setting still holds
  // the value it had outside the test.
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    set_for_test("TEMP_DIRECTORY", (dir_ / "temp").string());
    set_for_test("FAKE_RUNNER_LOG", dir_.string());
    keep_setting("FAKE_RUNNER_MODE");
    core::settings::unset("FAKE_RUNNER_MODE");
    keep_setting("NEXT_PUBLIC_URL");
    core::settings::unset("NEXT_PUBLIC_URL");
    keep_setting("NEXT_PUBLIC_FAST_API");
    core::settings::unset("NEXT_PUBLIC_FAST_API");
    runner_ = dir_ / "presentation-export";
    test::write_fake_runner(runner_);
  }
  // Builds a new service for each call, so a test can vary the timeout, counted in seconds, from
  // one call to the next.
  ExportTaskService service(int timeout = 30) const { return ExportTaskService(runner_, "node", timeout); }
  // The runner writes this record before it looks at its mode, so it is there even after a run
  // that failed. When exports run side by side it holds whichever runner wrote last, so it suits
  // tests that export one at a time. Parsing throws if no runner has started yet.
  Json last_task() const {
    std::ifstream in(dir_ / "last_task.json");
    return Json::parse(in);
  }
  void mode(const std::string& m) { core::settings::set("FAKE_RUNNER_MODE", m); }
  // Task folders lie some levels down, below the server's and the owner's folder, so the whole
  // tree is walked. The walk throws if the temporary folder does not exist.
  bool task_folders_left() const {
    for (auto it = fs::recursive_directory_iterator(dir_ / "temp"); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename().string().starts_with("export-task-")) return true;
    return false;
  }
  // Exports refuse a deck without slides: each deck these tests export is Alice's, of one slide.
  void seed_decks(const std::vector<std::string>& ids) const {
    // The rows below set no owner themselves, so the scope is opened first and stays open over all
    // the inserts.
    core::OwnerScope alice(alice_, false);
    auto session = core::db::open_session();
    for (const auto& id : ids) {
      core::db::PresentationModel row;
      row.id = id;
      row.version = "v1-standard";
      row.content = "seeded";
      // Agrees with the single slide inserted below.
      row.n_slides = 1;
      row.language = "English";
      core::db::Table<core::db::PresentationModel>::insert(session, row);
      core::db::SlideModel slide;
      slide.presentation = id;
      slide.layout_group = "custom";
      slide.layout = "seeded";
      slide.content = Json::object();
      core::db::Table<core::db::SlideModel>::insert(session, slide);
    }
  }
  fs::path runner_;
};

// The mask drops the file type bits and leaves the permissions. The struct starts zeroed, so a
// path that cannot be read gives 0, which equals neither of the modes the tests expect.
int mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(ExportTasks, ExportsLandInTheOwnersFolderWithTheirPermissions) {
  seed_decks({"6f1c2d3e-0000-4000-8000-000000000001", "6f1c2d3e-0000-4000-8000-000000000002"});
  {
    // The scope ends with this block, so the exports after it run without an owner.
    core::OwnerScope alice(alice_, false);
    const auto result = service().export_presentation("6f1c2d3e-0000-4000-8000-000000000001", "Q1 / Report", "pdf",
                                                      std::string("session=abc"));
    // The slash is dropped from the title and the blanks on both sides of it stay: "Q1 / Report"
    // becomes "Q1  Report" with two blanks.
    const fs::path expected = dir_ / "data/exports/users" / alice_ / "6f1c2d3e-0000-4000-8000-000000000001" / "Q1  Report.pdf";
    // The canonical form follows symbolic links and throws when the file is missing, so this also
    // proves that the export exists.
    EXPECT_EQ(fs::path(result.path), fs::canonical(expected));
    EXPECT_EQ(mode_of(result.path), 0644);
    EXPECT_EQ(mode_of(fs::path(result.path).parent_path()), 0755);
    const Json seen = last_task();
    // The cookie travels behind the "#", form encoded, so "=" turns into %3D. A browser does not
    // send that part of an address to the server. The plain text goes to the runner separately as
    // cookieHeader.
    EXPECT_EQ(seen["task"]["url"],
              "http://127.0.0.1/pdf-maker?id=6f1c2d3e-0000-4000-8000-000000000001#exportCookie=session%3Dabc");
    EXPECT_EQ(seen["task"]["cookieHeader"], "session=abc");
    EXPECT_TRUE(seen["task"]["fastapiUrl"].is_null());
    EXPECT_EQ(seen["cwd"], runner_.string());
    // The owner's part of this server's own folder below the temporary root.
  EXPECT_EQ(seen["temp"], (core::current_server_temp_folder() / alice_).string());
  EXPECT_EQ(core::current_server_temp_folder().parent_path(), dir_ / "temp");
    EXPECT_EQ(seen["assets"], "/app_data");
    EXPECT_FALSE(task_folders_left());
    // The runner wrote into a folder of this task's own, directly in the exports folder, which
    // went with the task.
    const fs::path own = seen["task"]["outputFolder"].get<std::string>();
    EXPECT_EQ(own.parent_path(), fs::canonical(dir_ / "data/exports"));
    EXPECT_FALSE(fs::exists(own));

    mode("outside");  // a path outside the permitted folders is passed over for file_path
    EXPECT_TRUE(service().export_from_url("u", "B", "pptx", std::nullopt, std::nullopt).path.ends_with("/B.pptx"));
    // In this mode the runner writes below exports/users/someone. That lies inside the exports
    // folder as a whole but outside Alice's part, so a check against the exports folder alone
    // would let it through.
    mode("other-owner");
    try {
      service().export_from_url("u", "C", "pdf", std::nullopt, std::nullopt);
      // Reached when the call returns normally; without it a missing exception would go unnoticed,
      // since the expectation sits in the catch block.
      ADD_FAILURE();
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.detail, "Export task returned an output outside its asset directory");
    }
  }
  // The mode stays as last set, so it is put back before the ordinary exports below.
  mode("ok");
  // Without an owner the export goes into its deck's folder of the shared exports folder.
  const auto plain = service().export_presentation("6f1c2d3e-0000-4000-8000-000000000002", "  ", "pptx", std::nullopt);
  EXPECT_EQ(fs::path(plain.path).parent_path(),
            fs::canonical(dir_ / "data/exports/6f1c2d3e-0000-4000-8000-000000000002"));
  // A title of two blanks counts as empty. A UUID in text form has 32 hex digits and 4 hyphens, 36
  // characters.
  EXPECT_EQ(fs::path(plain.path).stem().string().size(), 36u) << "an empty title exports under a random UUID";
  // A plain export of a file (no deck) stays where the runner wrote it.
  const fs::path loose = service().export_from_url("u", "Loose", "pdf", std::nullopt, std::nullopt).path;
  EXPECT_EQ(loose, fs::canonical(dir_ / "data/exports/Loose.pdf"));
}

TEST_F(ExportTasks, TaskFoldersOfKilledExportsAreRemovedOnceNoExportCanStillUseThem) {
  const fs::path exports = dir_ / "data/exports";
  // Each folder tests one condition: .task-old has both the name and the age for removal,
  // .task-recent has the name but is new, kept-old has the age but another name.
  for (const char* name : {".task-old", ".task-recent", "kept-old"}) {
    fs::create_directories(exports / name);
    std::ofstream(exports / name / "Half.pdf") << "half";
  }
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // The times are set after the files were written, because creating a file in a folder renews the
  // folder's own modification time.
  fs::last_write_time(exports / ".task-old", two_hours_ago);
  fs::last_write_time(exports / "kept-old", two_hours_ago);
  seed_decks({"6f1c2d3e-0000-4000-8000-000000000003"});
  (void)service().export_presentation("6f1c2d3e-0000-4000-8000-000000000003", "T", "pdf", std::nullopt);
  // No cleanup is called by name here: the export above does it along the way.
  EXPECT_FALSE(fs::exists(exports / ".task-old"));
  EXPECT_TRUE(fs::exists(exports / ".task-recent" / "Half.pdf")) << "a recent one may be a running export's";
  EXPECT_TRUE(fs::exists(exports / "kept-old" / "Half.pdf")) << "only task folders are removed";
}

TEST_F(ExportTasks, DecksOfOneTitleNeverShareAFile) {
  // Eight decks of one title exported at once, with and without an owner: each answer is a file
  // of its own, named by the title, in its deck's folder, and still holds its deck's export once
  // every later export is done.
  for (const bool owned : {true, false}) {
    std::vector<std::string> decks;
    // The text lacks its last digit, which i supplies: i = 3 gives an id ending in 000000000103.
    // With i below 10 each id keeps the 36 characters of a UUID.
    for (int i = 0; i < 8; ++i) decks.push_back("6f1c2d3e-0000-4000-8000-00000000010" + std::to_string(i));
    // The pass with an owner comes first and seeds the decks. The second pass exports the same
    // ids, and seeding them again would insert each id twice.
    if (owned) seed_decks(decks);
    // Sized before the threads start, so each thread writes to its own element and the vector is
    // not reallocated under them; no lock is needed.
    std::vector<std::string> paths(decks.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < decks.size(); ++i) {
      // The index is captured by value because the loop moves on while the threads run; the rest
      // is shared by reference and outlives them, since all are joined below.
      threads.emplace_back([&, i] {
        // Each thread opens its own scope. The optional leaves it out in the pass without an owner
        // and otherwise keeps it open until the export has returned.
        std::optional<core::OwnerScope> owner;
        if (owned) owner.emplace(alice_, false);
        paths[i] = service().export_presentation(decks[i], "Quarterly", "pdf", std::nullopt).path;
      });
    }
    // The paths may be read once all threads have ended, and no later export can then overwrite a
    // file unseen.
    for (auto& t : threads) t.join();
    const fs::path root = owned ? dir_ / "data/exports/users" / alice_ : dir_ / "data/exports";
    // A set drops duplicates, so two decks answered with one path would leave fewer than eight
    // entries.
    std::set<std::string> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), decks.size());
    for (size_t i = 0; i < decks.size(); ++i) {
      EXPECT_EQ(fs::path(paths[i]), fs::canonical(root / decks[i] / "Quarterly.pdf"));
      std::ifstream in(paths[i]);
      const std::string written((std::istreambuf_iterator<char>(in)), {});
      // The fake runner writes the page URL into the file, and that URL contains the deck's id. A
      // file overwritten by another deck's export would hold the other id.
      EXPECT_NE(written.find(decks[i]), std::string::npos) << "the file of deck " << decks[i] << " holds: " << written;
    }
  }
  // Only a deck id names a folder.
  core::OwnerScope alice(alice_, false);
  // Used as a folder name, this id would climb out of the exports folder, so the call has to throw
  // instead of building a path from it.
  EXPECT_THROW(service().export_from_url("u", "T", "pdf", std::nullopt, std::nullopt, std::string("../../etc")),
               web::HttpError);
}

TEST_F(ExportTasks, RunnerFailuresBecomeTheirAnswers) {
  // One row per runner mode, with the timeout in seconds and the exact text the service must
  // answer.
  struct Case {
    std::string mode;
    int timeout;
    std::string detail;
  };
  // The hanging modes wait 60 seconds, so limits of 1 and 5 seconds end them first. The mode
  // silent-hang closes both streams, so the end of the output must not be taken for the end of the
  // process. The mode link answers with a symbolic link that lies in a permitted folder but leads
  // to /etc/hostname, so the target has to be judged and not the place of the link.
  for (const Case& c : {Case{"fail", 30, "Export task failed. returncode=1 stderr=<empty> stdout=<empty>"},
                        Case{"noresponse", 30, "Export task did not produce a response file"},
                        Case{"badjson", 30, "Export task produced invalid JSON output"},
                        Case{"hang", 1, "Export task timed out after 1 seconds"},
                        Case{"silent-hang", 1, "Export task timed out after 1 seconds"},
                        // Long enough for a loaded machine's node to start and spawn its child.
                        Case{"stubborn-child", 5, "Export task timed out after 5 seconds"},
                        Case{"link", 30, "Export task returned no output file inside the permitted folders"}}) {
    mode(c.mode);
    try {
      service(c.timeout).export_from_url("u", "T", "pdf", std::nullopt, std::nullopt);
      ADD_FAILURE() << c.mode;
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, 500);
      EXPECT_EQ(e.detail, c.detail) << c.mode;
    }
    // The task folder has to go on each of these ways out, also when the runner was stopped by the
    // timeout.
    EXPECT_FALSE(task_folders_left()) << c.mode;
  }
  // The runner's own child went with it, though it ignored SIGTERM.
  std::ifstream pid_file(dir_ / "child.pid");
  pid_t runner_child = 0;
  // Without a pid the value would be 0, which names no child, so the test stops here instead of
  // asking about it.
  ASSERT_TRUE(pid_file >> runner_child);
  // The shell ignores SIGTERM and then becomes sleep, and an ignored signal stays ignored across
  // exec. Ending the runner alone, or asking its child politely, would leave the child running for
  // its full 60 seconds.
  EXPECT_TRUE(qv::test::process_ends(runner_child));
  mode("ok");
  // Gives the error text, or an empty string if the call succeeded, which matches none of the
  // expectations below.
  auto detail_of = [](const ExportTaskService& s) {
    try {
      s.export_from_url("u", "T", "pdf", std::nullopt, std::nullopt);
    } catch (const web::HttpError& e) {
      return e.detail.get<std::string>();
    }
    return std::string();
  };
  EXPECT_TRUE(detail_of(ExportTaskService(runner_, "/nonexistent/node", 30)).starts_with("Failed to run export task: "));
  // The script is looked for before anything is started, so the answer names the missing file
  // rather than an error from node.
  EXPECT_EQ(detail_of(ExportTaskService(dir_ / "nowhere", "node", 30)),
            "Export runtime not found at " + (dir_ / "nowhere/runner.mjs").string());
  // Done last, because after this the runner folder no longer passes the service's check.
  fs::remove(runner_ / "node_modules/@quorvalen/export-core/dist/index.js");
  EXPECT_EQ(detail_of(service()),
            "Export package not found at " + (runner_ / "node_modules/@quorvalen/export-core/dist/index.js").string());
}

TEST_F(ExportTasks, OnlyTheLastCharactersOfEachStreamAreKept) {
  // The runner prints 10 MiB on each stream: 'x' on stdout, 'é' (two bytes each) then "END" on
  // stderr. Each tail keeps its last 8192 characters, whole characters however the reads cut the
  // bytes, and the detail shows the start of each tail.
  mode("flood");
  // Two cuts add up here: the tail loses all but 8192 characters and gets a header saying so, then
  // the snippet shows 600 characters of header and tail together. For stderr, 5242883 characters
  // lose 5234691, the header is 30 characters long, 570 characters of text follow it, and 30 +
  // 8192 - 600 = 7622 are reported as cut.
  auto expected_snippet = [](size_t total_chars, const std::string& ch) {
    const std::string header = "... [truncated " + std::to_string(total_chars - 8192) + " chars]\n";
    std::string shown = header;
    // Counts characters, not bytes: ch may take two bytes but fills one place. The header is plain
    // ASCII, so its size is also its number of characters.
    for (size_t i = header.size(); i < 600; ++i) shown += ch;
    return shown + "... [truncated " + std::to_string(header.size() + 8192 - 600) + " chars]";
  };
  try {
    service().export_from_url("u", "T", "pdf", std::nullopt, std::nullopt);
    ADD_FAILURE() << "the runner failed";
  } catch (const web::HttpError& e) {
    // The 3 stands for "END". It counts towards the total but is not seen in the detail, because
    // the snippet shows the start of the tail and "END" is at its end.
    EXPECT_EQ(e.detail, "Export task failed. returncode=1 stderr=" + expected_snippet(5 * 1024 * 1024 + 3, "\u00e9") +
                            " stdout=" + expected_snippet(10 * 1024 * 1024, "x"));
  }
}

TEST_F(ExportTasks, ConversionsPointAtTheirAssetsInTheOwnersFolder) {
  core::OwnerScope alice(alice_, false);
  fs::create_directories(dir_ / "in");
  // The fake runner does not open the deck, so a few letters do for its content.
  std::ofstream(dir_ / "in/deck.pptx") << "pptx";
  const PptxToJsonDocument doc = service().convert_pptx_to_json(dir_ / "in/deck.pptx");
  ASSERT_EQ(doc.layouts.size(), 1u);
  const Json& elements = doc.layouts[0]["elements"];
  const fs::path moved = fs::weakly_canonical(dir_ / "data/pptx-to-json/users") / alice_ / "conv1";
  // The four elements show what is rewritten. The relative images/a.png becomes a public path and
  // keeps its query; a text that climbs out of the folder stays as it is; media/a.png, which the
  // runner did not write, stays too; an absolute path into the conversion's folder follows the
  // folder to its new place.
  EXPECT_EQ(elements[0]["data"], "/app_data/pptx-to-json/users/" + alice_ + "/conv1/images/a.png?x=1");
  EXPECT_EQ(elements[1]["text"], "images/../../secret.png");
  EXPECT_EQ(elements[2]["data"], "media/a.png");
  EXPECT_EQ(elements[3]["where"], (moved / "images/a.png").string());
  EXPECT_TRUE(fs::exists(moved / "images/a.png"));
  // The conversion is moved, not copied: nothing stays in the folder shared by all owners.
  EXPECT_FALSE(fs::exists(dir_ / "data/pptx-to-json/conv1"));
  try {
    service().convert_pptx_to_json(dir_ / "in/missing.pptx");
    ADD_FAILURE();
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.detail, "PPTX not found: " + (dir_ / "in/missing.pptx").string());
  }
}

// The runner reads uploaded packages under the limits the server holds itself to: the defaults,
// or the settings as they are when the task starts (a value that is no number keeps the default).
TEST_F(ExportTasks, TheRunnerGetsTheServersPackageLimits) {
  keep_setting("ZIP_MAX_ENTRY_BYTES");
  keep_setting("ZIP_MAX_PACKAGE_BYTES");
  keep_setting("ZIP_MAX_COMPRESSION_RATIO");
  fs::create_directories(dir_ / "in");
  std::ofstream(dir_ / "in/deck.pptx") << "pptx";
  // A null pointer means the setting is absent. The expected values are strings because the runner
  // reads them from its environment.
  struct Case {
    const char* entry;
    const char* package;
    const char* ratio;
    Json expected;
  };
  // The defaults are 256 MiB for an entry, 1 GiB for a package and a ratio of 100. In the third
  // row "-3" falls back to the default just like the words do, while the "0" in the second row is
  // passed on as given.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Json::array({"268435456", "1073741824", "100"})},
      {"1048576", "5000000", "0", Json::array({"1048576", "5000000", "0"})},
      {"lots", "-3", "ten", Json::array({"268435456", "1073741824", "100"})},
  };
  for (const Case& c : cases) {
    // The first pair is written out to give the list its element type; the other two take it over.
    for (auto [name, value] : {std::pair{"ZIP_MAX_ENTRY_BYTES", c.entry}, {"ZIP_MAX_PACKAGE_BYTES", c.package},
                               {"ZIP_MAX_COMPRESSION_RATIO", c.ratio}}) {
      // Each row sets or unsets all three settings, so nothing is carried over from the row
      // before.
      if (value) core::settings::set(name, value);
      else core::settings::unset(name);
    }
    service().convert_pptx_to_json(dir_ / "in/deck.pptx");
    EXPECT_EQ(last_task()["zip"], c.expected) << c.expected.dump();
  }
}

TEST_F(ExportTasks, RenderingInlinesTheOwnersImagesOnly) {
  core::OwnerScope alice(alice_, false);
  for (const auto* who : {&alice_, &bob_}) {
    fs::create_directories(dir_ / "data/images/users" / *who);
    // Both owners get a file of the same name and content, so the owner in the path is the one
    // difference the service can go by.
    std::ofstream(dir_ / "data/images/users" / *who / "a.png") << "PNGDATA";
  }
  auto image = [](const std::string& data) { return Json{{"type", "image"}, {"data", data}}; };
  // Alice's picture appears once with a foreign host, which does not matter, and once as a bare
  // path nested under "child". Bob's has the same form as Alice's first one.
  const std::vector<Json> layouts{
      Json{{"elements", {image("https://any.host/app_data/images/users/" + alice_ + "/a.png")}}},
      Json{{"elements", {image("https://any.host/app_data/images/users/" + bob_ + "/a.png")}}},
      Json{{"child", image("/app_data/images/users/" + alice_ + "/a.png")}}};
  const auto result = service().render_jsons_to_images(layouts, 1280, 720, Json{{"Inter", "data:font/ttf;base64,AA"}});
  ASSERT_EQ(result.paths.size(), 3u);
  EXPECT_EQ(mode_of(result.paths[0]), 0644);
  const Json sent = last_task()["task"];
  // The base64 of the seven bytes "PNGDATA": two groups of three and one byte left over, hence the
  // two "=" at the end.
  EXPECT_EQ(sent["jsons"][0]["elements"][0]["data"], "data:image/png;base64,UE5HREFUQQ==");
  EXPECT_EQ(sent["jsons"][1]["elements"][0]["data"], "https://any.host/app_data/images/users/" + bob_ + "/a.png");
  EXPECT_EQ(sent["jsons"][2]["child"]["data"], "data:image/png;base64,UE5HREFUQQ==");
  EXPECT_EQ(sent["fonts"]["Inter"], "data:font/ttf;base64,AA");
  // The pictures were put into a copy; the layouts passed in still hold their URLs.
  EXPECT_EQ(layouts[0]["elements"][0]["data"], "https://any.host/app_data/images/users/" + alice_ + "/a.png");

  auto detail_of = [&](const std::vector<Json>& data, long long w, long long h) {
    try {
      service().render_jsons_to_images(data, w, h);
    } catch (const web::HttpError& e) {
      return std::to_string(e.status) + " " + e.detail.get<std::string>();
    }
    return std::string();
  };
  EXPECT_EQ(detail_of({}, 1280, 720), "400 At least one JSON slide is required");
  EXPECT_EQ(detail_of(layouts, 0, 720), "400 JSON-to-images dimensions must be positive");
  // The runner now leaves out the last path, so three slides get two files, and the difference in
  // number makes the output invalid.
  mode("short");
  EXPECT_EQ(detail_of(layouts, 1280, 720), "500 JSON-to-images export task produced invalid output");
}

// Serves the same bytes that the test encodes for its expected data URL, so the inlined picture
// can be compared exactly.
qv::test::CannedReply png_reply() {
  qv::test::CannedReply r;
  r.content_type = "image/png";
  r.pieces = {test::decodable_png_bytes()};
  return r;
}

std::vector<core::db::ImageAsset> kept_images() {
  auto session = core::db::open_session();
  return core::db::Query<core::db::ImageAsset>().all(session);
}

TEST_F(ExportTasks, SlideImagesDrawOutsidePicturesFromTheOwnersKeptCopies) {
  // The fake picture servers run on this machine, so downloads from private addresses have to be
  // allowed.
  set_for_test("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES", "true");
  qv::test::FakeHttpServer pictures(png_reply());
  qv::test::FakeHttpServer missing(qv::test::CannedReply::empty(404));
  core::OwnerScope alice(alice_, false);
  auto image = [](const std::string& data) { return Json{{"type", "image"}, {"data", data}}; };
  const std::vector<Json> layouts{Json{{"elements", {image(pictures.url("/p.png")), image(missing.url("/gone.png"))}}},
                                  Json{{"child", image(pictures.url("/p.png"))}}};
  const std::string inlined = "data:image/png;base64," + test::b64(test::decodable_png_bytes());
  // The second round repeats the call on the same layouts to show that the copy outlasts the call
  // that fetched it.
  for (int round = 0; round < 2; ++round) {
    service().render_jsons_to_images(layouts, 1280, 720);
    const Json sent = last_task()["task"]["jsons"];
    EXPECT_EQ(sent[0]["elements"][0]["data"], inlined);
    EXPECT_EQ(sent[0]["elements"][1]["data"], missing.url("/gone.png")) << "left for the runner's placeholder";
    EXPECT_EQ(sent[1]["child"]["data"], inlined);
  }
  // The picture is used in two slides over two rounds, four times in all, for a single request.
  EXPECT_EQ(pictures.requests().size(), 1u) << "fetched once, then drawn from the kept copy";
  const auto rows = kept_images();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].owner_id, alice_);
  EXPECT_FALSE(rows[0].is_uploaded);
  // The row keeps the URL the picture came from beside the owner's file.
  EXPECT_EQ(rows[0].extras, (Json{{"source_url", pictures.url("/p.png")}}));
  EXPECT_EQ(fs::path(rows[0].path).parent_path(), dir_ / "data/images/users" / alice_);
  EXPECT_EQ(layouts[0]["elements"][0]["data"], pictures.url("/p.png")) << "the caller's trees stay as they were";
}

TEST_F(ExportTasks, AnExportTellsTheRunnerWhichPathStandsForEachPictureUrl) {
  set_for_test("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES", "true");
  qv::test::FakeHttpServer pictures(png_reply());
  core::OwnerScope alice(alice_, false);
  const std::string deck = "6f1c2d3e-0000-4000-8000-000000000002";
  // The %20 must come out as a blank in the path. No file of that name is written here, so the
  // path follows from the URL alone.
  const std::string own = "https://public.example/app_data/images/users/" + alice_ + "/a%20b.png";
  {
    // The session ends with the block, before the export reads the deck.
    auto session = core::db::open_session();
    core::db::PresentationModel row;
    row.id = deck;
    row.version = "v1-standard";
    row.content = "pictures";
    row.n_slides = 1;
    row.language = "English";
    core::db::Table<core::db::PresentationModel>::insert(session, row);
    core::db::SlideModel slide;
    slide.presentation = deck;
    slide.layout_group = "custom";
    slide.layout = "pictures";
    slide.content = Json::object();
    // The JSON library reads a braced list of key and value pairs as an object and other lists as
    // arrays. This gives one component whose elements are two images, one from outside and one
    // already served here.
    slide.ui = Json{{"components", {{{"elements", {{{"type", "image"}, {"data", pictures.url("/p.png")}},
                                                  {{"type", "image"}, {"data", own}}}}}}}};
    core::db::Table<core::db::SlideModel>::insert(session, slide);
  }
  service().export_presentation(deck, "Deck", "pdf", std::nullopt);
  const Json sources = last_task()["task"]["pictureSources"];
  ASSERT_TRUE(sources.is_object()) << last_task().dump();
  EXPECT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[own], "/app_data/images/users/" + alice_ + "/a b.png") << "a URL of a served file stands for its path";
  const std::string kept = sources[pictures.url("/p.png")];
  EXPECT_TRUE(kept.starts_with("/app_data/images/users/" + alice_ + "/") && kept.ends_with(".png")) << kept;
  // One row for two pictures: the picture that is already served here needs no kept copy.
  EXPECT_EQ(kept_images().size(), 1u);
  // Bob sees none of Alice's slides: his export of that id is refused before anything is fetched.
  core::OwnerScope bob(bob_, false);
  EXPECT_THROW(service().export_presentation(deck, "Deck", "pdf", std::nullopt), web::HttpError);
  EXPECT_EQ(pictures.requests().size(), 1u);
}

// A package the runner refuses to read is the upload's fault: the conversion answers 400 with
// the text for a bad deck; the same exit code of a task without an upload stays a failure.
TEST_F(ExportTasks, RefusedInputIsTheClientsFault) {
  fs::create_directories(dir_ / "in");
  std::ofstream(dir_ / "in/deck.pptx") << "PK";
  mode("refuse");
  // Returns status and text as one string; "no error" matches neither expectation, so a call that
  // succeeds fails the test.
  auto answer = [](auto call) {
    try {
      call();
    } catch (const web::HttpError& e) {
      return std::to_string(e.status) + " " + e.detail.get<std::string>();
    }
    return std::string("no error");
  };
  EXPECT_EQ(answer([&] { service().convert_pptx_to_json(dir_ / "in/deck.pptx"); }),
            "400 The uploaded PowerPoint file is corrupted or unsupported.");
  // The same mode and exit code 3 as above, but no uploaded file is involved, so the status is 500
  // and the runner's own message is shown.
  EXPECT_TRUE(answer([&] { service().export_from_url("u", "T", "pdf", std::nullopt, std::nullopt); })
                  .starts_with("500 Export task failed. returncode=3 stderr=The PPTX part"));
  EXPECT_FALSE(task_folders_left());
}

TEST(ExportTexts, SnippetsCommandsAndTheExportPageAddress) {
  EXPECT_EQ(_snippet("   "), "<empty>");
  // Of 700 characters 600 are shown, and the remaining 100 are counted in the note.
  EXPECT_EQ(_snippet(std::string(700, 'x')), std::string(600, 'x') + "... [truncated 100 chars]");
  EXPECT_EQ(_snippet(" short "), "short");
  EXPECT_EQ(_command_str({"node", "a b.mjs", "caf\xc3\xa9"}), R"("node" "a b.mjs" "caf\u00e9")");
  EXPECT_EQ(web::form_urlencode("a b/c:d;e=f&g"), "a+b%2Fc%3Ad%3Be%3Df%26g");
  // There is no fixture here to restore the settings, so their values are kept and put back at the
  // end. A failed EXPECT does not leave the test, so it does not skip that step.
  const auto saved = core::settings::get("NEXT_PUBLIC_FAST_API");
  const auto saved_url = core::settings::get("NEXT_PUBLIC_URL");
  core::settings::unset("NEXT_PUBLIC_URL");
  core::settings::set("NEXT_PUBLIC_FAST_API", "http://127.0.0.1:8000");
  auto [url, api] = _build_presentation_export_url("ID", std::nullopt);
  EXPECT_EQ(url, "http://127.0.0.1/pdf-maker?id=ID&fastapiUrl=http%3A%2F%2F127.0.0.1%3A8000");
  EXPECT_EQ(api, "http://127.0.0.1:8000");
  // The blanks around the address and the slash at its end must be gone from the result, or the
  // path would start with two slashes.
  core::settings::set("NEXT_PUBLIC_URL", " https://app.example/ ");
  EXPECT_EQ(_build_presentation_export_url("ID", std::string("a=b c")).first,
            "https://app.example/pdf-maker?id=ID&fastapiUrl=http%3A%2F%2F127.0.0.1%3A8000#exportCookie=a%3Db+c");
  // A setting that was absent before is unset again rather than set to an empty text.
  if (saved) core::settings::set("NEXT_PUBLIC_FAST_API", *saved);
  else core::settings::unset("NEXT_PUBLIC_FAST_API");
  if (saved_url) core::settings::set("NEXT_PUBLIC_URL", *saved_url);
  else core::settings::unset("NEXT_PUBLIC_URL");
}

}  // namespace
}  // namespace qv::assets
