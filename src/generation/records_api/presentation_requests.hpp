#pragma once
// The bodies and queries of the presentation records routes.
#include <optional>
#include <string>
#include <vector>

#include "generation/presentation/generate_request.hpp"  // ExportFormat
#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::generation {

enum class PresentationVersionFilter { v1_standard, v2_standard };

}  // namespace qv::generation

namespace qv::records {
template <>
struct EnumTexts<qv::generation::PresentationVersionFilter> {
  static constexpr std::string_view name = "PresentationVersion";
  static constexpr std::array<std::pair<qv::generation::PresentationVersionFilter, std::string_view>, 2> values{
      {{qv::generation::PresentationVersionFilter::v1_standard, "v1-standard"},
       {qv::generation::PresentationVersionFilter::v2_standard, "v2-standard"}}};
};
}  // namespace qv::records

namespace qv::generation {

// Query of GET /all.
struct PresentationListQuery {
  std::optional<PresentationVersionFilter> version;
  bool include_slides = true;
  static void describe(records::Describe<PresentationListQuery>& d);
};

// A slide as a client sends it. `id` and `presentation` are kept as given, so that the routes
// can refuse a value that is no UUID with their own answer.
struct SlideInput {
  Json id;
  Json presentation;
  std::string layout_group;
  std::string layout;
  long long index = 0;
  Json content;
  std::optional<std::string> html_content;
  std::optional<std::string> speaker_note;
  Json properties;
  Json ui;
  static void describe(records::Describe<SlideInput>& d);
};

struct UpdatePresentationRequest {
  std::string id;
  std::optional<long long> n_slides;
  std::optional<std::string> title;
  Json theme;
  std::optional<std::vector<SlideInput>> slides;
  records::FieldsSet fields_set;
  static void describe(records::Describe<UpdatePresentationRequest>& d);
};

struct UpdateSlideRequest {
  SlideInput slide;
  static void describe(records::Describe<UpdateSlideRequest>& d);
};

struct ExportPresentationRequest {
  ExportFormat export_as = ExportFormat::PPTX;
  static void describe(records::Describe<ExportPresentationRequest>& d);
};

struct SlideContentUpdate {
  long long index = 0;
  Json content;
  static void describe(records::Describe<SlideContentUpdate>& d);
};

struct EditPresentationRequest {
  std::string presentation_id;
  std::vector<SlideContentUpdate> slides;
  ExportFormat export_as = ExportFormat::PPTX;
  static void describe(records::Describe<EditPresentationRequest>& d);
};

}  // namespace qv::generation
