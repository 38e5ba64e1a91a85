/*
 * Exercises the font library from its file-name helpers up to its HTTP routes. The store tests run
 * on a database and data directory of their own, where persisting a font writes a file plus a row,
 * and listing, lookup, download and delete work from those rows. A refused font must leave neither
 * file nor row behind. Listing also picks up fonts that were copied into the folder by hand. The
 * route test sends the same operations through a running server and checks the JSON replies.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "assets/fonts/font_library.hpp"
#include "assets/fonts/font_library_files.hpp"
#include "assets/fonts/font_routes.hpp"
#include "assets/fonts/font_upload_rows.hpp"
#include "core/settings/settings.hpp"
#include "two_user_sqlite_env.hpp"
#include "unit/web/test_http.hpp"
#include "util/regex.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"
#include "unit/assets/system_fonts.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;
using core::db::FontUpload;


// Returns the status of the HttpError that the call throws, or 0 when it returns normally. Other
// exceptions pass through and fail the test.
int status_of(const std::function<void()>& f, std::string* detail = nullptr) {
  try {
    f();
  } catch (const web::HttpError& e) {
    // Written only when an error was caught, so after a call that succeeds the string still holds
    // the previous text. The detail must be a JSON string, or this conversion throws.
    if (detail) *detail = e.detail.get<std::string>();
    return e.status;
  }
  return 0;
}

TEST(FontLibraryFiles, NamesAndExtensions) {
  struct Case {
    std::string given, safe;
  };
  // Both kinds of slash count as separators and only the last part is kept. When nothing is left,
  // as for "" and "dir/", the name becomes "font". Case is left alone here.
  for (const Case& c : {Case{"Inter-Bold.TTF", "Inter-Bold.TTF"}, Case{"", "font"}, Case{"a/b/c.otf", "c.otf"},
                        Case{"C:\\fonts\\x.woff2", "x.woff2"}, Case{"dir/", "font"}}) {
    EXPECT_EQ(safe_font_filename(c.given), c.safe) << c.given;
  }
  const std::string stored = stored_font_filename("Inter-Bold.TTF");
  // Storing adds an underscore with eight hex digits and lowercases the extension. The digits
  // differ from call to call, hence the pattern.
  EXPECT_TRUE(util::Regex(R"(^Inter-Bold_[0-9a-f]{8}\.ttf$)").search(stored)) << stored;
  EXPECT_EQ(original_font_filename(stored), "Inter-Bold.ttf");
  // Only the last suffix is cut, even though "_12345678" before it has the same form and belongs
  // to the user's name.
  EXPECT_EQ(original_font_filename("My_Font_12345678_abcdef01.ttf"), "My_Font_12345678.ttf");
  EXPECT_EQ(original_font_filename("Inter.ttf"), "Inter.ttf");
  EXPECT_EQ(font_extension("a.b.WOFF"), ".woff");
  // A leading dot starts a hidden file's name, not an extension.
  EXPECT_EQ(font_extension(".ttf"), "");
  EXPECT_TRUE(is_accepted_font_extension(".fntdata"));
  EXPECT_FALSE(is_accepted_font_extension(".svg"));
  EXPECT_EQ(font_content_type(".ttc"), "font/collection");
}

TEST(FontLibraryRows, Variants) {
  struct Case {
    std::optional<long long> weight;
    std::string subfamily, full, file, variant;
  };
  // A weight of 600 is enough to be unsupported, with no name to say so. Without a weight the
  // words decide: Medium, SemiBold and Black are unsupported, but "Black Bold" counts as bold. The
  // file name is used too, where "Gras" means bold and "Oblique" means italic.
  const Case cases[] = {
      {600, "", "", "x.ttf", "unsupported"},
      {700, "Bold Italic", "", "x.ttf", "bold_italic"},
      {400, "Italic", "", "x.ttf", "italic"},
      {400, "Regular", "", "x.ttf", "regular"},
      {std::nullopt, "", "Roboto Medium", "x.ttf", "unsupported"},
      {std::nullopt, "", "Roboto SemiBold", "x.ttf", "unsupported"},
      {std::nullopt, "", "Roboto Black", "x.ttf", "unsupported"},
      {std::nullopt, "", "Roboto Black Bold", "x.ttf", "bold"},
      {std::nullopt, "", "Roboto", "Roboto-Gras-Oblique.ttf", "bold_italic"},
      {std::nullopt, "", "Roboto", "roboto.ttf", "regular"},
  };
  for (const auto& c : cases) {
    FontUpload row;
    row.weight_class = c.weight;
    row.subfamily_name = c.subfamily;
    row.full_name = c.full;
    row.filename = c.file;
    // The three names in the message tell which row failed, since the cases have no labels.
    EXPECT_EQ(get_font_upload_variant(row), c.variant) << c.subfamily << "|" << c.full << "|" << c.file;
  }
}

// Puts the data directory below the test's own directory, so stored fonts never mix with real ones
// or with those of another test.
class FontLibraryStore : public qv::test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    keep_setting("NEXT_PUBLIC_FAST_API");
    // With this setting absent, the font URLs expected below start at /app_data, with no host in
    // front.
    core::settings::unset("NEXT_PUBLIC_FAST_API");
  }
  fs::path fonts_dir() const { return dir_ / "data" / "fonts"; }

  // An upload as the form parser leaves it: the bytes in a temporary file.
  web::UploadedFile upload_of(const fs::path& source, std::string filename) {
    web::UploadedFile u;
    u.field_name = "font_file";
    u.filename = std::move(filename);
    // The counter gives each upload a fresh path; copy_file fails when its target already exists.
    // Working on a copy also keeps the system font out of reach of the code under test.
    u.path = dir_ / ("upload-" + std::to_string(++uploads_));
    fs::copy_file(source, u.path);
    u.size = fs::file_size(u.path);
    return u;
  }
  int uploads_ = 0;
};

TEST_F(FontLibraryStore, StoresRecordsAndFindsFontsByFamilyAndVariant) {
  auto regular = persist_upload_file(upload_of(DEJAVU / "DejaVuSans.ttf", "DejaVuSans.TTF"));
  EXPECT_EQ(regular.path.parent_path(), fonts_dir());
  EXPECT_TRUE(fs::is_regular_file(regular.path));
  EXPECT_EQ(regular.row.family_name, "DejaVu Sans");
  EXPECT_EQ(regular.row.path, regular.path.string());
  EXPECT_EQ(get_font_upload_url(regular.row), "/app_data/fonts/" + regular.row.filename);
  // The extras hold the facts that have no field of their own in the row, so the family name must
  // not appear there a second time.
  EXPECT_TRUE(regular.row.extras.contains("units_per_em"));
  EXPECT_FALSE(regular.row.extras.contains("family_name"));

  auto bold_old = persist_font_file(DEJAVU / "DejaVuSans-Bold.ttf");
  // Keeps the two bold rows apart in time, because the lookup below has to tell which one is
  // newer.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto bold_new = persist_font_file(DEJAVU / "DejaVuSans-Bold.ttf", "Sans-Bold.ttf");
  auto italic = persist_font_file(DEJAVU / "DejaVuSans-BoldOblique.ttf");
  EXPECT_EQ(get_font_upload_variant(italic.row), "bold_italic");

  // Names are matched loosely, by family without the style word, but the result is keyed by the
  // names as asked. Unknown and empty names get no entry, so four names give two results.
  auto found = get_font_uploads_for_names_by_variant({"DejaVu Sans", "Deja vu Sans Bold", "Nope", ""});
  ASSERT_EQ(found.size(), 2u);
  for (const auto& name : {"DejaVu Sans", "Deja vu Sans Bold"}) {
    const auto& variants = found.at(name);
    EXPECT_EQ(variants.at("regular").id, regular.row.id);
    EXPECT_EQ(variants.at("bold").id, bold_new.row.id) << "the newest row of a variant wins";
    EXPECT_EQ(variants.at("bold_italic").id, italic.row.id);
  }

  auto copies = download_font_uploads({regular.row, bold_old.row}, dir_ / "out");
  ASSERT_EQ(copies.size(), 2u);
  // Copies are named after the row id, so two fonts with the same file name can't overwrite each
  // other.
  EXPECT_EQ(copies.at(regular.row.id), dir_ / "out" / (regular.row.id + ".ttf"));
  EXPECT_EQ(fs::file_size(copies.at(regular.row.id)), fs::file_size(DEJAVU / "DejaVuSans.ttf"));
  // The modification time of the original has to survive both the storing and the download.
  EXPECT_EQ(fs::last_write_time(copies.at(bold_old.row.id)), fs::last_write_time(DEJAVU / "DejaVuSans-Bold.ttf"));

  // Deleting by stored file name and by row id; unknown names are 404.
  EXPECT_EQ(delete_font_upload(bold_old.row.filename).id, bold_old.row.id);
  EXPECT_FALSE(fs::exists(bold_old.path));
  // The second bold font is deleted by its id, where the first was deleted by its file name; both
  // return the deleted row.
  EXPECT_EQ(delete_font_upload(bold_new.row.id).filename, bold_new.row.filename);
  EXPECT_EQ(status_of([] { delete_font_upload("missing.ttf"); }), 404);
  // Four fonts were stored and two deleted.
  EXPECT_EQ(list_font_uploads().fonts.size(), 2u);
}

// Covers three refusals, for unreadable content, for size and for file type, and checks at the end
// that the folder and the table are both empty.
TEST_F(FontLibraryStore, RefusedUploadsLeaveNoFileAndNoRow) {
  const fs::path junk = dir_ / "junk.bin";
  {
    std::ofstream(junk, std::ios::binary) << std::string(MAX_FONT_UPLOAD_BYTES, 'x');
  }
  std::string detail;
  // Exactly at the limit the size passes and the font reading refuses it.
  EXPECT_EQ(status_of([&] { persist_upload_file(upload_of(junk, "big.ttf")); }, &detail), 400);
  // The message names the stored file, "big_" plus its suffix, so the refusal comes after the
  // stored name was chosen.
  EXPECT_TRUE(detail.starts_with("Failed to extract font info for 'big_")) << detail;
  {
    // One byte more puts the file just over the limit, and the status changes from 400 to 413.
    std::ofstream(junk, std::ios::binary | std::ios::app) << "y";
  }
  EXPECT_EQ(status_of([&] { persist_upload_file(upload_of(junk, "big.ttf")); }, &detail), 413);
  EXPECT_EQ(detail, "Font file exceeded max upload size of 10 MB");
  // Fonts that come from a path instead of a form obey the same limit.
  EXPECT_EQ(status_of([&] { persist_font_file(junk, "big.ttf"); }), 413);
  EXPECT_EQ(status_of([&] { persist_upload_file(upload_of(DEJAVU / "DejaVuSans.ttf", "font.svg")); }, &detail), 400);
  EXPECT_EQ(detail, "Invalid font file type for 'font.svg'");
  // The folder has to exist for this check, as is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(fonts_dir()));
  EXPECT_TRUE(list_font_uploads().fonts.empty());
}

TEST_F(FontLibraryStore, FilesDroppedIntoTheFolderAreRecordedOnce) {
  fs::create_directories(fonts_dir());
  fs::copy_file(DEJAVU / "DejaVuSerif.ttf", fonts_dir() / "Serif.ttf");
  // A font that can't be read gets no row and doesn't make the listing fail. The .txt file is
  // passed over for its extension.
  std::ofstream(fonts_dir() / "broken.ttf") << "not a font";
  std::ofstream(fonts_dir() / "notes.txt") << "ignored";
  auto first = list_font_uploads();
  ASSERT_EQ(first.fonts.size(), 1u);
  EXPECT_EQ(first.fonts[0].filename, "Serif.ttf");
  EXPECT_EQ(first.fonts[0].family_name, "DejaVu Serif");
  // A second listing finds the row already there and adds no duplicate.
  EXPECT_EQ(list_font_uploads().fonts.size(), 1u);
  // A font that becomes readable later is recorded by a later read.
  fs::copy_file(DEJAVU / "DejaVuSans.ttf", fonts_dir() / "broken.ttf", fs::copy_options::overwrite_existing);
  // The earlier failure left no mark on the file, so it is tried again and now counts as the
  // second font.
  EXPECT_EQ(list_font_uploads().fonts.size(), 2u);
}

TEST_F(FontLibraryStore, RoutesOverHttp) {
  web::Router fonts("/api/v1/ppt/fonts");
  // The routes are registered before the router is included in the app and before the server
  // starts.
  register_font_routes(fonts);
  web::App app;
  app.include(fonts);
  web::test::RunningServer server(app);

  std::ifstream in(DEJAVU / "DejaVuSans-Bold.ttf", std::ios::binary);
  // Stream-buffer iterators copy each byte; formatted reading would skip whitespace bytes inside
  // the font.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Builds a body with a single part. Its boundary "XyZ" must match the one in the request header
  // below, and the blank line separates the part's headers from the font bytes.
  auto multipart = [](const std::string& field, const std::string& filename, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
           "\"\r\nContent-Type: font/ttf\r\n\r\n" + content + "\r\n--XyZ--\r\n";
  };
  const std::string form = "Content-Type: multipart/form-data; boundary=XyZ\r\n";
  auto up = web::test::fetch(server.port(), "POST", "/api/v1/ppt/fonts/upload",
                             multipart("font_file", "Inter-Bold.TTF", bytes), form);
  ASSERT_EQ(up.status, 200) << up.body;
  auto body = Json::parse(up.body);
  EXPECT_EQ(body["font_name"], "DejaVu Sans");
  EXPECT_EQ(body["message"], "Font 'DejaVu Sans' uploaded successfully");
  // The stored name has a random suffix, so the test takes it from the reply and uses it for the
  // URL and the delete.
  const std::string stored = fs::path(body["font_path"].get<std::string>()).filename().string();
  EXPECT_EQ(body["font_url"], "/app_data/fonts/" + stored);

  auto list = Json::parse(web::test::fetch(server.port(), "GET", "/api/v1/ppt/fonts/list").body);
  EXPECT_EQ(list["message"], "Found 1 font files");
  // The listing shows the upload's name without the suffix, with the extension in lower case as it
  // was stored.
  EXPECT_EQ(list["fonts"][0]["original_name"], "Inter-Bold.ttf");
  EXPECT_EQ(list["fonts"][0]["font_type"], "font/ttf");
  EXPECT_EQ(list["fonts"][0]["weight_class"], 700);
  auto uploaded = Json::parse(web::test::fetch(server.port(), "GET", "/api/v1/ppt/fonts/uploaded").body);
  EXPECT_EQ(uploaded["fonts"][0]["name"], "DejaVu Sans");

  auto nameless = web::test::fetch(server.port(), "POST", "/api/v1/ppt/fonts/upload",
                                   multipart("font_file", "", bytes), form);
  // An empty file name is refused even though the font bytes are valid.
  EXPECT_EQ(nameless.status, 400);
  EXPECT_EQ(Json::parse(nameless.body)["detail"], "No file name provided");

  auto del = web::test::fetch(server.port(), "DELETE", "/api/v1/ppt/fonts/delete/" + stored);
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(Json::parse(del.body)["message"], "Font '" + stored + "' deleted successfully");
  // Deleting the same name again gives 404, which shows that the first call really removed the
  // font.
  EXPECT_EQ(web::test::fetch(server.port(), "DELETE", "/api/v1/ppt/fonts/delete/" + stored).status, 404);
}

}  // namespace
}  // namespace qv::assets
