/*
 * Builds the sign-in error from the shared constants; the prefix brings its own colon, so callers
 * pass only the sentence.
 */
#include "ai/config/chatgpt_auth_error.hpp"

#include <string>

namespace qv::ai::config {

web::HttpError chatgpt_auth_required_error(std::string_view sentence) {
  return web::HttpError(401, std::string(CHATGPT_AUTH_REQUIRED_PREFIX) + " " + std::string(sentence),
                        {{std::string(CHATGPT_AUTH_ACTION_HEADER), std::string(CHATGPT_AUTH_ACTION)}});
}

}  // namespace qv::ai::config
