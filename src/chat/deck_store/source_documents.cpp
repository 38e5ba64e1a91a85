/*
 * Collects text from the deck's recorded files under one character budget that all of them share,
 * and packs it into a single JSON reply. Each file is resolved, converted in a scratch folder,
 * stripped and cut to what earlier files left over; a file that fails adds an error entry and the
 * loop goes on. The indexed memory is queried just when no file gave text, and the errors gathered
 * until then travel with that reply too. Lengths are code points, not bytes, so the budget means
 * the same for any script.
 */
#include "chat/deck_store/source_documents.hpp"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_reads.hpp"
#include "chat/deck_store/deck_services.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

constexpr const char* TRUNCATION_MARKER = "\n[Document content truncated]";
constexpr const char* DEFAULT_MEMORY_QUERY = "uploaded source document extracted PDF document text summary";

long long length_of(const std::string& text) { return static_cast<long long>(util::utf8::code_point_count(text)); }

Json result(bool found, const char* source, Json documents, Json errors, const std::string& message) {
  Json out = Json::object();
  out["found"] = found;
  out["source"] = source;
  // Counted before the move in the next statement, which would leave `documents` without its
  // items.
  out["count"] = documents.size();
  out["documents"] = std::move(documents);
  out["errors"] = std::move(errors);
  out["message"] = message;
  return out;
}

}  // namespace

long long source_document_budget(std::optional<long long> max_chars) {
  // A negative request is not 0, so -5 is raised to 1000 rather than replaced by 12000; 50000
  // comes down to 30000.
  const long long asked = max_chars && *max_chars != 0 ? *max_chars : DEFAULT_SOURCE_DOCUMENT_CHARS;
  return std::min(std::max(asked, MIN_SOURCE_DOCUMENT_CHARS), MAX_SOURCE_DOCUMENT_CHARS);
}

std::string trim_document_text(const std::string& text, long long limit) {
  std::string stripped = util::utf8::strip(text);
  if (stripped.empty() || length_of(stripped) <= limit) return stripped;
  // The marker is added after the cut, so the result can be longer than `limit` by its 29
  // characters: a limit of 1000 gives at most 1029. A negative limit counts as 0.
  return util::utf8::rstrip(util::utf8::prefix(stripped, static_cast<size_t>(std::max(0LL, limit)))) + TRUNCATION_MARKER;
}

Json read_source_documents(const PresentationChatMemoryLayer& store, const std::optional<std::string>& query,
                           std::optional<long long> max_chars) {
  const auto presentation = store.get_presentation();
  if (!presentation)
    return Json{{"found", false}, {"message", "Presentation not found."}, {"documents", Json::array()}};
  const long long budget = source_document_budget(max_chars);

  std::vector<std::string> paths;
  // Entries that are not strings or are blank are dropped here, so they appear neither as errors
  // nor in `omitted_count`.
  if (presentation->file_paths.is_array())
    for (const auto& p : presentation->file_paths)
      if (p.is_string() && !util::utf8::is_blank(p.get<std::string>())) paths.push_back(p.get<std::string>());

  Json documents = Json::array();
  Json errors = Json::array();
  long long remaining = budget;
  // With a budget of 12000, a first file of 9000 characters leaves 3000 for the second. A cut file
  // also pays for its marker, which can take `remaining` below zero, hence the test for more than
  // 0 and not for inequality.
  for (size_t i = 0; i < paths.size() && remaining > 0; ++i) {
    std::string name = std::filesystem::path(paths[i]).filename().string();
    if (name.empty()) name = "Document " + std::to_string(i + 1);
    std::string text;
    try {
      const auto& temp = core::TEMP_FILE_SERVICE();
      const auto resolved = temp.resolve_temp_path(paths[i], true);
      const auto scratch = temp.create_scratch_dir();
      // The scratch folder holds converted copies only; it goes as soon as the text is read.
      struct RemoveScratch {
        std::filesystem::path path;
        // Runs on the normal exit and also when load_document_text throws. The error_code overload
        // keeps a failed removal from throwing out of the destructor, which would end the program.
        ~RemoveScratch() {
          std::error_code ec;
          std::filesystem::remove_all(path, ec);
        }
      } remove_scratch{scratch};
      text = DECK_STORE_SERVICES().load_document_text(resolved.string(), presentation->language, scratch.string());
    } catch (const std::exception& e) {
      errors.push_back(Json{{"name", name}, {"error", e.what()}});
      // A failed file costs nothing: `remaining` is lowered only for text that was kept, so the
      // next file gets the same allowance.
      continue;
    }
    const std::string source = util::utf8::strip(text);
    const std::string content = trim_document_text(source, remaining);
    if (content.empty()) {
      errors.push_back(Json{{"name", name}, {"error", "No text was extracted."}});
      continue;
    }
    documents.push_back(
        Json{{"index", i}, {"name", name}, {"content", content}, {"truncated", length_of(source) > length_of(content)}});
    remaining -= length_of(content);
  }

  if (!documents.empty()) {
    const long long read = static_cast<long long>(documents.size());
    // Files never tried because the budget ran out: of 5 paths with 2 read and 1 failed, 2 are
    // omitted. `read` is taken first because `documents` is moved away below.
    const long long omitted = std::max(0LL, static_cast<long long>(paths.size()) - read - static_cast<long long>(errors.size()));
    Json out = result(true, "uploaded_files", std::move(documents), std::move(errors),
                      "Read " + std::to_string(read) + " source document(s).");
    out["omitted_count"] = omitted;
    // The message stays last, as in every other result.
    Json message = out["message"];
    out.erase("message");
    out["message"] = message;
    return out;
  }

  const std::string memory_query =
      query && !util::utf8::is_blank(*query) ? util::utf8::strip(*query) : std::string(DEFAULT_MEMORY_QUERY);
  const std::string memory = retrieve_context(store, memory_query);
  if (!util::utf8::is_blank(memory)) {
    const std::string content = trim_document_text(memory, budget);
    Json document{{"index", 0},
                  {"name", "Indexed source document context"},
                  {"content", content},
                  {"truncated", length_of(util::utf8::strip(memory)) > budget}};
    return result(true, "presentation_memory", Json::array({std::move(document)}), std::move(errors),
                  "Source upload files were unavailable, so indexed document memory was returned instead.");
  }
  // Neither files nor memory gave text. The two replies tell a deck with recorded files, whose
  // `errors` may say what went wrong, from one that has none.
  if (!paths.empty())
    return result(false, "uploaded_files", Json::array(), std::move(errors),
                  "Source document files are recorded for this presentation, but no readable text could be extracted.");
  return result(false, "presentation", Json::array(), std::move(errors),
                "No uploaded source documents are linked to this presentation.");
}

}  // namespace qv::chat
