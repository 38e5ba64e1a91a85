/*
 * Decides whether an element takes generated content, for plain JSON and for typed records. Both
 * overloads ask for a listed type, a `decorative` that is false and a name that is not blank, and
 * they answer false for an element of another form.
 */
#include "slides/editable_element.hpp"

#include <algorithm>

#include "slides/slide_element.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

bool is_editable_type(std::string_view type) {
  return std::find(EDITABLE_ELEMENT_TYPES.begin(), EDITABLE_ELEMENT_TYPES.end(), type) != EDITABLE_ELEMENT_TYPES.end();
}


}  // namespace

bool is_editable_element(const Json& element) {
  if (!element.is_object()) return false;
  auto type = element.find("type");
  if (type == element.end() || !type->is_string() || !is_editable_type(type->get_ref<const std::string&>()))
    return false;
  auto decorative = element.find("decorative");
  if (decorative == element.end() || !decorative->is_boolean() || decorative->get<bool>()) return false;
  auto name = element.find("name");
  return name != element.end() && name->is_string() && !util::utf8::is_blank(name->get_ref<const std::string&>());
}

bool is_editable_element(const SlideElement& element) {
  // std::visit instantiates the lambda for every record type, so the `requires` test also keeps
  // the other member reads from being compiled for records without `decorative`.
  return std::visit(
      [](const auto& e) {
        // Only the records of content elements carry `decorative`.
        if constexpr (requires { e.decorative; }) return is_editable_type(e.type) && !e.decorative && !util::utf8::is_blank(e.name);
        else return false;
      },
      element.value);
}

}  // namespace qv::slides
