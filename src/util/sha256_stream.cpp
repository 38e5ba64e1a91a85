/*
 * Feeds data piece by piece into one OpenSSL digest context and gives the result as hex. update
 * may run any number of times, but not after final_hex, which finalizes the context.
 */
#include "util/sha256_stream.hpp"

#include <openssl/evp.h>

#include "util/crypto.hpp"

namespace qv::util {

namespace {
EVP_MD_CTX* ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx(ctx_), EVP_sha256(), nullptr) != 1) {
    // No destructor runs when a constructor throws, so the context is freed here; EVP_MD_CTX_free
    // accepts null.
    EVP_MD_CTX_free(ctx(ctx_));
    throw crypto::CryptoError("digest failed");
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx(ctx_)); }

void Sha256Stream::update(std::string_view data) {
  if (EVP_DigestUpdate(ctx(ctx_), data.data(), data.size()) != 1) throw crypto::CryptoError("digest failed");
}

std::string Sha256Stream::final_hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx(ctx_), out, &len) != 1) throw crypto::CryptoError("digest failed");
  return crypto::hex_encode(std::string_view(reinterpret_cast<const char*>(out), len));
}

}  // namespace qv::util
