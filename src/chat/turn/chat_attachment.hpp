#pragma once
// A document the user attached to a chat message: an upload already in the owner's temporary
// tree, named by its path there.
#include <optional>
#include <string>

#include "records/record.hpp"

namespace qv::chat {

struct ChatAttachment {
  std::string type = "document";
  std::string name;
  std::string file_path;
  std::optional<std::string> mime_type;
  static void describe(records::Describe<ChatAttachment>& d);
};

}  // namespace qv::chat
