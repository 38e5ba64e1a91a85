#pragma once
// A model's files for the embedding runtime: found in the cache folder, or, when they are not
// there, fetched from the model hub into it on first use (QUORVALEN_MODEL_DOWNLOADS turns that
// off; QUORVALEN_MODEL_HUB_URL names the hub; QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS bounds it).
//
// A download takes the model's own repository at its main revision: tokenizer.json, the ONNX
// graph (model.onnx, else onnx/model.onnx) and the small tokenizer and model settings files
// beside them, into <cache>/models--<org>--<name>/snapshots/<commit>/ with refs/main naming the
// commit, the layout model_cache.hpp reads. Each file is written beside its place, checked (its
// size, and its SHA-256 where the hub gives one) and renamed into place, the graph last; a
// download that fails takes away everything it put into the cache folder. One download of a
// model runs at a time in the process; a second caller waits for it and uses its files.
#include <filesystem>
#include <functional>
#include <string>

#include "embeddings/embedding_models.hpp"
#include "embeddings/model_cache.hpp"

namespace qv::embeddings {

struct ModelFetchOptions {
  bool show_download_progress = true;  // a log line per tenth of each large file
  // Download even when QUORVALEN_MODEL_DOWNLOADS is off (an explicit fetch ahead of time).
  bool ignore_download_setting = false;
};

// The model's files. Throws EmbeddingModelNoSuchFileError saying what is missing, where it was
// looked for and what to do, when they are not in the cache folder and cannot be downloaded
// (downloads off: logged once per model and folder; a failed download: logged each time).
ModelFiles obtain_model_files(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir,
                              const ModelFetchOptions& options = {});

}  // namespace qv::embeddings
