/*
 * Walks the element trees of a layout by mutual recursion: the visitor picks its branch from the
 * static type of the element, and the box helper ends the descent at an empty box.
 */
#include "template_creation/compiler/content_image_placeholders.hpp"

#include <string>
#include <variant>

namespace qv::template_creation {

namespace {

void replace_below(slides::SlideElement& element);

void replace_in_box(slides::ElementBox& box) {
  if (box.has_value()) replace_below(*box);
}

void replace_below(slides::SlideElement& element) {
  std::visit(
      [](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, slides::Image>) {
          if (e.decorative) return;
          if (e.is_icon) {
            e.data = std::string(CONTENT_ICON_PLACEHOLDER_URL);
          } else {
            e.data = std::string(CONTENT_IMAGE_PLACEHOLDER_URL);
            // The fit changes for pictures only; an icon keeps the fit it had.
            e.fit = slides::ImageFit::cover;
          }
        } else if constexpr (std::is_same_v<E, slides::Container>) {
          // Two tests guard a container's child: the pointer here, then the box behind it in
          // replace_in_box.
          if (e.child) replace_in_box(*e.child);
        } else if constexpr (requires { e.children; }) {
          for (auto& child : e.children) replace_in_box(child);
        }
      },
      element.value);
}

}  // namespace

slides::SlideLayout replace_content_image_urls(const slides::SlideLayout& layout) {
  slides::SlideLayout copy = layout;
  for (auto& component : copy.components)
    for (auto& element : component.elements) replace_below(element);
  return copy;
}

}  // namespace qv::template_creation
