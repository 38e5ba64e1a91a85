/*
 * Scores rows against a query by dividing each dot product by the product of both lengths.
 */
#include "embeddings/vector_scores.hpp"

#include <cmath>

namespace qv::embeddings {

float vector_length(const float* v, std::size_t dims) {
  double sum = 0;
  for (std::size_t i = 0; i < dims; ++i) sum += static_cast<double>(v[i]) * v[i];
  return static_cast<float>(std::sqrt(sum));
}

float dot_product(const float* a, const float* b, std::size_t dims) {
  constexpr std::size_t LANES = 8;
  float partial[LANES] = {};
  std::size_t i = 0;
  // With dims 20, two blocks cover elements 0 to 15 and the loop after them adds 16 to 19.
  for (; i + LANES <= dims; i += LANES)
    for (std::size_t k = 0; k < LANES; ++k) partial[k] += a[i + k] * b[i + k];
  float sum = 0;
  for (; i < dims; ++i) sum += a[i] * b[i];
  for (float p : partial) sum += p;
  return sum;
}

void cosine_scores(const float* query, const float* rows, const float* norms, std::size_t count, std::size_t dims,
                   float* scores) {
  const float query_norm = vector_length(query, dims);
  for (std::size_t r = 0; r < count; ++r) {
    const float denominator = query_norm * norms[r];
    // A zero vector has no direction; the test avoids 0/0, which would give NaN.
    scores[r] = denominator == 0 ? 0.0f : dot_product(query, rows + r * dims, dims) / denominator;
  }
}

}  // namespace qv::embeddings
