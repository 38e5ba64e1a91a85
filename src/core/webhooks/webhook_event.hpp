/*
 * Defines the webhook events and the text that stands for each one in records.
 */
#pragma once
// The events that webhook subscribers can ask for.
#include <array>
#include <string_view>
#include <utility>

#include "records/record.hpp"

namespace qv::core {

enum class WebhookEvent { PRESENTATION_GENERATION_COMPLETED, PRESENTATION_GENERATION_FAILED };

}  // namespace qv::core

template <>
struct qv::records::EnumTexts<qv::core::WebhookEvent> {
  static constexpr std::string_view name = "WebhookEvent";
  // The array size is fixed at 2, so a new enumerator needs its own pair here and a larger size.
  static constexpr std::array<std::pair<qv::core::WebhookEvent, std::string_view>, 2> values{{
      {qv::core::WebhookEvent::PRESENTATION_GENERATION_COMPLETED, "presentation.generation.completed"},
      {qv::core::WebhookEvent::PRESENTATION_GENERATION_FAILED, "presentation.generation.failed"},
  }};
};
