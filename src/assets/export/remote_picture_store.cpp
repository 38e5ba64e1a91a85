#include "assets/export/remote_picture_store.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <mutex>
#include <set>
#include <thread>

#include <boost/url.hpp>

#include "assets/export/picture_pixel_budget.hpp"
#include "assets/export/remote_picture_fetch.hpp"
#include "assets/export/remote_picture_urls.hpp"
#include "assets/images/image_files.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/capacity_settings.hpp"
#include "util/blocking_section.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

namespace fs = std::filesystem;
using core::db::ImageAsset;

namespace {

// The /app_data/images/... path of a kept file: the runner reads it from the API it was given,
// whatever public origin the deck's own URLs carry.
std::string kept_picture_path(const std::string& file) {
  std::string url = core::filesystem_image_path_to_app_data_url(file);
  if (auto path = served_path_of_url(url)) return *path;
  return url;
}

// source URL -> /app_data/ URL of the pictures earlier exports kept and whose files are there.
std::map<std::string, std::string> pictures_kept_earlier(core::db::DbSession& session) {
  std::map<std::string, std::string> kept;
  for (const auto& row : core::db::Query<ImageAsset>().where("\"imageasset\".\"is_uploaded\" = ?", {false}).all(session)) {
    if (!row.extras.is_object()) continue;
    const auto source = row.extras.find("source_url");
    std::error_code ec;
    if (source == row.extras.end() || !source->is_string() || !fs::is_regular_file(row.path, ec)) continue;
    kept.emplace(source->get<std::string>(), kept_picture_path(row.path));
  }
  return kept;
}

struct FetchOutcome {
  std::optional<fs::path> file;  // written whole into the images folder
  std::string reason;            // why not, otherwise
};

// "host:port" of a URL (lower-cased host), "" when it has none.
std::string server_of(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return "";
  return util::utf8::ascii_lower(std::string(parsed->encoded_host())) + ":" +
         (parsed->has_port() ? std::string(parsed->port()) : std::string(parsed->scheme()));
}

// Servers that let a picture time out: the task's other pictures there are not tried, so a
// server that accepts and never answers costs the task one wait, not one per picture.
class SilentServers {
 public:
  bool contains(const std::string& server) {
    std::lock_guard lock(mutex_);
    return servers_.count(server) > 0;
  }
  void add(std::string server) {
    std::lock_guard lock(mutex_);
    servers_.insert(std::move(server));
  }

 private:
  std::mutex mutex_;
  std::set<std::string> servers_;
};

// Each URL fetched once, at most MAX_PARALLEL_PICTURE_FETCHES at a time, all within one time
// budget (PICTURE_DOWNLOAD_BUDGET_SECONDS). The workers only download and write files; rows are
// stored by the caller, whose owner context they need.
std::vector<FetchOutcome> fetch_all(const std::vector<std::string>& urls, const fs::path& folder) {
  std::vector<FetchOutcome> outcomes(urls.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> kept_bytes{0};
  const auto budget = core::settings::picture_download_budget();
  const auto deadline = std::chrono::steady_clock::now() + budget;
  SilentServers silent;
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < urls.size();) {
      const std::string server = server_of(urls[i]);
      if (std::chrono::steady_clock::now() >= deadline) {
        outcomes[i].reason = "the deck's pictures used up their time budget of " + std::to_string(budget.count()) + " s";
        continue;
      }
      if (silent.contains(server)) {
        outcomes[i].reason = "its server let another picture of this export time out";
        continue;
      }
      try {
        FetchedPicture picture = fetch_remote_picture(urls[i], deadline);
        picture.bytes = picture_within_pixels(std::move(picture.bytes), picture.extension, MAX_KEPT_PICTURE_PIXELS);
        if (kept_bytes.fetch_add(picture.bytes.size()) + picture.bytes.size() > MAX_REMOTE_PICTURE_BYTES_PER_TASK) {
          outcomes[i].reason = "the deck's outside pictures pass " + std::to_string(MAX_REMOTE_PICTURE_BYTES_PER_TASK) + " bytes";
          continue;
        }
        outcomes[i].file = write_generated_image(folder, picture.extension, picture.bytes);
      } catch (const core::net::HttpClientError& e) {
        if (e.timed_out()) silent.add(server);
        outcomes[i].reason = e.what();
      } catch (const std::exception& e) {
        outcomes[i].reason = e.what();
      } catch (...) {
        outcomes[i].reason = "unknown failure";
      }
    }
  };
  const util::BlockingSection waits_on_picture_servers;
  std::vector<std::thread> workers;
  for (std::size_t k = 0; k < std::min(MAX_PARALLEL_PICTURE_FETCHES, urls.size()); ++k) workers.emplace_back(work);
  for (auto& w : workers) w.join();
  return outcomes;
}

void log_not_drawn(const std::string& url, const std::string& reason) {
  spdlog::warn("[export_pictures] picture {} is drawn as the placeholder: {}", url, reason);
}

void record_kept(const std::vector<std::string>& todo, const std::vector<FetchOutcome>& outcomes, std::size_t& next,
                 std::map<std::string, std::string>& sources);

// Outside pictures: kept ones looked up, the others fetched and kept; `sources` gets each one kept.
void keep_remote_pictures(const std::vector<std::string>& remote, std::map<std::string, std::string>& sources) {
  std::map<std::string, std::string> earlier;
  {
    // Given back before the fetches: no session is held over the network.
    auto session = core::db::open_session();
    earlier = pictures_kept_earlier(session);
  }
  std::vector<std::string> todo;
  for (const auto& url : remote) {
    if (auto it = earlier.find(url); it != earlier.end()) sources[url] = it->second;
    else if (todo.size() < MAX_REMOTE_PICTURES_PER_TASK) todo.push_back(url);
    else log_not_drawn(url, "the deck names more than " + std::to_string(MAX_REMOTE_PICTURES_PER_TASK) + " outside pictures");
  }
  const fs::path folder = core::get_images_directory();
  const auto outcomes = fetch_all(todo, folder);
  if (todo.empty()) return;
  std::size_t next = 0;  // outcomes before this one are recorded or refused
  try {
    record_kept(todo, outcomes, next, sources);
  } catch (...) {
    // No file without its row: the pictures not yet recorded are removed again.
    for (; next < todo.size(); ++next) {
      std::error_code ec;
      if (outcomes[next].file) fs::remove(*outcomes[next].file, ec);
    }
    throw;
  }
}

// Stores one ImageAsset row per fetched picture, advancing `next` past each outcome handled.
void record_kept(const std::vector<std::string>& todo, const std::vector<FetchOutcome>& outcomes, std::size_t& next,
                 std::map<std::string, std::string>& sources) {
  auto session = core::db::open_session();
  for (std::size_t& i = next; i < todo.size(); ++i) {
    const auto& outcome = outcomes[i];
    if (!outcome.file) {
      log_not_drawn(todo[i], outcome.reason);
      continue;
    }
    ImageAsset asset;
    asset.path = outcome.file->string();
    asset.is_uploaded = false;
    asset.extras = Json{{"source_url", todo[i]}};
    try {
      core::db::Table<ImageAsset>::insert(session, asset);
    } catch (const std::exception& e) {
      std::error_code ec;
      fs::remove(*outcome.file, ec);  // no file without its row
      log_not_drawn(todo[i], std::string("the kept picture could not be recorded: ") + e.what());
      continue;
    }
    sources[todo[i]] = kept_picture_path(asset.path);
    spdlog::info("[export_pictures] picture {} kept as {}", todo[i], sources[todo[i]]);
  }
}

}  // namespace

std::map<std::string, std::string> keep_pictures(const std::vector<std::string>& urls) {
  std::map<std::string, std::string> sources;
  std::vector<std::string> remote;
  for (const auto& url : urls) {
    if (auto path = served_path_of_url(url)) sources[url] = *path;
    else if (is_http_url(url) && std::find(remote.begin(), remote.end(), url) == remote.end()) remote.push_back(url);
  }
  if (!remote.empty()) {
    try {
      keep_remote_pictures(remote, sources);
    } catch (const std::exception& e) {
      // Pictures are an improvement on placeholders, never a reason for a task to fail.
      spdlog::warn("[export_pictures] outside pictures are drawn as placeholders: {}", e.what());
    }
  }
  return sources;
}

Json deck_picture_sources(const std::string& presentation_id) {
  Json out = Json::object();
  try {
    std::vector<std::string> urls;
    {
      auto session = core::db::open_session();
      for (const auto& slide : core::db::Query<core::db::SlideModel>().where_eq("presentation", presentation_id).all(session))
      {
        collect_picture_urls(slide.ui, urls);
        if (slide.html_content) collect_html_picture_urls(*slide.html_content, urls);
      }
    }
    for (auto& [url, source] : keep_pictures(urls)) out[url] = std::move(source);
  } catch (const std::exception& e) {
    spdlog::warn("[export_pictures] the outside pictures of deck {} are drawn as placeholders: {}", presentation_id, e.what());
  }
  return out;
}

}  // namespace qv::assets
