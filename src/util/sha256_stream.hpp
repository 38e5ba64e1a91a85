#pragma once
// SHA-256 of data that arrives in pieces (a file checked as it downloads), on OpenSSL 3.
#include <string>
#include <string_view>

namespace qv::util {

class Sha256Stream {
 public:
  Sha256Stream();  // throws crypto::CryptoError when OpenSSL cannot
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view data);
  // 64 lower-case hex digits of everything given so far; the stream is spent afterwards.
  std::string final_hex();

 private:
  void* ctx_;  // EVP_MD_CTX
};

}  // namespace qv::util
