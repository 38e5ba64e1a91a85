// Sentence embeddings in use: one icon query (embed the query, cosine over the whole icon index)
// with a MiniLM-shaped encoder (384 wide, 6 layers, 12 heads, 30522 tokens, random weights) beside
// a plain loop over the same vectors; and the memory store with 10,000 entries in one scope with
// a bge-small-shaped encoder (12 layers), search beside the exact scan alone.
//
//   build-bench/bench/embeddings_bench [--benchmark_min_time=2s]
// The encoders are built once into $TMPDIR/qv-embeddings-bench by tests/tools/tiny_bert.py.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <random>

#include "assets/icons/fastembed_models.hpp"
#include "assets/icons/icon_finder_service.hpp"
#include "assets/icons/icon_vectorstore.hpp"
#include "core/app_data/installation_paths.hpp"
#include "embeddings/embedding_models.hpp"
#include "embeddings/text_embedder.hpp"
#include "embeddings/vector_scores.hpp"
#include "memory/memory_store.hpp"
#include "tiny_encoder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

const fs::path kRoot = fs::temp_directory_path() / "qv-embeddings-bench";

// The peer: cosine scores as a plain loop with one running sum per row.
void plain_cosine_scores(const float* query, const float* rows, const float* norms, std::size_t count, std::size_t dims,
                         float* scores) {
  double qsum = 0;
  for (std::size_t i = 0; i < dims; ++i) qsum += double(query[i]) * query[i];
  const float qnorm = static_cast<float>(std::sqrt(qsum));
  for (std::size_t r = 0; r < count; ++r) {
    float dot = 0;
    for (std::size_t i = 0; i < dims; ++i) dot += query[i] * rows[r * dims + i];
    const float denominator = qnorm * norms[r];
    scores[r] = denominator == 0 ? 0.0f : dot / denominator;
  }
}

// `quantize`: int8 weights, as the repository named ("-onnx-Q") ships its encoder.
fs::path model_cache(const std::string& repo, int layers, bool quantize = false) {
  const fs::path cache = kRoot / ("cache-" + repo);
  if (!fs::exists(cache / "ready")) {
    test::TinyEncoderOptions o;
    o.hidden = 384;
    o.layers = layers;
    o.heads = 12;
    o.intermediate = 1536;
    o.vocab_size = 30522;
    o.layer_std = 0.05;
    o.quantize = quantize;
    // Words of the icon list are single tokens, as a real vocabulary's common words are.
    o.words_from = core::installation_assets_root() / "icons.json";
    test::build_tiny_encoder(kRoot / ("model-" + repo), o);
    test::place_in_model_cache(kRoot / ("model-" + repo), cache, "Qdrant", repo);
    std::ofstream(cache / "ready") << "1";
  }
  return cache;
}

struct IconIndex {
  std::shared_ptr<const embeddings::TextEmbedder> embedder;
  std::unique_ptr<assets::FastembedVectorstore> store;
  std::vector<float> vectors;
  std::vector<float> norms;
  std::size_t count = 0;
};

IconIndex& icon_index() {
  static IconIndex index = [] {
    IconIndex i;
    const fs::path cache = model_cache("all-MiniLM-L6-v2-onnx", 6);
    i.embedder = std::make_shared<embeddings::TextEmbedder>(
        assets::resolve_fastembed_model(assets::FastembedEmbeddingModel::AllMiniLML6V2), cache);
    std::ifstream in(core::installation_assets_root() / "icons.json");
    const auto documents = assets::icon_documents(nlohmann::ordered_json::parse(in));
    i.store = std::make_unique<assets::FastembedVectorstore>(i.embedder);
    i.store->embed_documents(documents);
    i.vectors = i.embedder->embed(documents);
    i.count = documents.size();
    for (std::size_t r = 0; r < i.count; ++r) {
      double sum = 0;
      for (std::size_t d = 0; d < 384; ++d) sum += double(i.vectors[r * 384 + d]) * i.vectors[r * 384 + d];
      i.norms.push_back(static_cast<float>(std::sqrt(sum)));
    }
    return i;
  }();
  return index;
}

void BM_IconQuery(benchmark::State& state) {
  auto& index = icon_index();
  for (auto _ : state) benchmark::DoNotOptimize(index.store->search("arrow pointing right", 1));
  state.counters["icons"] = static_cast<double>(index.count);
}

void BM_IconQueryEmbeddingOnly(benchmark::State& state) {
  auto& index = icon_index();
  for (auto _ : state) benchmark::DoNotOptimize(index.embedder->embed_one("arrow pointing right"));
}

// The peer: the cosine pass alone over the same vectors, query already embedded, as a plain loop;
// beside it the same pass as the search makes it.
void BM_PlainCosineLoop(benchmark::State& state) {
  auto& index = icon_index();
  const std::vector<float> query(index.vectors.begin(), index.vectors.begin() + 384);
  std::vector<float> scores(index.count);
  for (auto _ : state) {
    plain_cosine_scores(query.data(), index.vectors.data(), index.norms.data(), index.count, 384, scores.data());
    benchmark::DoNotOptimize(*std::max_element(scores.begin(), scores.end()));
  }
}

void BM_SearchCosinePass(benchmark::State& state) {
  auto& index = icon_index();
  const std::vector<float> query(index.vectors.begin(), index.vectors.begin() + 384);
  std::vector<float> scores(index.count);
  for (auto _ : state) {
    assets::cosine_scores(query.data(), index.vectors.data(), index.norms.data(), index.count, 384, scores.data());
    benchmark::DoNotOptimize(*std::max_element(scores.begin(), scores.end()));
  }
}

struct MemoryFixture {
  std::shared_ptr<const embeddings::TextEmbedder> embedder;
  std::unique_ptr<memory::MemoryStore> store;
};

const std::string kScope = "presentation:11111111-1111-4111-8111-111111111111";

// The memory store's default model is served from its quantized repository; QV_BENCH_FP32=1
// measures the same shape with float weights (four times the bytes read per query).
const bool kMemoryQuantized = std::getenv("QV_BENCH_FP32") == nullptr;
const std::string kMemoryRepo = kMemoryQuantized ? "bge-small-en-v1.5-onnx-Q" : "bge-small-en-v1.5-onnx-fp32";

MemoryFixture& memory_fixture() {
  static MemoryFixture f = [] {
    MemoryFixture m;
    const fs::path cache = model_cache(kMemoryRepo, 12, kMemoryQuantized);
    m.embedder = std::make_shared<embeddings::TextEmbedder>(*embeddings::find_embedding_model("BAAI/bge-small-en-v1.5"),
                                                            cache);
    memory::MemoryStoreConfig c;
    const fs::path dir = kRoot / "memory";
    fs::remove_all(dir);
    c.vector_index_path = dir / "qdrant";
    c.collection_name = "bench";
    c.embedding_dims = 384;
    c.history_db_path = dir / "history.db";
    c.embedder_provider = "fastembed";
    c.embedder_model = "BAAI/bge-small-en-v1.5";
    m.store = std::make_unique<memory::MemoryStore>(c, m.embedder);
    std::mt19937 rng(7);
    const char* words[] = {"market", "growth", "slide", "revenue", "team", "plan", "design", "quarter", "risk", "goal"};
    for (int batch = 0; batch < 100; ++batch) {
      nlohmann::ordered_json messages = nlohmann::ordered_json::array();
      for (int i = 0; i < 100; ++i) {
        std::string text = "note " + std::to_string(batch * 100 + i);
        for (int w = 0; w < 8; ++w) text += std::string(" ") + words[rng() % 10];
        messages.push_back({{"role", "user"}, {"content", text}});
      }
      m.store->add(messages, kScope);
    }
    // The first search reads the scope from the file; the benchmark times the searches after it.
    m.store->search("warm up", kScope, 8);
    return m;
  }();
  return f;
}

void BM_MemorySearch10k(benchmark::State& state) {
  auto& m = memory_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(m.store->search("revenue growth plan", kScope, 8));
}

void BM_MemoryQueryEmbeddingOnly(benchmark::State& state) {
  auto& m = memory_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(m.embedder->embed_one("revenue growth plan"));
}

void BM_MemoryAddOne(benchmark::State& state) {
  auto& m = memory_fixture();
  int n = 0;
  for (auto _ : state) {
    m.store->add(nlohmann::ordered_json::array({{{"role", "user"}, {"content", "extra note " + std::to_string(n++)}}}),
                 "presentation:22222222-2222-4222-8222-222222222222");
  }
}

// The peer: an exact scan over 10,000 vectors of 384, query already embedded, as a plain loop
// (`plain`) and as the store makes it.
void BM_ExactScan10k(benchmark::State& state, bool plain) {
  std::mt19937 rng(3);
  std::normal_distribution<float> normal;
  std::vector<float> rows(10000 * 384), norms(10000, 1.0f), query(384), scores(10000);
  for (auto& v : rows) v = normal(rng);
  for (auto& v : query) v = normal(rng);
  const auto pass = plain ? plain_cosine_scores : embeddings::cosine_scores;
  for (auto _ : state) {
    pass(query.data(), rows.data(), norms.data(), 10000, 384, scores.data());
    benchmark::DoNotOptimize(*std::max_element(scores.begin(), scores.end()));
  }
}

BENCHMARK(BM_IconQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconQueryEmbeddingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCosineLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCosinePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemorySearch10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryQueryEmbeddingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAddOne)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExactScan10k, plain_loop, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExactScan10k, store_pass, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
