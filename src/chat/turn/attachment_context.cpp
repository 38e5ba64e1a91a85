/*
 * Decides whether attached documents are read for a chat request and builds the text the model
 * gets about them. build_attachment_context first resolves display names, then asks
 * should_parse_attachments: a placement request ends there with the names, otherwise the loader is
 * called and its texts are cut to a shared budget. Names, paths and texts are matched by position,
 * so their order must stay the same throughout.
 */
#include "chat/turn/attachment_context.hpp"

#include <algorithm>

#include "chat/ui_context.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "generation/documents/documents_loader.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

constexpr std::string_view kAttachmentTruncatedMarker = "\n[Attachment truncated]";

std::string last_path_segment(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string document_label(size_t position, const std::string& name) {
  return "Document " + std::to_string(position) + " (" + name + "):";
}

}  // namespace

// Matches the listed forms alone: "chart" counts but "charts" does not, while "number" and
// "metric" also accept a plural.
bool matches_document_content_intent(std::string_view message) {
  return util::regex_search(
      R"(\b(?:read|extract|parse|analy[sz]e|summari[sz]e|review|reference|cite|quote|compare|content|from|data|numbers?|metrics?|table|chart|outline|presentation|create|generate|build|draft|write|convert)\b|\bbased\s+on\b|\baccording\s+to\b|\buse\s+(?:the\s+)?(?:attached|provided|this)\s+(?:document|pdf|file|attachment)\b)",
      message, util::REGEX_IGNORECASE);
}

bool matches_direct_file_placement(std::string_view message) {
  return util::regex_search(R"(\b(?:place|put|insert|attach|display|show|move|resize|position|replace|add)\b)", message,
                            util::REGEX_IGNORECASE);
}

// Content words are tested first because a request can hold both kinds: "insert the numbers from
// this file" is parsed, though "insert" is a placement word. "put this file on slide 3" has a
// placement word alone and is not parsed.
bool should_parse_attachments(std::string_view user_message) {
  const std::string words = util::utf8::strip(strip_ui_context_prefix(user_message));
  if (words.empty()) return true;
  if (matches_document_content_intent(words)) return true;
  return !matches_direct_file_placement(words);
}

std::string attachment_display_name(const ChatAttachment& attachment) {
  std::string name = util::utf8::strip(attachment.name);
  if (!name.empty()) return name;
  // A path ending in "/" has an empty last segment, which leads to the fixed name below.
  name = util::utf8::strip(last_path_segment(attachment.file_path));
  return name.empty() ? "attachment" : name;
}

// The limit counts code points, so a cut cannot split a UTF-8 sequence. The marker is added on top
// of it: a cut text can be 23 characters longer than the limit.
std::string trim_attachment_text(std::string_view text, size_t limit) {
  const std::string stripped = util::utf8::strip(text);
  if (util::utf8::code_point_count(stripped) <= limit) return stripped;
  return util::utf8::rstrip(util::utf8::prefix(stripped, limit)) + std::string(kAttachmentTruncatedMarker);
}

std::vector<std::string> load_attachment_texts(const std::vector<std::string>& paths,
                                               const std::optional<std::string>& language) {
  // The loader confines every path to the owner's temporary tree before anything is read.
  generation::DocumentsLoader loader(paths, language);
  // Scratch space for converted pages, in this server's own folder (emptied at every start).
  const auto scratch = core::TEMP_FILE_SERVICE().create_scratch_dir();
  // Must run before documents() is read, since it is the step that fills the loader's texts.
  loader.load_documents(scratch);
  return loader.documents();
}

AttachmentContext build_attachment_context(const std::vector<ChatAttachment>& attachments, std::string_view user_message,
                                           const std::optional<std::string>& language, AttachmentTextLoader loader) {
  AttachmentContext out;
  if (attachments.empty()) return out;
  std::vector<std::string> names;
  for (const auto& attachment : attachments) names.push_back(attachment_display_name(attachment));

  if (!should_parse_attachments(user_message)) {
    out.context =
        "UI context: the user attached document file(s), but this request appears to place or reference the file "
        "rather than read its contents. Use only the file names unless the user asks to read, extract, summarize, or "
        "build from them.";
    for (size_t i = 0; i < names.size(); ++i) out.context += "\nDocument " + std::to_string(i + 1) + ": " + names[i];
    return out;
  }

  std::vector<std::string> paths;
  for (const auto& attachment : attachments) paths.push_back(attachment.file_path);
  const std::vector<std::string> texts = loader(paths, language);

  std::vector<std::string> lines{
      "UI context: the user attached parsed document(s) to this chat request. Use this content when the user asks to "
      "read, extract, summarize, or build slide/chart/data content from attachments."};
  std::vector<std::string> memory_blocks;
  // Signed because it can drop below zero. With three texts of 5000 characters and no spaces at
  // the cuts, the first takes 3000 plus the 23 of the marker and leaves 2977; the second takes
  // 2977 plus 23 and leaves -23; the third is replaced by the omission line. Labels are not
  // charged to the budget.
  long long remaining = static_cast<long long>(MAX_CHAT_ATTACHMENT_CONTEXT_CHARS);
  for (size_t i = 0; i < attachments.size(); ++i) {
    if (remaining <= 0) {
      lines.emplace_back("[Additional attachment content omitted]");
      break;
    }
    // A loader that returns fewer texts than paths leaves the later documents with a label and an
    // empty body.
    const std::string text = i < texts.size() ? texts[i] : std::string();
    const size_t limit = std::min(MAX_CHAT_ATTACHMENT_FILE_CHARS, static_cast<size_t>(remaining));
    const std::string trimmed = trim_attachment_text(text, limit);
    std::string block = document_label(i + 1, names[i]) + "\n" + trimmed;
    // Copied here before the next line moves the block away; swapping the two would put an empty
    // line into the context.
    lines.push_back(block);
    memory_blocks.push_back(std::move(block));
    remaining -= static_cast<long long>(util::utf8::code_point_count(trimmed));
  }
  for (size_t i = 0; i < lines.size(); ++i) out.context += (i ? "\n" : "") + lines[i];
  std::string memory;
  // Memory gets the document blocks without the introduction or the omission line, which make
  // sense in this one request alone.
  for (size_t i = 0; i < memory_blocks.size(); ++i) memory += (i ? "\n\n" : "") + memory_blocks[i];
  out.memory_text = util::utf8::strip(memory);
  return out;
}

}  // namespace qv::chat
