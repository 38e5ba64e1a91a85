/*
 * Rewrites the texts of a conversion's JSON so that they point at its files under the app data
 * folder, and moves that folder below its owner. Both steps take the folder from the output file's
 * parent and edit the JSON through one recursive visitor. Absolutizing has to run first: the move
 * rewrites the URLs it made, whereas URLs made afterwards would still name the old place.
 */
#include "assets/export/conversion_assets.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "assets/export/export_outputs.hpp"
#include "core/owner/owner_context.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

fs::path conversions_root() {
  auto data = configured_app_data_directory();
  if (!data) throw web::HttpError(500, "APP_DATA_DIRECTORY is required for conversion artifacts");
  return fs::weakly_canonical(*data / "pptx-to-json");
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

void for_each_text(Json& value, const std::function<void(std::string&)>& edit) {
  if (value.is_string()) {
    edit(value.get_ref<std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& v : value) for_each_text(v, edit);
  }
}

void _absolutize_conversion_asset_urls(Json& data, const fs::path& output) {
  const fs::path folder = fs::weakly_canonical(output).parent_path();
  const fs::path root = conversions_root();
  // Only a direct child of the root counts as a conversion, its name being the id; "users" holds
  // the owners' folders.
  if (folder.parent_path() != root || folder.filename() == "users") return;
  const std::string id = folder.filename().string();
  for_each_text(data, [&](std::string& value) {
    std::string v = value;
    std::replace(v.begin(), v.end(), '\\', '/');
    std::string base = v.substr(0, v.find('#'));
    // "images/a.png?v=1#x" is checked as "images/a.png", but the URL keeps the query and fragment.
    base = base.substr(0, base.find('?'));
    if (!base.starts_with("images/") && !base.starts_with("fonts/")) return;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(folder / base, ec);
    // A path such as "images/../../x" resolves outside the folder and stays as it was.
    if (ec || !path_within(resolved, folder)) return;
    value = "/app_data/pptx-to-json/" + id + "/" + v;
  });
}

void _scope_conversion_artifacts(Json& data, const fs::path& output) {
  const auto owner = core::get_current_owner_id();
  if (!owner) return;
  const fs::path root = conversions_root();
  const fs::path folder = fs::weakly_canonical(output).parent_path();
  const fs::path owner_root = root / "users" / *owner;
  if ((folder.parent_path() != root && folder.parent_path() != owner_root) || folder.filename() == "users") {
    throw web::HttpError(500, "Conversion task returned an output outside its asset directory");
  }
  if (folder.parent_path() == owner_root) return;
  const std::string id = folder.filename().string();
  const fs::path target = owner_root / id;
  fs::create_directories(owner_root);
  // A failed rename throws before any text in `data` is changed.
  fs::rename(folder, target);
  const std::string old_url = "/app_data/pptx-to-json/" + id;
  const std::string new_url = "/app_data/pptx-to-json/users/" + *owner + "/" + id;
  for_each_text(data, [&](std::string& value) {
    replace_all(value, folder.string(), target.string());
    replace_all(value, old_url, new_url);
  });
}

}  // namespace qv::assets
