#pragma once
// The request and answer records of the template creation flows.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "slides/icon_weight.hpp"
#include "slides/slide_layout.hpp"

namespace qv::template_creation {

inline constexpr std::string_view ASYNC_TASK_TYPE_TEMPLATE_CREATE = "template.create";
inline constexpr int SLIDE_LAYOUT_GENERATION_MAX_TOKENS = 16000;

// The body of POST /init; the same record is the body of POST /async and the task's payload.
struct InitTemplateRequest {
  std::string pptx_url;
  std::vector<std::string> slide_image_urls;
  Json fonts = Json::object();  // font family name -> font file URL (other values dropped)
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<slides::IconType> icon_type = slides::IconType::bold;
  static void describe(records::Describe<InitTemplateRequest>& d);
};

// The same fields under a second name, for the documentation.
struct CreateTemplateRequest {
  std::string pptx_url;
  std::vector<std::string> slide_image_urls;
  Json fonts = Json::object();
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<slides::IconType> icon_type = slides::IconType::bold;
  InitTemplateRequest as_init() const { return {pptx_url, slide_image_urls, fonts, name, description, icon_type}; }
  static void describe(records::Describe<CreateTemplateRequest>& d);
};

struct CreateTemplateLayoutsRequest {
  std::string template_id;
  std::optional<long long> index;
  std::optional<std::vector<long long>> indices;
  // The slides asked for: `indices` when given, else [`index`].
  std::vector<long long> requested() const;
  static void describe(records::Describe<CreateTemplateLayoutsRequest>& d);
};

struct CreatedTemplateSlideLayout {
  long long index = 0;
  slides::SlideLayout layout;
  static void describe(records::Describe<CreatedTemplateSlideLayout>& d);
};

struct CreateTemplateLayoutsResponse {
  std::vector<CreatedTemplateSlideLayout> layouts;
  static void describe(records::Describe<CreateTemplateLayoutsResponse>& d);
};

struct PatchTemplateSlideLayoutItem {
  long long index = 0;
  slides::SlideLayout layout;
  static void describe(records::Describe<PatchTemplateSlideLayoutItem>& d);
};

struct PatchTemplateSlideLayoutRequest {
  std::optional<long long> index;
  std::optional<slides::SlideLayout> layout;
  std::optional<std::vector<PatchTemplateSlideLayoutItem>> layouts;
  // The items to store: `layouts` when given, else the one item of `index` and `layout`.
  std::vector<PatchTemplateSlideLayoutItem> items() const;
  static void describe(records::Describe<PatchTemplateSlideLayoutRequest>& d);
};

struct GenerateTemplateBlocksRequest {
  std::string template_id;
  static void describe(records::Describe<GenerateTemplateBlocksRequest>& d);
};

}  // namespace qv::template_creation
