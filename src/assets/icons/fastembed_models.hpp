#pragma once
// The names of the embedding models the icon index can be built with, and how a name becomes a
// model of the embedding runtime.
#include <string>
#include <string_view>

#include "embeddings/embedding_models.hpp"

namespace qv::assets {

enum class FastembedEmbeddingModel {
  AllMiniLML6V2, AllMiniLML6V2Q, AllMiniLML12V2, AllMiniLML12V2Q, BGEBaseENV15, BGEBaseENV15Q, BGELargeENV15,
  BGELargeENV15Q, BGESmallENV15, BGESmallENV15Q, NomicEmbedTextV1, NomicEmbedTextV15, NomicEmbedTextV15Q,
  ParaphraseMLMiniLML12V2, ParaphraseMLMiniLML12V2Q, ParaphraseMLMpnetBaseV2, BGESmallZHV15, BGELargeZHV15,
  ModernBertEmbedLarge, MultilingualE5Small, MultilingualE5Base, MultilingualE5Large, MxbaiEmbedLargeV1,
  MxbaiEmbedLargeV1Q, GTEBaseENV15, GTEBaseENV15Q, GTELargeENV15, GTELargeENV15Q, ClipVitB32,
  JinaEmbeddingsV2BaseCode,
};

// The member's name, which is also its value ("AllMiniLML6V2").
std::string_view fastembed_model_name(FastembedEmbeddingModel model);

// The runtime's model whose lookup key (embeddings::model_lookup_key) is the member name's;
// std::invalid_argument "Unsupported model: <member>. Supported models: <all full names, sorted,
// joined by ", ">" when the runtime has none.
const embeddings::EmbeddingModelInfo& resolve_fastembed_model(FastembedEmbeddingModel model);

}  // namespace qv::assets
