#pragma once
// Cosine similarity of one query vector with many stored ones: the inner loop of icon search
// and of the memory store. Both hold their rows in one contiguous array with each row's length
// computed once, so a search is one pass of dot products over that array.
#include <cstddef>

namespace qv::embeddings {

// The Euclidean length of `v` (summed in double).
float vector_length(const float* v, std::size_t dims);

// The dot product of two vectors of `dims` floats. Summed in eight interleaved partial sums so
// the compiler can keep them in vector registers; a plain running sum must be added in order
// and runs several times slower.
float dot_product(const float* a, const float* b, std::size_t dims);

// The cosine similarities of `query` with each row of `rows` (count rows of `dims` floats whose
// lengths are `norms`) into `scores`; 0 where a length product is 0.
void cosine_scores(const float* query, const float* rows, const float* norms, std::size_t count, std::size_t dims,
                   float* scores);

}  // namespace qv::embeddings
