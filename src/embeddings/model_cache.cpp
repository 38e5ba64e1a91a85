/*
 * Locates a model's tokenizer and ONNX graph on disk without changing anything there.
 * find_model_files tries the two plain folders first, then collects the hub-style repositories
 * whose reduced name begins with the model's key and asks snapshot_files for a usable revision in
 * each. Both routes end in model_folder_files, which decides whether a folder is complete. Absent
 * folders lead to an empty result, which missing_model_files_message can explain to the user.
 */
#include "embeddings/model_cache.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include "util/utf8.hpp"

namespace qv::embeddings {

namespace fs = std::filesystem;

namespace {

// Order is preference: the first name found wins, so a plain model.onnx beats its optimized and
// quantized forms, and the top folder beats onnx/.
constexpr const char* MODEL_FILE_NAMES[] = {"model.onnx",      "model_optimized.onnx",      "model_quantized.onnx",
                                            "onnx/model.onnx", "onnx/model_optimized.onnx", "onnx/model_quantized.onnx"};

bool is_file(const fs::path& p) {
  // The error_code overload makes an unreadable or absent path count as "no file" instead of
  // throwing.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<ModelFiles> model_folder_files(const fs::path& folder) {
  if (!is_file(folder / "tokenizer.json")) return std::nullopt;
  for (const char* name : MODEL_FILE_NAMES) {
    if (is_file(folder / name)) return ModelFiles{folder, folder / name};
  }
  return std::nullopt;
}

// A file that cannot be opened gives an empty string, which snapshot_files takes as no named
// revision.
std::string read_first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return util::utf8::strip(line);
}

// A hub-style repository folder: the snapshot refs/main names, else the last complete one.
std::optional<ModelFiles> snapshot_files(const fs::path& repo) {
  const fs::path snapshots = repo / "snapshots";
  // The revision becomes a path component, so text with a slash, "." or ".." is ignored, as it
  // would lead out of a single snapshot folder. The scan below then decides.
  if (const std::string rev = read_first_line(repo / "refs" / "main");
      !rev.empty() && rev.find('/') == std::string::npos && rev != "." && rev != "..") {
    if (auto files = model_folder_files(snapshots / rev)) return files;
  }
  std::error_code ec;
  std::vector<fs::path> revisions;
  for (fs::directory_iterator it(snapshots, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) revisions.push_back(it->path());
  }
  // Sorting through reverse iterators gives descending order, so the last name is tried first.
  std::sort(revisions.rbegin(), revisions.rend());
  for (const auto& rev : revisions) {
    if (auto files = model_folder_files(rev)) return files;
  }
  return std::nullopt;
}

std::string last_segment(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::optional<ModelFiles> find_model_files(const EmbeddingModelInfo& model, const fs::path& cache_dir) {
  const std::string key = model_lookup_key(model.name);
  const std::string segment = last_segment(model.name);
  for (const fs::path& plain : {cache_dir / segment, cache_dir / ("fast-" + segment)}) {
    if (auto files = model_folder_files(plain)) return files;
  }
  std::error_code ec;
  std::vector<fs::path> repos;
  for (fs::directory_iterator it(cache_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string folder = it->path().filename().string();
    if (folder.rfind("models--", 0) != 0 || !it->is_directory(ec)) continue;
    // The search starts at 8, the length of "models--", to find the separator after the
    // organisation. "models--Qdrant--all-MiniLM-L6-v2-onnx" leaves "all-MiniLM-L6-v2-onnx", whose
    // key "allminilml6v2onnx" begins with "allminilml6v2" and so matches.
    const size_t repo_start = folder.find("--", 8);
    if (repo_start == std::string::npos) continue;
    if (model_lookup_key(folder.substr(repo_start + 2)).rfind(key, 0) == 0) repos.push_back(it->path());
  }
  // The shortest repository name first: the one named after the model itself over its variants.
  std::sort(repos.begin(), repos.end(), [](const fs::path& a, const fs::path& b) {
    const auto an = a.filename().string(), bn = b.filename().string();
    // Equal lengths fall back to the name, so the choice does not depend on the order in which the
    // directory is listed.
    return an.size() != bn.size() ? an.size() < bn.size() : an < bn;
  });
  for (const auto& repo : repos) {
    if (auto files = snapshot_files(repo)) return files;
  }
  return std::nullopt;
}

std::string missing_model_files_message(const EmbeddingModelInfo& model, const fs::path& cache_dir) {
  const std::string segment = last_segment(model.name);
  return "The files of the embedding model " + model.name + " were not found in " + cache_dir.string() +
         ": put its ONNX export (model.onnx and tokenizer.json) into " + (cache_dir / segment).string() +
         " or a models--<org>--" + segment + "*/snapshots/<revision> folder there";
}

}  // namespace qv::embeddings
