/*
 * Finds a model's files in the cache folder and, when they are not there, downloads them under a
 * lock held per model name. obtain_model_files looks once without the lock and again with it, then
 * hands over to download_model, which picks files from the hub's listing and streams them one by
 * one through download_file. A PartFile guards the file being written and CacheChanges guards what
 * is already in place, so an exception at any step unwinds both. Whatever goes wrong in the
 * download reaches the caller as EmbeddingModelNoSuchFileError.
 */
#include "embeddings/model_download.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/logging/logging.hpp"
#include "core/settings/model_download_settings.hpp"
#include "embeddings/embedding_errors.hpp"
#include "embeddings/model_hub.hpp"
#include "util/crypto.hpp"
#include "util/sha256_stream.hpp"

namespace qv::embeddings {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Preferred graphs, in order: the full-precision export at the top or in onnx/.
constexpr const char* GRAPH_FILES[] = {"model.onnx", "onnx/model.onnx"};
// Read by the tokenizer or kept for whoever inspects the folder; taken when the repository has them.
constexpr const char* SMALL_FILES[] = {"tokenizer_config.json", "special_tokens_map.json", "config.json"};
// No sentence encoder the runtime supports comes near this; a listing that says more is wrong.
constexpr std::uint64_t MAX_FILE_BYTES = 4ull << 30;
// 4 MiB (4,194,304 bytes); a smaller file, or one without a listed size, logs no progress.
constexpr std::uint64_t PROGRESS_FROM_BYTES = 4u << 20;

std::shared_ptr<spdlog::logger> logger() { return core::get_logger("quorvalen.embeddings"); }

// The guard covers only the lookup, so a long download of one model does not hold up callers for
// another. Entries are not erased, which keeps the returned reference valid after the guard is
// released.
std::mutex& model_lock(const std::string& key) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// True the first time for this key in the process.
bool first_time(const std::string& key) {
  static std::mutex guard;
  static std::set<std::string> seen;
  std::lock_guard lock(guard);
  return seen.insert(key).second;
}

// Decimal megabytes: 4,194,304 bytes print as "4.2 MB".
std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Keeps the temporary names of threads in one process apart, where the process id is the same.
std::string random_suffix() { return util::crypto::hex_encode(util::crypto::random_bytes(6)); }

// What one download put into the cache folder, taken away again unless it completed.
class CacheChanges {
 public:
  // Files go first, then folders from the innermost outwards, because fs::remove takes a folder
  // only once it is empty. Errors land in ec, since a destructor that runs during unwinding must
  // not throw.
  ~CacheChanges() {
    if (kept_) return;
    std::error_code ec;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) fs::remove(*it, ec);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) fs::remove(*it, ec);  // only when empty
  }
  // The missing levels have to be gathered before create_directories runs, as afterwards new and
  // old folders look alike. The walk goes upwards and the list is appended in reverse, so
  // "snapshots" is recorded before the commit folder inside it. Folders that existed already are
  // not recorded and so survive a failed download.
  void make_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) {
      missing.push_back(p);
      // A root path is its own parent; without this the walk would not end there.
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder);
    folders_.insert(folders_.end(), missing.rbegin(), missing.rend());
  }
  // Call it once the file has its real name; until then PartFile does the cleaning up.
  void wrote(const fs::path& file) { files_.push_back(file); }
  void keep() { kept_ = true; }

 private:
  std::vector<fs::path> files_;
  std::vector<fs::path> folders_;  // outermost first
  bool kept_ = false;
};

// A file written under a temporary name beside its place, removed unless renamed into place.
class PartFile {
 public:
  // The folder must exist already, since open creates only the file. Being in the target's own
  // folder keeps the later rename within one file system, and O_EXCL refuses a name that is
  // already taken.
  explicit PartFile(const fs::path& target)
      : path_(target.string() + ".incomplete-" + std::to_string(::getpid()) + "-" + random_suffix()) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw ModelHubError("Could not write " + path_.string() + ": " + std::strerror(errno));
  }
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  // One ::write may take only part of the data, so the loop goes on with the rest and retries
  // after a signal. On false, errno still tells why, and download_file puts it into its message.
  bool write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void finish_as(const fs::path& target) {
    // On disk before it has its name: a crash never leaves a short file under the real name.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      throw ModelHubError("Could not write " + path_.string() + ": " + std::strerror(errno));
    }
    fd_ = -1;
    // A failed rename throws with renamed_ still false, so the destructor removes the temporary
    // file. A successful one replaces any file of that name in one step.
    fs::rename(path_, target);
    renamed_ = true;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool renamed_ = false;
};

// Hashes the bytes as they are written, so the file need not be read again. finish_as comes after
// the checks: a throw before it leaves only the temporary file, which PartFile removes.
void download_file(const ModelHub& hub, const std::string& repo, const std::string& commit, const HubFile& file,
                   const fs::path& target, const std::string& model_name, bool show_progress) {
  PartFile part(target);
  util::Sha256Stream hash;
  std::uint64_t received = 0;
  // When the callback returns false, fetch reports only that the transfer was stopped; the real
  // cause is kept here and thrown in its place.
  std::string stop_reason;
  int reported_tenths = 0;
  const bool report = show_progress && file.size && *file.size >= PROGRESS_FROM_BYTES;
  try {
    hub.fetch(repo, commit, file.path, [&](std::string_view chunk) {
      received += chunk.size();
      // Tested before writing, so the chunk that crosses the limit never reaches the disk.
      const std::uint64_t limit = file.size ? *file.size : MAX_FILE_BYTES;
      if (received > limit) {
        stop_reason = file.path + " is larger than the " + std::to_string(limit) + " bytes the model hub listed";
        return false;
      }
      if (!part.write(chunk)) {
        stop_reason = "Could not write " + target.string() + ": " + std::strerror(errno);
        return false;
      }
      hash.update(chunk);
      if (report) {
        // With 3,500,000 of 10,000,000 bytes received this is 3, logged as 30%. A chunk that jumps
        // from 19% to 41% logs 40% alone, and 100% is left out because the checks are still to
        // come.
        const int tenths = static_cast<int>(received * 10 / *file.size);
        if (tenths > reported_tenths && tenths < 10) {
          reported_tenths = tenths;
          logger()->info("Downloading {} of the embedding model {}: {}% of {}", file.path, model_name, tenths * 10,
                         megabytes(*file.size));
        }
      }
      return true;
    });
  } catch (const ModelHubError&) {
    if (!stop_reason.empty()) throw ModelHubError(stop_reason);
    throw;
  }
  // The callback catches an excess; a shortfall shows only after the transfer has ended.
  if (file.size && received != *file.size) {
    throw ModelHubError(file.path + " of " + repo + " came with " + std::to_string(received) + " bytes, not the " +
                        std::to_string(*file.size) + " the model hub listed");
  }
  // ModelHub::listing lower-cased the listed hash, so this comparison relies on final_hex giving
  // lower case too. Without a listed hash the file passes on its size alone.
  if (file.sha256) {
    const std::string got = hash.final_hex();
    if (got != *file.sha256) {
      throw ModelHubError(file.path + " of " + repo + " does not have the SHA-256 the model hub listed (" + *file.sha256 +
                          "; the download has " + got + ")");
    }
  }
  part.finish_as(target);
}

// Fetches the model's files into the cache folder; nothing of a failed attempt stays there.
void download_model(const EmbeddingModelInfo& model, const fs::path& cache_dir, const ModelFetchOptions& options) {
  // The model name must have the form "org/name", which gives the folder "models--org--name".
  const std::string repo = model.name;
  const size_t slash = repo.find('/');
  const fs::path repo_dir = cache_dir / ("models--" + repo.substr(0, slash) + "--" + repo.substr(slash + 1));
  // The deadline is set once here, so the listing and all the files share one time limit.
  const ModelHub hub(core::settings::get_model_hub_url(), Clock::now() + core::settings::get_model_download_timeout());

  // The fetches below use the commit this returns rather than "main", so a change to the
  // repository during the download cannot mix files of two revisions.
  const HubListing listing = hub.listing(repo, "main");
  // These point into listing.files, so the listing must stay alive and unchanged while they are
  // used.
  std::vector<const HubFile*> files;
  const HubFile* tokenizer = listing.find("tokenizer.json");
  if (!tokenizer) throw ModelHubError("The model hub lists no tokenizer.json for " + repo);
  files.push_back(tokenizer);
  for (const char* name : SMALL_FILES) {
    if (const HubFile* f = listing.find(name)) files.push_back(f);
  }
  const HubFile* graph = nullptr;
  for (const char* name : GRAPH_FILES) {
    if ((graph = listing.find(name))) break;
  }
  if (!graph) throw ModelHubError("The model hub lists no ONNX export (model.onnx or onnx/model.onnx) for " + repo);
  files.push_back(graph);  // last: the folder counts as a model once the graph is there
  std::uint64_t total = 0;
  for (const HubFile* f : files) {
    // Refuses before anything is written. A file without a listed size adds 0 to the total, which
    // then reads low in the log.
    if (f->size && *f->size > MAX_FILE_BYTES) throw ModelHubError("The model hub lists an oversized " + f->path + " for " + repo);
    total += f->size.value_or(0);
  }

  const fs::path snapshot = repo_dir / "snapshots" / listing.commit;
  logger()->info("Downloading the embedding model {} from {}/{} (commit {}, {} files, {}) into {}", model.name,
                 hub.base_url(), repo, listing.commit, files.size(), megabytes(total), snapshot.string());
  // Outlives each PartFile below, so temporary files are gone before it tries to remove their
  // folders.
  CacheChanges changes;
  for (const HubFile* f : files) {
    const fs::path target = snapshot / f->path;
    changes.make_folders(target.parent_path());
    download_file(hub, repo, listing.commit, *f, target, model.name, options.show_download_progress);
    changes.wrote(target);
  }
  changes.make_folders(repo_dir / "refs");
  {
    // Written after the model's files, so that refs/main does not name a snapshot that is still
    // being filled.
    const fs::path ref = repo_dir / "refs" / "main";
    PartFile part(ref);
    if (!part.write(listing.commit)) throw ModelHubError("Could not write " + ref.string());
    part.finish_as(ref);
    changes.wrote(ref);
  }
  changes.keep();
  logger()->info("Downloaded the embedding model {} ({}) into {}", model.name, megabytes(total), snapshot.string());
}

}  // namespace

ModelFiles obtain_model_files(const EmbeddingModelInfo& model, const fs::path& cache_dir, const ModelFetchOptions& options) {
  if (auto files = find_model_files(model, cache_dir)) return *files;
  // Describes what was missing at the first look; the failure messages below begin with it.
  const std::string missing = missing_model_files_message(model, cache_dir);
  // Decided before the lock is taken, so with downloads off nobody waits behind another caller.
  if (!options.ignore_download_setting && !core::settings::is_model_download_enabled()) {
    const std::string message = missing + ". Model downloads are off (QUORVALEN_MODEL_DOWNLOADS): run scripts/fetch_models " +
                                "on a machine that reaches " + core::settings::get_model_hub_url() +
                                " and copy the cache folder here, or turn downloads on";
    // Only the warning is limited to once per model and folder; the exception is thrown each time.
    if (first_time("off|" + model.name + "|" + cache_dir.string())) logger()->warn("{}", message);
    throw EmbeddingModelNoSuchFileError(message);
  }

  // The key is the model name without the folder, so downloads of one model into two different
  // folders also take turns.
  std::lock_guard lock(model_lock(model.name));
  // Another caller may have fetched it while this one waited.
  if (auto files = find_model_files(model, cache_dir)) return *files;
  try {
    fs::create_directories(cache_dir);
    download_model(model, cache_dir, options);
  } catch (const std::exception& e) {
    const std::string message = missing + ". Downloading it from " + core::settings::get_model_hub_url() +
                                " failed, and nothing of it was kept: " + e.what();
    logger()->error("{}", message);
    throw EmbeddingModelNoSuchFileError(message);
  }
  if (auto files = find_model_files(model, cache_dir)) return *files;
  throw EmbeddingModelNoSuchFileError(missing + ". The files downloaded from the model hub do not make a model folder");
}

}  // namespace qv::embeddings
