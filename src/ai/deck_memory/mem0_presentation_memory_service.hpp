#pragma once
// The deck memory: short tagged texts scoped to one presentation (the prompts and documents it
// was generated from, its outlines, every slide edit), written and searched by meaning so that
// later steps can give a model context. Best effort everywhere: with memory off, missing or
// failing, writes do nothing and context is "", and no call ever throws for a store failure.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::ai {

inline constexpr std::size_t MEMORY_TEXT_LIMIT = 20000;
inline constexpr std::string_view MEMORY_TRUNCATED_MARK = "\n\n[TRUNCATED]";

// A text longer than `limit` code points keeps its first `limit` and gains "\n\n[TRUNCATED]".
std::string cut_memory_text(std::string_view text, std::size_t limit = MEMORY_TEXT_LIMIT);

// The entries of a store answer: a mapping's `results` (else `memories`, else `items`) or a bare
// list; nullptr when there is no list.
const Json* memory_answer_items(const Json& answer);

// The texts of a store answer, in order: a mapping's `results` (else `memories`, else `items`)
// or a bare list; each mapping's `memory`, else `text`, else `data`; trimmed, empty ones and
// repeats dropped.
std::vector<std::string> memory_texts_from_answer(const Json& answer);

class Mem0PresentationMemoryService {
 public:
  // Reads MEM0_ENABLED, MEM0_TOP_K, MEM0_MAX_CONTEXT_CHARS and MEM0_PRESENTATION_NAMESPACE_PREFIX.
  Mem0PresentationMemoryService();

  // Up to five entries, each only when non-empty, in this order: source prompt, generation
  // instructions, outline system prompt, outline user prompt, extracted document text.
  void store_generation_context(std::string_view presentation_id, const std::optional<std::string>& system_prompt,
                                const std::optional<std::string>& user_prompt,
                                const std::optional<std::string>& extracted_document_text,
                                const std::optional<std::string>& source_content,
                                const std::optional<std::string>& instructions);
  // One "[generated_outlines]" entry; nothing for a null or absent outline.
  void store_generated_outlines(std::string_view presentation_id, const Json* outlines);
  // One "[slide_edit]" entry; an absent index is written as "unknown".
  void store_slide_edit(std::string_view presentation_id, std::optional<long long> slide_index,
                        std::string_view edit_prompt, const Json& edited_slide_content);
  // The best matches of the deck's scope joined by blank lines and cut at the context limit;
  // "" when memory is off, nothing matches or the search fails.
  std::string retrieve_context(std::string_view presentation_id, std::string_view query);

  // Removes every entry of the deck's scope and of its chat threads' scopes, for a deck that is
  // deleted; best effort like the rest.
  void forget_presentation(std::string_view presentation_id);

  bool enabled() const { return enabled_; }
  bool runtime_enabled() const { return runtime_enabled_.load(); }
  int top_k() const { return top_k_; }
  int max_context_chars() const { return max_context_chars_; }
  const std::string& namespace_prefix() const { return namespace_prefix_; }
  // "<prefix>:<presentation id>" for a UUID in any usual form; none for anything else.
  std::optional<std::string> scope_key(std::string_view presentation_id) const;

 private:
  void store_text(std::string_view presentation_id, const std::string& text);
  void switch_off(const char* while_doing, const std::exception& error);

  bool enabled_;
  std::atomic<bool> runtime_enabled_{true};
  int top_k_;
  int max_context_chars_;
  std::string namespace_prefix_;
  std::string chat_namespace_prefix_;  // the chat memory's, under which the deck's threads are kept
};

Mem0PresentationMemoryService& MEM0_PRESENTATION_MEMORY_SERVICE();

}  // namespace qv::ai
