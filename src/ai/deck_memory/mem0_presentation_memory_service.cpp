/*
 * Keeps texts about a deck in the shared memory and returns them as one bounded text. The public
 * store methods tag their input and pass it to store_text, while retrieve_context and
 * forget_presentation call the client themselves; all of them work on the scope made from the
 * prefix and the deck's UUID. Exceptions from a memory operation are logged and not passed on, so
 * the caller's work continues without memory. A MemoryRuntimeExit also clears the runtime flag
 * that these paths check first.
 */
#include "ai/deck_memory/mem0_presentation_memory_service.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "ai/deck_memory/chat_thread_scopes.hpp"
#include "core/logging/logging.hpp"
#include "core/ids/uuid_text.hpp"
#include "json/writers.hpp"
#include "memory/memory_settings.hpp"
#include "memory/shared_memory_client.hpp"
#include "util/type_name.hpp"
#include "util/utf8.hpp"

namespace qv::ai {

namespace {

std::shared_ptr<spdlog::logger> deck_memory_logger() { return core::get_logger("quorvalen.deck_memory"); }

// A string is taken as it is, without JSON quotes; other values are written as JSON with non-ASCII
// characters left readable.
std::string deck_memory_text_or_json(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::dumps_spaced(value, /*ensure_ascii=*/false);
}

// The order of the names decides, not the order in the object, and the first name present wins
// whatever it holds. The pointer refers into the object.
const Json* deck_memory_first_member(const Json& object, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto it = object.find(name); it != object.end()) return &*it;
  }
  return nullptr;
}

}  // namespace

// The limit counts code points, not bytes, and the mark comes on top: with limit 5, "abcdefgh"
// becomes "abcde" plus the mark.
std::string cut_memory_text(std::string_view text, std::size_t limit) {
  if (util::utf8::code_point_count(text) <= limit) return std::string(text);
  return util::utf8::prefix(text, limit) + std::string(MEMORY_TRUNCATED_MARK);
}

// Accepts a bare array or an object wrapping one. The result points into the answer, so the answer
// must outlive it; null means no list was found.
const Json* memory_answer_items(const Json& answer) {
  const Json* items = nullptr;
  if (answer.is_array()) {
    items = &answer;
  } else if (answer.is_object()) {
    items = deck_memory_first_member(answer, {"results", "memories", "items"});
  }
  return items && items->is_array() ? items : nullptr;
}

std::vector<std::string> memory_texts_from_answer(const Json& answer) {
  const Json* items = memory_answer_items(answer);
  std::vector<std::string> texts;
  if (!items) return texts;
  std::set<std::string> seen;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const Json* value = nullptr;
    // Null and empty values are passed over: {"memory": "", "text": "a"} gives "a". A value of
    // blanks only is still chosen, and the item is then dropped after trimming.
    for (const char* key : {"memory", "text", "data"}) {
      if (auto it = item.find(key); it != item.end() && !it->is_null() && !(it->is_string() && it->get_ref<const std::string&>().empty())) {
        value = &*it;
        break;
      }
    }
    if (!value) continue;
    std::string text = util::utf8::strip(value->is_string() ? value->get<std::string>() : json::dumps_spaced(*value, false));
    // Duplicates are judged after trimming, so "a" and " a " count once. The first occurrence
    // stays, which keeps the order of the answer.
    if (text.empty() || !seen.insert(text).second) continue;
    texts.push_back(std::move(text));
  }
  return texts;
}

// The settings are read once, here. As the shared service is built a single time, later changes to
// them do not reach it.
Mem0PresentationMemoryService::Mem0PresentationMemoryService()
    : enabled_(memory::memory_bool_setting("MEM0_ENABLED", true)),
      top_k_(memory::memory_int_setting("MEM0_TOP_K", 8)),
      max_context_chars_(memory::memory_int_setting("MEM0_MAX_CONTEXT_CHARS", 6000)),
      namespace_prefix_(memory::memory_text_setting("MEM0_PRESENTATION_NAMESPACE_PREFIX", "presentation")),
      chat_namespace_prefix_(chat_memory_namespace_prefix()) {}

std::optional<std::string> Mem0PresentationMemoryService::scope_key(std::string_view presentation_id) const {
  const auto uuid = core::parse_uuid(presentation_id);
  if (!uuid) return std::nullopt;
  return namespace_prefix_ + ":" + *uuid;
}

// Store, search and delete calls that start afterwards return at their first check, so the broken
// runtime is not called again by them.
void Mem0PresentationMemoryService::switch_off(const char* while_doing, const std::exception& error) {
  runtime_enabled_.store(false);
  deck_memory_logger()->error("Deck memory is disabled for this process: the memory runtime failed while {}: {}: {}", while_doing,
                  util::exception_type_name(error), error.what());
}

// The flags are checked before the shared client is requested, so a disabled memory never asks for
// it. Blank text is dropped before the id is looked at and causes no warning.
void Mem0PresentationMemoryService::store_text(std::string_view presentation_id, const std::string& text) {
  if (!enabled_ || !runtime_enabled_.load()) return;
  const auto client = memory::get_shared_mem0_client();
  if (!client || util::utf8::is_blank(text)) return;
  const auto scope = scope_key(presentation_id);
  if (!scope) {
    // The id is cut to 64 characters because it failed the check and could be any text of any
    // length.
    deck_memory_logger()->warn("Deck memory not written: presentation id '{}' is not a UUID",
                   util::utf8::prefix(presentation_id, 64));
    return;
  }
  // The cut takes the end of the text, so the tag at the front survives.
  const Json messages = Json::array({Json{{"role", "user"}, {"content", cut_memory_text(text)}}});
  try {
    // MemoryRuntimeExit must be caught before std::exception, its base; in the other order the
    // broad handler would take it and the memory would stay switched on.
    memory::run_shared_mem0_operation([&] { return client->add(messages, *scope, /*infer=*/false); });
  } catch (const memory::MemoryRuntimeExit& e) {
    switch_off("adding", e);
  } catch (const std::exception& e) {
    deck_memory_logger()->error("Could not store deck memory for presentation {}: {}: {}", *scope, util::exception_type_name(e),
                    e.what());
  }
}

void Mem0PresentationMemoryService::store_generation_context(std::string_view presentation_id,
                                                              const std::optional<std::string>& system_prompt,
                                                              const std::optional<std::string>& user_prompt,
                                                              const std::optional<std::string>& extracted_document_text,
                                                              const std::optional<std::string>& source_content,
                                                              const std::optional<std::string>& instructions) {
  // Each part is stored as a memory of its own, so a long document is cut alone and does not crowd
  // out the prompts. The table holds pointers to avoid copying the texts.
  const std::pair<const char*, const std::optional<std::string>*> parts[] = {
      {"[presentation_source_prompt]", &source_content},
      {"[presentation_generation_instructions]", &instructions},
      {"[outline_system_prompt]", &system_prompt},
      {"[outline_user_prompt]", &user_prompt},
      {"[document_extracted_text]", &extracted_document_text},
  };
  for (const auto& [tag, value] : parts) {
    // The first star follows the pointer, the second opens the optional. Absent and empty parts
    // are skipped, so no tag is stored without content.
    if (*value && !(*value)->empty()) store_text(presentation_id, std::string(tag) + "\n" + **value);
  }
}

void Mem0PresentationMemoryService::store_generated_outlines(std::string_view presentation_id, const Json* outlines) {
  // A null pointer and a JSON null both mean there are no outlines.
  if (!outlines || outlines->is_null()) return;
  store_text(presentation_id, "[generated_outlines]\n" + deck_memory_text_or_json(*outlines));
}

void Mem0PresentationMemoryService::store_slide_edit(std::string_view presentation_id,
                                                      std::optional<long long> slide_index,
                                                      std::string_view edit_prompt, const Json& edited_slide_content) {
  // The edited content comes last, so an overlong entry loses part of that before the index or the
  // user's prompt. An index of 3 is written as "slide_index=3".
  store_text(presentation_id, "[slide_edit]\nslide_index=" + (slide_index ? std::to_string(*slide_index) : "unknown") +
                                  "\nuser_edit_prompt=" + std::string(edit_prompt) +
                                  "\nedited_slide_content=" + deck_memory_text_or_json(edited_slide_content));
}

// Disabled memory, an invalid id, a failed search and a search without hits all give the empty
// text, so callers cannot tell them apart.
std::string Mem0PresentationMemoryService::retrieve_context(std::string_view presentation_id, std::string_view query) {
  if (!enabled_ || !runtime_enabled_.load()) return "";
  const auto client = memory::get_shared_mem0_client();
  if (!client) return "";
  const auto scope = scope_key(presentation_id);
  if (!scope) return "";
  Json answer;
  try {
    answer = memory::run_shared_mem0_operation([&] { return client->search(std::string(query), *scope, top_k_); });
  } catch (const memory::MemoryRuntimeExit& e) {
    switch_off("searching", e);
    return "";
  } catch (const std::exception& e) {
    deck_memory_logger()->error("Could not search deck memory for presentation {}: {}: {}", *scope, util::exception_type_name(e),
                    e.what());
    return "";
  }
  std::string joined;
  // Texts are joined in the order of the answer, so the cut below removes the last ones first. The
  // blank lines between them count towards the limit.
  for (const auto& text : memory_texts_from_answer(answer)) {
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  if (joined.empty()) return "";
  return cut_memory_text(joined, static_cast<std::size_t>(max_context_chars_));
}

void Mem0PresentationMemoryService::forget_presentation(std::string_view presentation_id) {
  if (!enabled_ || !runtime_enabled_.load()) return;
  const auto client = memory::get_shared_mem0_client();
  const auto scope = scope_key(presentation_id);
  const auto threads = chat_threads_scope_prefix(chat_namespace_prefix_, presentation_id);
  // All three are needed before anything is deleted; an id that is not a UUID gives neither scope
  // and ends here.
  if (!client || !scope || !threads) return;
  try {
    // The chat threads are kept under the deck as well, also those whose rows are long gone.
    memory::run_shared_mem0_operation([&] {
      // With both prefixes left at "presentation", this is "presentation:<id>" and the next call
      // takes the names beginning with "presentation:<id>:conversation:".
      client->delete_all(*scope);
      client->delete_all_under(*threads);
    });
  } catch (const memory::MemoryRuntimeExit& e) {
    switch_off("deleting", e);
  } catch (const std::exception& e) {
    deck_memory_logger()->error("Could not delete deck memory of presentation {}: {}: {}", *scope, util::exception_type_name(e),
                    e.what());
  }
}

// Built on the first call, once even when several threads arrive together. Callers share one
// runtime flag, so a switch-off met by one applies to them all.
Mem0PresentationMemoryService& MEM0_PRESENTATION_MEMORY_SERVICE() {
  static Mem0PresentationMemoryService service;
  return service;
}

}  // namespace qv::ai
