#pragma once
// The bodies and answers of the step-by-step generation routes: a deck created with its request
// options, and the outline the user accepted with the template to lay it out in.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/presentation_records.hpp"
#include "core/records/tone_verbosity.hpp"
#include "records/record.hpp"

namespace qv::generation {

enum class GenerationMode { STANDARD, SMART };

}  // namespace qv::generation

template <>
struct qv::records::EnumTexts<qv::generation::GenerationMode> {
  static constexpr std::string_view name = "GenerationMode";
  static constexpr std::array<std::pair<qv::generation::GenerationMode, std::string_view>, 2> values{{
      {qv::generation::GenerationMode::STANDARD, "standard"},
      {qv::generation::GenerationMode::SMART, "smart"},
  }};
};

namespace qv::generation {

struct CreatePresentationRequest {
  std::string content;
  std::optional<long long> n_slides;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> file_paths;
  core::Tone tone = core::Tone::DEFAULT;
  core::Verbosity verbosity = core::Verbosity::STANDARD;
  std::optional<std::string> instructions;
  bool include_table_of_contents = false;
  bool include_title_slide = true;
  bool web_search = false;
  GenerationMode generation_mode = GenerationMode::STANDARD;
  std::optional<std::vector<long long>> community_design_ids;

  static void describe(records::Describe<CreatePresentationRequest>& d);
};

// The outline list is not bounded here: an empty or over-long list is answered 400 by prepare
// itself, with its own texts.
struct PresentationPrepareRequest {
  std::string presentation_id;
  std::vector<core::SlideOutlineModel> outlines;
  std::string layout;
  std::optional<std::string> title;

  static void describe(records::Describe<PresentationPrepareRequest>& d);
};

struct PresentationPrepareResponse {
  std::string presentation_id;

  static void describe(records::Describe<PresentationPrepareResponse>& d);
};

}  // namespace qv::generation
