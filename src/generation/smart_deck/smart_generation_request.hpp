#pragma once
// The body of both Smart generation routes of the second API version.
#include <optional>
#include <string>
#include <vector>

#include "core/records/tone_verbosity.hpp"
#include "generation/presentation/generate_request.hpp"
#include "records/record.hpp"

namespace qv::generation {

struct GenerateSmartPresentationRequest {
  std::string content;
  std::optional<long long> n_slides;  // at least 1; none gives the default count
  std::optional<std::string> language;
  std::optional<std::string> instructions;
  core::Tone tone = core::Tone::DEFAULT;
  core::Verbosity verbosity = core::Verbosity::STANDARD;
  bool web_search = false;
  bool include_table_of_contents = false;
  bool include_title_slide = true;
  std::optional<std::vector<std::string>> files;  // uploaded files in the owner's temporary folder
  std::optional<std::vector<long long>> community_design_ids;
  ExportFormat export_as = ExportFormat::PPTX;

  static void describe(records::Describe<GenerateSmartPresentationRequest>& d);
};

}  // namespace qv::generation
