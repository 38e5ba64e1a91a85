#include "core/ids/uuid_hex.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <random>

namespace qv::core {

namespace {

// Ids are drawn often (every row struct starts with a fresh one, rows read from the database
// included), so OpenSSL's generator is asked for a block of them at a time instead of once per
// id; a forked child never hands out ids of its parent's block.
constexpr std::size_t kIdsPerBlock = 32;

std::atomic<unsigned> g_forks{0};

struct RandomBlock {
  unsigned char bytes[16 * kIdsPerBlock];
  std::size_t used = sizeof bytes;
  unsigned forks = 0;
};

thread_local RandomBlock t_block;

void count_fork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

void random_id_bytes(unsigned char (&out)[16]) {
  static const bool registered = (pthread_atfork(nullptr, nullptr, count_fork), true);
  (void)registered;
  RandomBlock& block = t_block;
  const unsigned forks = g_forks.load(std::memory_order_relaxed);
  if (block.used == sizeof block.bytes || block.forks != forks) {
    if (RAND_bytes(block.bytes, sizeof block.bytes) != 1) {
      std::random_device device;
      for (auto& b : block.bytes) b = static_cast<unsigned char>(device());
    }
    block.used = 0;
    block.forks = forks;
  }
  std::memcpy(out, block.bytes + block.used, 16);
  // Bytes handed out are not kept.
  std::memset(block.bytes + block.used, 0, 16);
  block.used += 16;
}

}  // namespace

std::string uuid4_hex() {
  unsigned char bytes[16];
  random_id_bytes(bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

}  // namespace qv::core
