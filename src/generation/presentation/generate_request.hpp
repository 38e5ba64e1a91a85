/*
 * Holds the request as the pipeline reads it, with the texts of its export format. Optional
 * members keep "not given" apart from a value, and the rest start at a default.
 */
#pragma once
// The body of both one-shot generation routes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/tone_verbosity.hpp"
#include "records/record.hpp"

namespace qv::generation {

enum class ExportFormat { PPTX, PDF };

// The literal default of "template" in describe() repeats this text, so the two change together.
inline constexpr std::string_view DEFAULT_TEMPLATE_NAME = "general";

struct GeneratePresentationRequest {
  std::string content;
  std::optional<std::vector<std::string>> slides_markdown;
  std::optional<std::string> instructions;
  core::Tone tone = core::Tone::DEFAULT;
  core::Verbosity verbosity = core::Verbosity::STANDARD;
  bool web_search = false;
  std::optional<long long> n_slides;
  std::optional<std::string> language;
  std::string template_name = std::string(DEFAULT_TEMPLATE_NAME);  // the field "template"
  bool include_table_of_contents = false;
  bool include_title_slide = true;
  std::optional<std::vector<std::string>> files;
  ExportFormat export_as = ExportFormat::PPTX;
  // Accepted and not consulted: both webhooks fire on every run that passes validation.
  bool trigger_webhook = false;

  static void describe(records::Describe<GeneratePresentationRequest>& d);

  // An empty list counts as no Markdown, so [] takes the generated outline just as null does.
  bool is_slides_markdown() const { return slides_markdown && !slides_markdown->empty(); }
};

std::string_view export_format_text(ExportFormat format);

}  // namespace qv::generation

// The texts for the enum's JSON form. A new format needs a pair here, a larger array size and a
// branch in export_format_text.
template <>
struct qv::records::EnumTexts<qv::generation::ExportFormat> {
  static constexpr std::string_view name = "ExportFormat";
  static constexpr std::array<std::pair<qv::generation::ExportFormat, std::string_view>, 2> values{{
      {qv::generation::ExportFormat::PPTX, "pptx"},
      {qv::generation::ExportFormat::PDF, "pdf"},
  }};
};
