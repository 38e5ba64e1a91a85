/*
 * Fetches two embedding models, the icon search's and the deck memory's, one after the other and
 * turns the outcome into a process exit code. Each attempt prints its own line and reports failure
 * as a bool, so a standard exception from one download does not stop the other.
 */
#include "server/fetch_models.hpp"

#include <iostream>
#include <string>

#include "assets/icons/fastembed_models.hpp"
#include "assets/icons/icon_finder_service.hpp"
#include "embeddings/embedding_models.hpp"
#include "embeddings/model_download.hpp"
#include "memory/memory_settings.hpp"

namespace qv::server {

namespace {

bool fetch(const std::string& use, const embeddings::EmbeddingModelInfo* model, const std::string& name,
           const std::filesystem::path& cache_dir) {
  // Null means the name lookup found no such model; only the deck memory's name, which comes from
  // settings, can lead here.
  if (!model) {
    std::cout << use << ": " << name << " is not a model the embedding runtime supports\n";
    return false;
  }
  embeddings::ModelFetchOptions options;
  options.ignore_download_setting = true;
  try {
    const auto files = embeddings::obtain_model_files(*model, cache_dir, options);
    std::cout << use << ": " << model->name << " is in " << files.folder.string() << "\n";
    return true;
  } catch (const std::exception& e) {
    std::cout << use << ": " << e.what() << "\n";
    return false;
  }
}

}  // namespace

int fetch_embedding_models() {
  const auto& icon_model = assets::resolve_fastembed_model(assets::FastembedEmbeddingModel::AllMiniLML6V2);
  const bool icons = fetch("icon search", &icon_model, icon_model.name, assets::icon_model_cache_directory());
  const auto memory_settings = memory::read_memory_store_settings();
  // Run before the results are combined: placed directly in the && below, this fetch would be
  // skipped whenever the icon model failed.
  const bool memory = fetch("deck memory", embeddings::find_embedding_model(memory_settings.embedder_model),
                            memory_settings.embedder_model, memory_settings.embedder_cache_dir);
  std::cout.flush();
  return icons && memory ? 0 : 1;
}

}  // namespace qv::server
