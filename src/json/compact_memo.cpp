#include "json/compact_memo.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "json/spaced_to_compact.hpp"

namespace qv::json {

namespace {

// Below this a text is rewritten in about the time a lookup takes.
constexpr size_t SHORTEST_MEMOIZED = 256;

// Lists are answered by several workers at once; each shard has a lock of its own, held for a
// lookup and the copy of one text. A lookup that finds its text where lists keep finding them
// (the current generation) only reads, under the lock shared with the other lookups: under an
// exclusive one, four lists at once met on a shard often enough to wait in the kernel about five
// times an answer.
constexpr size_t SHARDS = 16;

// Each shard keeps two generations: entries go into the current one, and when that is full the
// previous one is dropped and the current one becomes it. A text looked up in the previous
// generation moves back into the current one, so what lists keep asking for stays, and what
// nobody asked for since is gone after two turns.
constexpr size_t GENERATION_BYTES = COMPACT_MEMO_BUDGET / SHARDS / 2;

// How a text was turned into the kept form: none for the compact form, else the reading.
using Rewrite = TextReading;

struct Entry {
  std::string spaced;
  std::string compact;
  Rewrite rewrite = nullptr;
  size_t bytes() const { return spaced.size() + compact.size(); }
};

struct Generation {
  // Keyed by the text's hash; two texts of one hash take turns in one entry.
  std::unordered_map<std::uint64_t, Entry> entries;
  size_t bytes = 0;
};

struct Shard {
  std::shared_mutex mutex;
  Generation current;
  Generation previous;

  void insert(std::uint64_t hash, Entry entry) {
    if (entry.bytes() > GENERATION_BYTES) return;
    if (current.bytes + entry.bytes() > GENERATION_BYTES) {
      previous = std::move(current);
      current = Generation{};
    }
    auto [it, inserted] = current.entries.try_emplace(hash);
    if (!inserted) current.bytes -= it->second.bytes();
    current.bytes += entry.bytes();
    it->second = std::move(entry);
  }

  // Appends the memoized form of `text` from the current generation; false when it is not
  // there. Only reads: lists look their texts up side by side under the shared lock.
  bool append_current(std::uint64_t hash, Rewrite rewrite, std::string_view text, std::string& out) const {
    const auto it = current.entries.find(hash);
    if (it == current.entries.end() || it->second.rewrite != rewrite || it->second.spaced != text) return false;
    out += it->second.compact;
    return true;
  }

  // The same from the previous generation, moving the entry back into the current one: under
  // the exclusive lock.
  bool append_previous(std::uint64_t hash, Rewrite rewrite, std::string_view text, std::string& out) {
    auto it = previous.entries.find(hash);
    if (it == previous.entries.end() || it->second.rewrite != rewrite || it->second.spaced != text) return false;
    out += it->second.compact;
    Entry entry = std::move(it->second);
    previous.bytes -= entry.bytes();
    previous.entries.erase(it);
    insert(hash, std::move(entry));
    return true;
  }
};

std::array<Shard, SHARDS>& shards() {
  static std::array<Shard, SHARDS> all;
  return all;
}

// Which entry a text would have. A lookup reads the whole text twice (this hash and the compare
// with the entry's), so the hash takes it in four independent lanes, 32 bytes a turn, where a
// byte-serial hash waits on one chain of multiplies. Each step is invertible for a given word,
// so texts of one length that differ anywhere never share a hash through that word.
std::uint64_t text_hash(std::string_view text) {
  constexpr std::uint64_t MIX = 0x9E3779B97F4A7C15ull;
  std::uint64_t lanes[4] = {MIX, MIX + 1, MIX + 2, MIX + 3};
  auto take = [&](const char* block) {
    for (size_t i = 0; i < 4; ++i) {
      std::uint64_t word;
      std::memcpy(&word, block + 8 * i, sizeof word);
      lanes[i] = (lanes[i] ^ word) * MIX;
      lanes[i] ^= lanes[i] >> 29;
    }
  };
  size_t at = 0;
  for (; at + 32 <= text.size(); at += 32) take(text.data() + at);
  char tail[32] = {};
  std::memcpy(tail, text.data() + at, text.size() - at);
  take(tail);
  std::uint64_t hash = text.size();
  for (const std::uint64_t lane : lanes) {
    hash = (hash ^ lane) * MIX;
    hash ^= hash >> 32;
  }
  return hash;
}

// The memoized form of `text` made by `rewrite` (the compact form when none).
bool append_memoized(std::string& out, std::string_view text, Rewrite rewrite) {
  std::uint64_t hash = text_hash(text);
  // A reading's entry never answers for the compact form of the same text, nor one reading for
  // another: the reading is part of the key.
  if (rewrite) hash ^= std::hash<const void*>{}(reinterpret_cast<const void*>(rewrite)) * 0x9E3779B97F4A7C15ull;
  // The shard from the high bits, the map's buckets from the low ones.
  Shard& shard = shards()[(hash >> 56) % SHARDS];
  {
    std::shared_lock lock(shard.mutex);
    if (shard.append_current(hash, rewrite, text, out)) return true;
  }
  {
    std::unique_lock lock(shard.mutex);
    if (shard.append_current(hash, rewrite, text, out) || shard.append_previous(hash, rewrite, text, out)) return true;
  }
  // Rewritten outside the lock; a text that is not in the stored form is not kept (the caller
  // reads it the slow way, each time).
  const size_t start = out.size();
  if (!(rewrite ? rewrite(out, text) : append_compact_from_spaced(out, text))) {
    out.resize(start);
    return false;
  }
  Entry entry{std::string(text), out.substr(start), rewrite};
  std::unique_lock lock(shard.mutex);
  shard.insert(hash, std::move(entry));
  return true;
}

}  // namespace

bool append_compact_from_spaced_memoized(std::string& out, std::string_view text) {
  if (text.size() < SHORTEST_MEMOIZED) return append_compact_from_spaced(out, text);
  return append_memoized(out, text, nullptr);
}

bool append_reading_memoized(std::string& out, std::string_view text, TextReading read) {
  if (text.size() < SHORTEST_MEMOIZED) {
    const size_t start = out.size();
    if (read(out, text)) return true;
    out.resize(start);
    return false;
  }
  return append_memoized(out, text, read);
}

CompactMemoSize compact_memo_size() {
  CompactMemoSize size;
  for (auto& shard : shards()) {
    std::shared_lock lock(shard.mutex);
    for (const Generation* g : {&shard.current, &shard.previous}) {
      size.entries += g->entries.size();
      size.bytes += g->bytes;
    }
  }
  return size;
}

}  // namespace qv::json
