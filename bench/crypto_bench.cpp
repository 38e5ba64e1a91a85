// The MAC and digest of a session token or API key on many threads at once: this library's
// kept per-thread contexts beside OpenSSL's one-shot calls, which look the algorithm up by name
// under a process-wide lock on every call.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "util/crypto.hpp"

namespace {

const std::string kKey = "a 43-character signing key of a session....";
// The signed part of a session token, about as long as the server's own.
const std::string kToken =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiI4MjhjNTlmZi0yMGRiLTRiYmUtYmYwOS05ZDE3MDE2OTY4ZGIiLCJhdiI6"
    "MSwiYXVkIjoicXVvcnZhbGVuOmF1dGgiLCJleHAiOjE3NjkxMDAwMDB9";

void BM_HmacKeptContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::util::crypto::hmac_sha256(kKey, kToken));
}

void BM_HmacOneShotPeer(benchmark::State& state) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()),
                                  reinterpret_cast<const unsigned char*>(kToken.data()), kToken.size(), out, &len));
  }
}

void BM_Sha256KeptContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::util::crypto::sha256(kToken));
}

void BM_Sha256OneShotPeer(benchmark::State& state) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) benchmark::DoNotOptimize(EVP_Digest(kToken.data(), kToken.size(), out, &len, EVP_sha256(), nullptr));
}

}  // namespace

BENCHMARK(BM_HmacKeptContext)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_HmacOneShotPeer)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_Sha256KeptContext)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_Sha256OneShotPeer)->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK_MAIN();
