/*
 * Turns a member of the embedding-model enum into the embedding runtime's description of that
 * model. The member is first spelled out through a fixed table, and the spelling is then reduced
 * with embeddings::model_lookup_key. The runtime's own names go through the same function, so both
 * sides meet on one key however differently they are written. The lookup keeps pointers to the
 * runtime's entries instead of copies, so it relies on that list outliving the call.
 */
#include "assets/icons/fastembed_models.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <vector>

namespace qv::assets {

namespace {

using M = FastembedEmbeddingModel;

// A new enum member needs a row here and a larger array size. More rows than the size do not
// compile, while a member without a row gets an empty name.
constexpr std::array<std::pair<M, std::string_view>, 30> NAMES{{
    {M::AllMiniLML6V2, "AllMiniLML6V2"},
    {M::AllMiniLML6V2Q, "AllMiniLML6V2Q"},
    {M::AllMiniLML12V2, "AllMiniLML12V2"},
    {M::AllMiniLML12V2Q, "AllMiniLML12V2Q"},
    {M::BGEBaseENV15, "BGEBaseENV15"},
    {M::BGEBaseENV15Q, "BGEBaseENV15Q"},
    {M::BGELargeENV15, "BGELargeENV15"},
    {M::BGELargeENV15Q, "BGELargeENV15Q"},
    {M::BGESmallENV15, "BGESmallENV15"},
    {M::BGESmallENV15Q, "BGESmallENV15Q"},
    {M::NomicEmbedTextV1, "NomicEmbedTextV1"},
    {M::NomicEmbedTextV15, "NomicEmbedTextV15"},
    {M::NomicEmbedTextV15Q, "NomicEmbedTextV15Q"},
    {M::ParaphraseMLMiniLML12V2, "ParaphraseMLMiniLML12V2"},
    {M::ParaphraseMLMiniLML12V2Q, "ParaphraseMLMiniLML12V2Q"},
    {M::ParaphraseMLMpnetBaseV2, "ParaphraseMLMpnetBaseV2"},
    {M::BGESmallZHV15, "BGESmallZHV15"},
    {M::BGELargeZHV15, "BGELargeZHV15"},
    {M::ModernBertEmbedLarge, "ModernBertEmbedLarge"},
    {M::MultilingualE5Small, "MultilingualE5Small"},
    {M::MultilingualE5Base, "MultilingualE5Base"},
    {M::MultilingualE5Large, "MultilingualE5Large"},
    {M::MxbaiEmbedLargeV1, "MxbaiEmbedLargeV1"},
    {M::MxbaiEmbedLargeV1Q, "MxbaiEmbedLargeV1Q"},
    {M::GTEBaseENV15, "GTEBaseENV15"},
    {M::GTEBaseENV15Q, "GTEBaseENV15Q"},
    {M::GTELargeENV15, "GTELargeENV15"},
    {M::GTELargeENV15Q, "GTELargeENV15Q"},
    {M::ClipVitB32, "ClipVitB32"},
    {M::JinaEmbeddingsV2BaseCode, "JinaEmbeddingsV2BaseCode"},
}};

}  // namespace

// Scans the table from the top and gives an empty view for a value it does not hold. The views
// point at string literals, so they stay valid for the whole process.
std::string_view fastembed_model_name(FastembedEmbeddingModel model) {
  for (const auto& [member, name] : NAMES) {
    if (member == model) return name;
  }
  return {};
}

const embeddings::EmbeddingModelInfo& resolve_fastembed_model(FastembedEmbeddingModel model) {
  std::map<std::string, const embeddings::EmbeddingModelInfo*> by_key;
  std::vector<std::string> names;
  for (const auto& info : embeddings::supported_embedding_models()) {
    // emplace keeps the first entry when two names reduce to the same key, so the runtime's order
    // decides between them.
    by_key.emplace(embeddings::model_lookup_key(info.name), &info);
    names.push_back(info.name);
  }
  const std::string member(fastembed_model_name(model));
  if (auto found = by_key.find(embeddings::model_lookup_key(member)); found != by_key.end()) return *found->second;
  // Sorted only on the way to the error, so the message does not depend on the order in which the
  // runtime lists its models.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  throw std::invalid_argument("Unsupported model: " + member + ". Supported models: " + joined);
}

}  // namespace qv::assets
