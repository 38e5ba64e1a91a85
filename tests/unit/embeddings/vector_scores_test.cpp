// The scoring pass of icon search and the memory store against a plain double-precision loop,
// for lengths that do and do not fill the eight partial sums.
#include "embeddings/vector_scores.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace qv::embeddings {
namespace {

// Checks dot_product, vector_length and cosine_scores on seeded random vectors. The reference sums
// in double and takes an offset, so one function serves a single vector and a row inside a flat
// matrix.
double exact_dot(const std::vector<float>& a, const std::vector<float>& b, std::size_t offset, std::size_t dims) {
  double sum = 0;
  for (std::size_t i = 0; i < dims; ++i) sum += double(a[i]) * b[offset + i];
  return sum;
}

TEST(VectorScores, DotProductMatchesAPlainSumForEveryTailLength) {
  std::mt19937 rng(11);
  std::normal_distribution<float> normal;
  // The lengths sit around multiples of eight: 384 is 48 * 8, 383 leaves a tail of seven, 385 a
  // tail of one, and 0 must give 0.
  for (std::size_t dims : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 383u, 384u, 385u}) {
    std::vector<float> a(dims), b(dims);
    for (auto& v : a) v = normal(rng);
    for (auto& v : b) v = normal(rng);
    EXPECT_NEAR(dot_product(a.data(), b.data(), dims), exact_dot(a, b, 0, dims), 1e-4 * (1 + std::sqrt(double(dims))))
        << "dims " << dims;
  }
}

TEST(VectorScores, CosineScoresEachRowAndGivesZeroForAZeroLength) {
  constexpr std::size_t dims = 13;
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  std::vector<float> query(dims), rows(4 * dims);
  for (auto& v : query) v = normal(rng);
  for (auto& v : rows) v = normal(rng);
  for (std::size_t i = 0; i < dims; ++i) rows[2 * dims + i] = 0;            // a zero row
  // The factor cancels out: -2|q|² / (|q| * 2|q|) = -1.
  for (std::size_t i = 0; i < dims; ++i) rows[3 * dims + i] = -2 * query[i];  // opposite direction
  std::vector<float> norms;
  for (std::size_t r = 0; r < 4; ++r) norms.push_back(vector_length(rows.data() + r * dims, dims));
  // Filled with 99, which no cosine can be, so a row left unwritten fails.
  std::vector<float> scores(4, 99);
  cosine_scores(query.data(), rows.data(), norms.data(), 4, dims, scores.data());
  const double qn = vector_length(query.data(), dims);
  for (std::size_t r : {0u, 1u})
    EXPECT_NEAR(scores[r], exact_dot(query, rows, r * dims, dims) / (qn * norms[r]), 1e-5);
  // Compared exactly: a zero length must give 0 itself, where a plain division 0/0 would give NaN.
  EXPECT_EQ(scores[2], 0.0f);
  EXPECT_NEAR(scores[3], -1.0f, 1e-5);
  std::vector<float> zero(dims, 0.0f);
  cosine_scores(zero.data(), rows.data(), norms.data(), 4, dims, scores.data());
  for (float s : scores) EXPECT_EQ(s, 0.0f);
}

}  // namespace
}  // namespace qv::embeddings
