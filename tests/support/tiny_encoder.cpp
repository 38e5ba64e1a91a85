/*
 * Runs a Python script as a child process to build small encoder models and to compute reference
 * vectors from them, and copies a built model into the folder layout of a model cache. Options
 * travel as command-line arguments and texts through a JSON file; the vectors come back as JSON on
 * the script's stdout. A model has to be built before it is placed in a cache or asked for
 * vectors.
 */
#include "tiny_encoder.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/child_process.hpp"
#include "util/source_dir.hpp"

namespace qv::test {

namespace fs = std::filesystem;

namespace {

fs::path tool() { return util::source_dir() / "tests" / "tools" / "tiny_bert.py"; }

std::string run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", tool().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = util::run_child(argv, {{"PATH", "/usr/bin:/bin"}, {"OPENBLAS_NUM_THREADS", "1"}}, "",
                                      std::chrono::minutes(5));
  // Callers see stdout only from a run that succeeded; otherwise the script's stderr becomes the
  // exception's message.
  if (result.exit_code != 0) throw std::runtime_error("tiny_bert.py failed: " + result.stderr_text);
  return result.stdout_text;
}

}  // namespace

void build_tiny_encoder(const fs::path& folder, const TinyEncoderOptions& o) {
  std::vector<std::string> args{"build",
                                folder.string(),
                                "--hidden", std::to_string(o.hidden),
                                "--layers", std::to_string(o.layers),
                                "--heads", std::to_string(o.heads),
                                "--intermediate", std::to_string(o.intermediate),
                                "--vocab-size", std::to_string(o.vocab_size),
                                "--layer-std", std::to_string(o.layer_std),
                                "--seed", std::to_string(o.seed)};
  if (!o.words_from.empty()) {
    args.push_back("--words-from");
    args.push_back(o.words_from.string());
  }
  if (o.quantize) args.push_back("--quantize");
  run_tool(args);
}

fs::path place_in_model_cache(const fs::path& folder, const fs::path& cache_dir, const std::string& org,
                              const std::string& repo) {
  const fs::path repo_dir = cache_dir / ("models--" + org + "--" + repo);
  // The folder's name and the text in refs/main must stay the same string, since the ref is what
  // points to the snapshot.
  const fs::path snapshot = repo_dir / "snapshots" / "0123abcd";
  fs::create_directories(snapshot);
  fs::create_directories(repo_dir / "refs");
  std::ofstream(repo_dir / "refs" / "main") << "0123abcd";
  // The folder must be flat: the iterator does not descend, and copy_file throws on a subfolder.
  // Overwriting lets the same model be placed twice.
  for (const auto& entry : fs::directory_iterator(folder)) {
    fs::copy_file(entry.path(), snapshot / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  return snapshot;
}

std::vector<std::vector<double>> reference_embeddings(const fs::path& folder, const std::vector<std::string>& texts,
                                                      bool cls_pooling, bool normalize, int max_tokens) {
  const fs::path texts_file = folder / "reference_texts.json";
  // The file goes into the model's own folder, which must be writable. The temporary stream closes
  // at the end of this statement, so the text is complete before the script starts.
  std::ofstream(texts_file) << nlohmann::json(texts).dump();
  std::vector<std::string> args{"embed", folder.string(), texts_file.string(), "--pooling", cls_pooling ? "cls" : "mean",
                                "--max-tokens", std::to_string(max_tokens)};
  if (normalize) args.push_back("--normalize");
  return nlohmann::json::parse(run_tool(args)).get<std::vector<std::vector<double>>>();
}

}  // namespace qv::test
