/*
 * Describes the arguments of the tools that add, save, update and delete slides. Slide content
 * travels as JSON text, and a check on the field makes sure it reads as an object while leaving it
 * as text. Smart slides carry an HTML fragment instead and have no such check. Whether the content
 * fits the chosen layout's schema is not tested by these records.
 */
#include "chat/tool_args/slide_args.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/json_text_argument.hpp"
#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

namespace {

constexpr const char* kIndexDescription = "Zero-based slide index.";

// Adapts the shared check to the signature that check() takes and fixes the field name used in its
// message. The text is passed by mutable reference but is not changed.
void content_must_be_object(std::string& text) { require_json_object_text(text, "content"); }

// addNewSlideLayout and updateSlide share their fields and checks.
template <class T>
void describe_layout_slide_fields(records::Describe<T>& d) {
  // Sets the strictness mode for its callers, so they set only the name before calling. T needs
  // content, layout_id and index members.
  strict_schema_model(d);
  // The minimum of 2 is the length of "{}", the shortest text that is a JSON object.
  d.field("content", &T::content)
      .min_length(2)
      .max_length(200000)
      .description("A JSON-serialized object matching the selected layout schema.")
      .check(&content_must_be_object);
  d.field("layout_id", &T::layout_id)
      .alias("layoutId")
      .min_length(1)
      .max_length(200)
      .description("Layout id whose content schema the content follows.");
  d.field("index", &T::index).ge(0).le(1000).description(kIndexDescription);
}

}  // namespace

void AddNewSlideInput::describe(records::Describe<AddNewSlideInput>& d) {
  d.name("AddNewSlideInput");
  openai_strict_schema_model(d);
  // The only nullable index in this file, which is why this record uses the openai variant.
  d.field("index", &AddNewSlideInput::index).ge(0).le(1000).description("Zero-based insert index. Use null to append.");
}

void SaveSlideInput::describe(records::Describe<SaveSlideInput>& d) {
  using T = SaveSlideInput;
  d.name("SaveSlideInput");
  strict_schema_model(d);
  // Has the same bounds and check as describe_layout_slide_fields but its own description with an
  // example, so a change to the limits has to be made in both places. The raw string keeps the
  // example's quotes unescaped.
  d.field("content", &T::content)
      .min_length(2)
      .max_length(200000)
      .description(
          "A JSON-serialized object for slide content. Example: "
          R"({"title": "Quarterly results", "bullets": ["Revenue grew 12%", "Costs stayed flat"]})")
      .check(&content_must_be_object);
  d.field("layout_id", &T::layout_id)
      .alias("layoutId")
      .min_length(1)
      .max_length(200)
      .description("Layout id whose content schema the content follows.");
  d.field("index", &T::index).ge(0).le(1000).description(kIndexDescription);
  // Decides what index means: with index 3, true overwrites the slide at 3 and false puts a new
  // one there.
  d.field("replace_old_slide_at_index", &T::replace_old_slide_at_index)
      .alias("replaceOldSlideAtIndex")
      .description("true replaces the slide at index; false inserts a new slide there.");
}

void SaveSmartSlideInput::describe(records::Describe<SaveSmartSlideInput>& d) {
  using T = SaveSmartSlideInput;
  d.name("SaveSmartSlideInput");
  strict_schema_model(d);
  d.field("html", &T::html)
      .min_length(1)
      .max_length(500000)
      .description("Complete replacement HTML fragment for one Smart slide.");
  d.field("index", &T::index).ge(0).le(1000).description(kIndexDescription);
  d.field("replace_old_slide_at_index", &T::replace_old_slide_at_index)
      .alias("replaceOldSlideAtIndex")
      .description("true replaces the slide at index; false inserts a new slide there.");
  // Null by default, so the note is optional although the record uses strict_schema_model. Only an
  // upper length is set, so an empty note is accepted and differs from null.
  d.field("speaker_note", &T::speaker_note).alias("speakerNote").default_null().max_length(10000);
  d.field("edit_prompt", &T::edit_prompt)
      .alias("editPrompt")
      .default_null()
      .max_length(4000)
      .description("Optional short summary of the requested edit.");
}

void AddNewSlideLayoutInput::describe(records::Describe<AddNewSlideLayoutInput>& d) {
  d.name("AddNewSlideLayoutInput");
  describe_layout_slide_fields(d);
}

void UpdateSlideInput::describe(records::Describe<UpdateSlideInput>& d) {
  d.name("UpdateSlideInput");
  describe_layout_slide_fields(d);
}

void DeleteSlideInput::describe(records::Describe<DeleteSlideInput>& d) {
  d.name("DeleteSlideInput");
  strict_schema_model(d);
  d.field("index", &DeleteSlideInput::index).ge(0).le(1000).description(kIndexDescription);
}

}  // namespace qv::chat
