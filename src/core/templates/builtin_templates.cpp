/*
 * Brings the template table and the application-data folder into line with the installed template
 * folders. For each folder the import computes digests and asks unchanged_import whether the last
 * import still holds; if not, it builds a row from template.json, copies the static files, writes
 * the row in its own transaction and then records the result. The ids kept or written are gathered
 * along the way, and a final pass deletes default rows whose id is not among them. That pass
 * therefore has to come after all folders are handled. The lookup by name reads template.json
 * alone and needs no database.
 */
#include "core/templates/builtin_templates.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "core/db/engine.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/table.hpp"
#include "core/settings/settings.hpp"
#include "core/templates/builtin_import_record.hpp"
#include "slides/icon_weight.hpp"
#include "slides/slide_layout.hpp"
#include "core/app_data/installation_paths.hpp"
#include "util/file_bytes.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::core {

namespace fs = std::filesystem;
using db::TemplateV2;

namespace {

// Gives the stripped text, or none when the value is not a string or holds only whitespace, so
// callers can chain a fallback with value_or.
std::optional<std::string> non_blank(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string t = util::utf8::strip(v.get<std::string>());
  if (t.empty()) return std::nullopt;
  return t;
}

// Both separators count on every platform, so an id means the same wherever the data folder is
// used.
bool has_separator(std::string_view s) { return s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos; }

// An id names a folder under <data>/templates that the import replaces and the stale removal
// deletes: "", "." or ".." would name the templates folder itself or the whole data folder.
bool is_plain_template_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && !has_separator(id);
}

Json read_json_file(const fs::path& file) { return qv::json::parse(util::file_bytes(file)); }

// Throws when the setting is missing or blank, because the static files then have no place to go;
// import_records_file reads the same setting but answers none.
fs::path app_data_templates_dir() {
  auto v = settings::get("APP_DATA_DIRECTORY");
  if (!v || util::utf8::is_blank(*v)) throw std::runtime_error("APP_DATA_DIRECTORY must be set to import default templates");
  return fs::path(util::utf8::strip(*v)) / "templates";
}

// Where the import keeps its records: beside the templates folder, outside every served folder;
// none without an application-data folder (then nothing is skipped).
std::optional<fs::path> import_records_file() {
  auto v = settings::get("APP_DATA_DIRECTORY");
  if (!v || util::utf8::is_blank(*v)) return std::nullopt;
  return fs::path(util::utf8::strip(*v)) / ".builtin_templates_import.json";
}

// The records only spare work: failing to write them costs the next start a full import, not
// this start.
void keep_records(const fs::path& file, const builtin_import::ImportRecords& records) {
  try {
    builtin_import::save(file, records);
  } catch (const std::exception& e) {
    spdlog::warn("Cannot record the default template import in {}: {}", file.string(), e.what());
    std::error_code ec;
    // A failed save may leave the previous file behind. Removing it makes the next start find no
    // records and import everything; a failure to remove is ignored.
    fs::remove(file, ec);
  }
}

// "static/a//./b.png" -> "/app_data/templates/<id>/static/a/b.png"; ".." refused.
void rewrite_static_urls(Json& value, const std::string& id) {
  // Walks the whole JSON value and changes strings in place. Only strings that begin with
  // "static/" are touched, so absolute URLs and ordinary text stay as they are.
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (!s.starts_with("static/")) return;
    std::string normal;
    std::size_t start = 0;
    // The bound includes s.size() so that the last step is handled too: for "static/a" the steps
    // are cut at 0 to 6 and 7 to 8, then start becomes 9 and the loop ends. A trailing slash gives
    // an empty last step, which is dropped.
    while (start <= s.size()) {
      std::size_t end = s.find('/', start);
      if (end == std::string::npos) end = s.size();
      const std::string step = s.substr(start, end - start);
      if (step == "..") throw std::runtime_error("Invalid default template static asset path: " + s);
      if (!step.empty() && step != ".") normal += (normal.empty() ? "" : "/") + step;
      start = end + 1;
    }
    // Here s still refers to the text inside value, so the assignment that replaces it comes after
    // its last use.
    value = "/app_data/templates/" + id + "/" + normal;
  } else if (value.is_array() || value.is_object()) {
    for (auto& v : value) rewrite_static_urls(v, id);
  }
}

// Gathers the "data" text of nodes whose "type" is "image", at any depth. Each text is kept once,
// at its first appearance in the walk, and empty ones are left out.
void collect_images(const Json& node, std::vector<std::string>& images) {
  if (node.is_object()) {
    if (node.value("type", Json()) == "image") {
      const Json& data = node.value("data", Json());
      if (data.is_string() && !data.get<std::string>().empty() &&
          std::find(images.begin(), images.end(), data.get<std::string>()) == images.end())
        images.push_back(data.get<std::string>());
    }
    // The search goes on below an image node as well, since its other members may hold further
    // images.
    for (const auto& [k, v] : node.items()) collect_images(v, images);
  } else if (node.is_array()) {
    for (const auto& v : node) collect_images(v, images);
  }
}

// Turns a folder's template.json into a complete row without touching the database or the data
// folder. It throws when the file is not a JSON object, the id is not plain or "layouts" is
// missing, so a bad template fails before its files are copied or its row is written.
TemplateV2 build_row(const fs::path& folder) {
  const fs::path file = folder / "template.json";
  Json data = read_json_file(file);
  if (!data.is_object()) throw std::runtime_error("Default template must be a JSON object: " + file.string());
  // A missing or blank "id" falls back to the folder name. resolve_default_template_id follows the
  // same rule, and the two must stay alike for a name to lead to the imported row.
  const std::string id = non_blank(data.value("id", Json())).value_or(folder.filename().string());
  if (!is_plain_template_id(id)) throw std::runtime_error("Default template id cannot contain path separators: " + id);
  // Must run once the id is known, as the id is part of the new URLs, and before fields are taken
  // from data, so that layouts, theme, fonts and thumbnail all carry the rewritten paths.
  rewrite_static_urls(data, id);

  TemplateV2 row;
  row.id = id;
  row.name = non_blank(data.value("name", Json())).value_or(id);
  row.description = non_blank(data.value("description", Json()));
  row.raw_layouts = nullptr;
  records::DumpOptions no_nulls;
  // Leaves unset optional fields out of the stored JSON instead of writing them as null.
  no_nulls.exclude_none = true;
  if (!data.contains("layouts")) throw std::runtime_error("Default template has no layouts: " + file.string());
  row.layouts = records::dump(slides::slide_layouts_from_json(data["layouts"]), no_nulls);
  row.merged_components = data.contains("merged_components") && !data["merged_components"].is_null()
                              ? records::dump(slides::merged_components_from_json(data["merged_components"]), no_nulls)
                              : Json();
  // Anything but an object, a missing key included, is stored as JSON null here and for the theme
  // below; fonts become an empty object instead.
  row.components = data.value("components", Json()).is_object() ? data["components"] : Json();
  row.theme = data.value("theme", Json()).is_object() ? data["theme"] : Json();
  const std::string weight = slides::extract_icon_type_from_settings(data);
  std::vector<std::string> images;
  // Reads the converted layouts rather than the raw data, so the list holds images the stored row
  // really refers to. Both calls share one vector, so an image used in layouts and merged
  // components is listed once.
  collect_images(row.layouts, images);
  collect_images(row.merged_components, images);
  Json assets{{"template_id", id},
              {"icon_type", weight},
              {"icon_weight", weight},
              {"fonts", data.value("fonts", Json()).is_object() ? data["fonts"] : Json::object()},
              {"images", images}};
  if (auto thumbnail = non_blank(data.value("thumbnail", Json()))) assets["thumbnail"] = *thumbnail;
  row.assets = std::move(assets);
  row.is_default = true;
  return row;
}

// Replaces the "static" folder of the template's data folder and leaves anything else beside it
// alone.
void copy_static_files(const fs::path& folder, const std::string& id) {
  const fs::path target = app_data_templates_dir() / id;
  fs::create_directories(target);
  std::error_code ec;
  // The old copy goes first, so files dropped from the installed folder do not linger and make the
  // tree digests differ at each start. The error is ignored here, but the copy below has no
  // overwrite option and throws if it meets a file that is still there.
  fs::remove_all(target / "static", ec);
  // Without a static folder nothing is copied; both trees are then absent and give the same
  // digest, so the import can still be skipped next time.
  if (fs::is_directory(folder / "static")) fs::copy(folder / "static", target / "static", fs::copy_options::recursive);
}

// Lists the direct subfolders that hold a template.json; other entries are passed over. Sorting by
// name gives the import a fixed order, which directory iteration does not promise.
std::vector<fs::path> template_folders(const fs::path& root) {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root)) {
    std::error_code ec;
    if (entry.is_directory(ec) && fs::is_regular_file(entry.path() / "template.json", ec)) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return folders;
}

// The template id of a folder whose last import still holds: same source and code, its row
// unchanged since, and its copied static files equal to the folder's. None when the folder must
// be imported again.
std::optional<std::string> unchanged_import(db::DbSession& session, const builtin_import::ImportRecords& records,
                                            const std::string& folder_name, const std::string& source,
                                            const std::string& static_digest) {
  // An empty source digest means the build's code could not be identified, so no earlier import
  // can be shown to match.
  if (source.empty()) return std::nullopt;
  auto record = records.find(folder_name);
  if (record == records.end()) return std::nullopt;
  // The id comes from a file on disk, so it must be plain before it is joined to the templates
  // path below.
  if (record->second.source != source || !is_plain_template_id(record->second.id)) return std::nullopt;
  const std::string& id = record->second.id;
  // A row that no longer exists gives none, which is unequal to any recorded digest, so a deleted
  // row is imported again.
  if (builtin_import::stored_row_digest(session, id) != record->second.row) return std::nullopt;
  if (builtin_import::tree_digest(app_data_templates_dir() / id / "static") != static_digest) return std::nullopt;
  return id;
}

}  // namespace

fs::path default_templates_root() { return installation_templates_root(); }

void require_installation_templates() {
  const fs::path root = default_templates_root();
  std::error_code ec;
  // The folder is tested first because template_folders would throw its own file system error on a
  // missing root, hiding the message below.
  if (fs::is_directory(root, ec) && !template_folders(root).empty()) return;
  throw std::runtime_error("No installation data found: " + root.string() +
                           " holds no built-in template (a folder with a template.json). Set " +
                           std::string(INSTALL_DIR_SETTING) +
                           " to the installation folder, the one that holds templates/, static/ and assets/ (the source "
                           "tree, or <prefix>/share/quorvalen of an installed copy).");
}

// Exceptions pass to the caller. Folders finished before one are already committed and recorded,
// so the next start can skip them if they are unchanged.
void import_default_templates_on_startup(const std::optional<fs::path>& given_root) {
  const fs::path root = given_root.value_or(default_templates_root());
  std::error_code ec;
  // A missing root returns before the stale removal, so existing rows stay. A root that exists but
  // holds no template folder goes on, and the removal pass then deletes the default rows.
  if (!fs::is_directory(root, ec)) {
    spdlog::info("Default templates directory not found: {}", root.string());
    return;
  }
  const auto folders = template_folders(root);
  if (folders.empty()) spdlog::info("No default templates found in: {}", root.string());
  auto session = db::open_session();
  // Ids and folder names are tracked apart because they can differ: imported shields rows from the
  // stale removal, folder_names shields records from the clean-up at the end.
  std::set<std::string> imported;
  std::set<std::string> folder_names;
  const auto records_file = import_records_file();
  builtin_import::ImportRecords records;
  if (records_file) records = builtin_import::load(*records_file);
  for (const auto& folder : folders) {
    const std::string folder_name = folder.filename().string();
    folder_names.insert(folder_name);
    const std::string static_digest = builtin_import::tree_digest(folder / "static");
    const std::string source = builtin_import::source_digest(folder, static_digest);
    if (auto kept = unchanged_import(session, records, folder_name, source, static_digest)) {
      // A skipped folder must still report its id, or the removal pass would delete the row just
      // found to be good.
      imported.insert(*kept);
      spdlog::debug("Default template unchanged: {}", *kept);
      continue;
    }
    TemplateV2 row = build_row(folder);
    imported.insert(row.id);
    // Whoever owns a row of that id, it is the one to overwrite: inserting beside it would
    // break the primary key and stop start-up.
    const bool exists = builtin_import::stored_row_digest(session, row.id).has_value();
    // Runs before the row is written: a failed copy throws here and leaves the row as it was.
    copy_static_files(folder, row.id);
    db::Transaction tx(session);
    if (exists) {
      db::Table<TemplateV2>::update_owned(
          session, row.id, db::OwnerCondition::unrestricted(),
          {{"name", row.name}, {"description", row.description ? db::Param(*row.description) : db::Param()},
           {"raw_layouts", db::json_param(row.raw_layouts)}, {"components", db::json_param(row.components)},
           {"merged_components", db::json_param(row.merged_components)}, {"layouts", db::json_param(row.layouts)},
           {"theme", db::json_param(row.theme)}, {"assets", db::json_param(row.assets)}, {"is_default", true}});
    } else {
      db::Table<TemplateV2>::insert(session, row);
    }
    // Read back from the database rather than computed from row, since the next start compares
    // against what the database returns. It has to follow the write and runs inside the same
    // transaction.
    const auto row_digest = builtin_import::stored_row_digest(session, row.id);
    tx.commit();
    // Recorded only once the row is committed: a record never vouches for a row not written.
    records.erase(folder_name);
    if (records_file && !source.empty() && row_digest) records[folder_name] = {row.id, source, *row_digest};
    // Saved after each imported folder, not once at the end, so an error in a later folder does
    // not lose the records of earlier ones.
    if (records_file) keep_records(*records_file, records);
    if (exists) {
      spdlog::info("Updated default template: {}", row.id);
    } else {
      spdlog::info("Imported default template: {}", row.id);
    }
  }
  // The stale rows are deleted in one transaction of their own, after every folder's row has been
  // committed.
  db::Transaction tx(session);
  const auto builtin_ids = session.select("SELECT \"id\" FROM \"template_v2\" WHERE \"is_default\" = ?", {db::Param(true)}, 1);
  for (const auto& cells : builtin_ids) {
    const std::string stale = cells[0].value_or("");
    // If a folder's id changes from "a" to "b", "b" is in the set and "a" is not, so the old row
    // and its files go.
    if (imported.count(stale)) continue;
    db::Table<TemplateV2>::delete_owned(session, stale, db::OwnerCondition::unrestricted());
    // A row written by other means may carry any id; only a plain one names a folder to remove.
    if (is_plain_template_id(stale)) {
      std::error_code rec;
      fs::remove_all(app_data_templates_dir() / stale, rec);
    }
    spdlog::info("Removed stale default template: {}", stale);
  }
  tx.commit();
  // Records of folders no longer installed go too: brought back, such a folder is imported anew.
  if (records_file && std::erase_if(records, [&](const auto& r) { return !folder_names.count(r.first); }) > 0)
    keep_records(*records_file, records);
}

std::optional<std::string> resolve_default_template_id(std::string_view name, const std::optional<fs::path>& given_root) {
  if (!is_plain_template_id(name)) return std::nullopt;
  const fs::path file = given_root.value_or(default_templates_root()) / std::string(name) / "template.json";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  Json data;
  try {
    // A file that cannot be read or parsed is logged and answered with none, whereas the same
    // failure in build_row stops the import.
    data = read_json_file(file);
  } catch (const std::exception& e) {
    spdlog::warn("Default template {} cannot be read: {}", name, e.what());
    return std::nullopt;
  }
  if (!data.is_object()) return std::nullopt;
  auto id = non_blank(data.value("id", Json()));
  if (!id) return std::string(name);
  if (!is_plain_template_id(*id)) {
    spdlog::warn("Default template {} has an id with a path separator: {}", name, *id);
    return std::nullopt;
  }
  return id;
}

}  // namespace qv::core
