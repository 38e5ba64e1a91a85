#pragma once
// POST /layouts/generate: a draft layout for a template from a prompt; nothing is stored.
#include <string>

#include "records/record.hpp"
#include "slides/slide_layout.hpp"

namespace qv::web {
class Router;
}

namespace qv::template_creation {

struct GenerateTemplateLayoutRequest {
  std::string template_id;  // also accepted as "id"
  std::string prompt;
  static void describe(records::Describe<GenerateTemplateLayoutRequest>& d);
};

struct GenerateTemplateLayoutResponse {
  slides::SlideLayout layout;
  std::string response;
  static void describe(records::Describe<GenerateTemplateLayoutResponse>& d);
};

// "Created the pricing three tiers template layout." for the id pricing_three_tiers.
std::string prompted_layout_response_text(const std::string& layout_id);

void register_prompted_layout_route(web::Router& router);

}  // namespace qv::template_creation
