#pragma once
// Finding a model's files in a model cache folder. Two layouts are read:
//   <cache>/models--<org>--<repo>/snapshots/<revision>/   (the revision named by refs/main when
//                                                          present, else the last one that holds a
//                                                          model), where <repo> reduced like a
//                                                          lookup key begins with the model's key,
//                                                          as "models--Qdrant--all-MiniLM-L6-v2-onnx";
//   <cache>/<last segment of the model name>/ or <cache>/fast-<last segment>/.
// A model folder holds model.onnx (or model_optimized.onnx, model_quantized.onnx, or one of
// these under onnx/) and tokenizer.json (tokenizer_config.json beside it is read when present).
#include <filesystem>
#include <optional>
#include <string>

#include "embeddings/embedding_models.hpp"

namespace qv::embeddings {

struct ModelFiles {
  std::filesystem::path folder;      // holds tokenizer.json
  std::filesystem::path model_file;  // the ONNX graph
};

std::optional<ModelFiles> find_model_files(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir);

// What a user reads when the files are missing: where they were looked for and what to put there.
std::string missing_model_files_message(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir);

}  // namespace qv::embeddings
