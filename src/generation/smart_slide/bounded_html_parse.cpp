#include "generation/smart_slide/bounded_html_parse.hpp"

#include <sys/mman.h>

#include <array>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace qv::generation {

namespace {

// Every block carries its size class in front, so that a freed block serves the next request of
// its class: gumbo frees as much as it keeps (token buffers, vectors that grew).
constexpr std::size_t BLOCK_HEADER = 16;
constexpr std::size_t SMALL_LIMIT = 4096;              // classes of 16 bytes up to here
constexpr std::size_t SMALL_CLASSES = SMALL_LIMIT / 16 + 1;
constexpr std::size_t SIZE_CLASSES = SMALL_CLASSES + 64;  // then powers of two
// Elements created but not yet seen in the tree; gumbo places an element before it asks for the
// blocks of the next token, so a few suffice.
constexpr std::size_t WATCHED = 4;

}  // namespace

struct BoundedHtmlParse::Arena {
  char* base = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  // Nodes from an element of depth max_depth up to the null above the document: the element,
  // its ancestors in the fragment, the html element and the document.
  std::size_t max_chain = 0;
  std::array<const GumboNode*, WATCHED> watched{};
  std::size_t watched_count = 0;
  std::array<void*, SIZE_CLASSES> free_blocks{};
  std::jmp_buf* escape = nullptr;
  HtmlParseRefusal refusal = HtmlParseRefusal::none;
};

namespace {

using Arena = BoundedHtmlParse::Arena;

struct SizeClass {
  std::size_t index;
  std::size_t bytes;
};

SizeClass size_class(std::size_t request) {
  const std::size_t total = (request + BLOCK_HEADER + 15) & ~std::size_t{15};
  if (total <= SMALL_LIMIT) return {total / 16, total};
  const auto shift = static_cast<std::size_t>(std::bit_width(total - 1));
  return {SMALL_CLASSES + shift, std::size_t{1} << shift};
}

// A pointer read out of the parser's blocks is followed only when it points at a whole node
// inside this arena; any other value (a block of another kind that had a node's size) ends the
// walk instead of being read.
bool is_arena_node(const Arena& a, const GumboNode* node) {
  const auto* at = reinterpret_cast<const char*>(node);
  return at >= a.base + BLOCK_HEADER && at + sizeof(GumboNode) <= a.base + a.used &&
         reinterpret_cast<std::uintptr_t>(at) % alignof(GumboNode) == 0;
}

// Whether the elements watched so far, those already placed, lie within the depth.
bool watched_within_depth(Arena& a) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < a.watched_count; ++i) {
    const GumboNode* node = a.watched[i];
    // Read as a plain number: a block of another kind that had a node's size holds no node type.
    std::underlying_type_t<GumboNodeType> type = 0;
    std::memcpy(&type, reinterpret_cast<const char*>(node) + offsetof(GumboNode, type), sizeof(type));
    if (type != GUMBO_NODE_ELEMENT && type != GUMBO_NODE_TEMPLATE) continue;
    if (node->parent == nullptr) {
      a.watched[kept++] = node;  // not placed yet
      continue;
    }
    std::size_t chain = 0;
    for (const GumboNode* at = node; at != nullptr && chain <= a.max_chain; at = at->parent) {
      if (!is_arena_node(a, at)) break;
      ++chain;
    }
    if (chain > a.max_chain) return false;
  }
  a.watched_count = kept;
  return true;
}

[[noreturn]] void end_parse(Arena& a, HtmlParseRefusal why) {
  a.refusal = why;
  std::longjmp(*a.escape, 1);
}

void watch(Arena& a, const GumboNode* node) {
  if (a.watched_count == WATCHED) {
    std::memmove(a.watched.data(), a.watched.data() + 1, (WATCHED - 1) * sizeof(a.watched[0]));
    --a.watched_count;
  }
  a.watched[a.watched_count++] = node;
}

// Called by the parser's C code: nothing here may own anything that needs destroying, since
// end_parse leaves through these frames.
void* arena_allocate(void* userdata, std::size_t size) {
  Arena& a = *static_cast<Arena*>(userdata);
  if (!watched_within_depth(a)) end_parse(a, HtmlParseRefusal::too_deep);
  const SizeClass cls = size_class(size);
  char* block = nullptr;
  if (void* reused = a.free_blocks[cls.index]) {
    std::memcpy(&a.free_blocks[cls.index], reused, sizeof(void*));
    block = static_cast<char*>(reused) - BLOCK_HEADER;
    std::memset(block + BLOCK_HEADER, 0, size < sizeof(GumboNode) ? size : sizeof(GumboNode));
  } else {
    if (cls.bytes > a.capacity - a.used) end_parse(a, HtmlParseRefusal::too_large);
    block = a.base + a.used;  // fresh pages read as zero
    a.used += cls.bytes;
  }
  const auto index = static_cast<std::uint32_t>(cls.index);
  std::memcpy(block, &index, sizeof(index));
  void* payload = block + BLOCK_HEADER;
  if (size == sizeof(GumboNode)) watch(a, static_cast<const GumboNode*>(payload));
  return payload;
}

void arena_free(void* userdata, void* payload) {
  if (payload == nullptr) return;
  Arena& a = *static_cast<Arena*>(userdata);
  for (std::size_t i = 0; i < a.watched_count; ++i)
    if (a.watched[i] == payload) {
      std::memmove(a.watched.data() + i, a.watched.data() + i + 1, (a.watched_count - i - 1) * sizeof(a.watched[0]));
      --a.watched_count;
      break;
    }
  std::uint32_t index = 0;
  std::memcpy(&index, static_cast<char*>(payload) - BLOCK_HEADER, sizeof(index));
  std::memcpy(payload, &a.free_blocks[index], sizeof(void*));
  a.free_blocks[index] = payload;
}

// The frame that end_parse returns to. It holds nothing that a jump past the parser's frames
// could leave undestroyed.
const GumboOutput* parse_or_end(Arena& a, const GumboOptions& options, std::string_view html) {
  std::jmp_buf escape;
  a.escape = &escape;
  if (setjmp(escape) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
}

}  // namespace

BoundedHtmlParse::BoundedHtmlParse(std::string_view html, std::size_t max_depth, std::size_t memory)
    : arena_(std::make_unique<Arena>()) {
  Arena& a = *arena_;
  void* base = mmap(nullptr, memory, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  a.base = static_cast<char*>(base);
  a.capacity = memory;
  a.max_chain = max_depth + 2;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &arena_allocate;
  options.deallocator = &arena_free;
  options.userdata = &a;
  options.fragment_context = GUMBO_TAG_BODY;
  options.max_errors = 0;  // errors are not needed and cost memory on hostile input
  const GumboOutput* output = parse_or_end(a, options, html);
  a.escape = nullptr;
  // The last elements may have been placed after the parser's last request for memory.
  if (output != nullptr && !watched_within_depth(a)) {
    output = nullptr;
    a.refusal = HtmlParseRefusal::too_deep;
  }
  output_ = output;
  refusal_ = a.refusal;
}

BoundedHtmlParse::~BoundedHtmlParse() {
  if (arena_ && arena_->base != nullptr) munmap(arena_->base, arena_->capacity);
}

}  // namespace qv::generation
