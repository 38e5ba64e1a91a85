#pragma once
// The one judgment of Smart slide HTML that a client or the chat hands over to be stored as
// given (the records routes, the chat's slide tools): it is cleaned, and stored only when
// cleaning kept every chart script whole. A save never stores less than it was given without
// saying so; the refusal names each statement that cannot be kept and why, in the same words on
// every road.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::generation {

// What() is the refusal as the caller hears it.
class SmartHtmlNotStored : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cleaned HTML (smart_slide_sanitizer.hpp) with every chart script kept; throws
// SmartHtmlNotStored when a script would lose a part or the fragment cannot be read.
std::string smart_slide_html_to_store(std::string_view html);

}  // namespace qv::generation
