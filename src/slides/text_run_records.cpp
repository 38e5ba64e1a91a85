/*
 * Declares the fields of the two kinds of text run and picks the kind when a run is read, written
 * or put in a schema. Parsing looks at the raw `type` key first and then hands the whole object to
 * one kind's codec; dumping follows the variant that parsing filled, so it needs no second look at
 * `type`.
 */
#include "slides/text_run_records.hpp"

namespace qv::slides {

void TextRun::describe(rec::Describe<TextRun>& d) {
  d.name("TextRun");
  d.field("type", &TextRun::type)
      .default_null()
      .exclude_from_dump()
      .schema_extra(Json{{"enum", Json::array({"text", nullptr})}})
      .check([](Json& t) {
        if (!t.is_null() && t != Json("text")) throw rec::ValueError("Text runs may only use type='text'");
      });
  d.field("text", &TextRun::text);
  d.field("font", &TextRun::font).default_null();
}

void LatexTextRun::describe(rec::Describe<LatexTextRun>& d) {
  d.name("LatexTextRun");
  d.field("type", &LatexTextRun::type).literal("latex");
  d.field("latex", &LatexTextRun::latex).min_length(1).max_length(LATEX_MAX_LENGTH);
  d.field("display_mode", &LatexTextRun::display_mode).default_value(false);
  d.field("font", &LatexTextRun::font).default_null();
}

}  // namespace qv::slides

namespace qv::records {

std::optional<slides::TextRunValue> Codec<slides::TextRunValue>::parse(const Json& in, Ctx& ctx) {
  const Json* t = detail::find_key(in, "type");
  // Anything but the exact string "latex" falls through to the plain run, whose check on `type`
  // then rejects values such as "image"; a missing or null `type` passes.
  if (t && t->is_string() && t->get_ref<const std::string&>() == "latex") {
    auto v = Codec<slides::LatexTextRun>::parse(in, ctx);
    if (!v) return std::nullopt;
    return slides::TextRunValue{std::move(*v)};
  }
  auto v = Codec<slides::TextRun>::parse(in, ctx);
  if (!v) return std::nullopt;
  return slides::TextRunValue{std::move(*v)};
}

Json Codec<slides::TextRunValue>::dump(const slides::TextRunValue& v, const DumpOptions& o) {
  return std::visit([&](const auto& run) { return records::dump(run, o); }, v.value);
}

Json Codec<slides::TextRunValue>::schema(SchemaGen& gen) {
  return Json{{"anyOf", Json::array({Codec<slides::TextRun>::schema(gen), Codec<slides::LatexTextRun>::schema(gen)})}};
}

}  // namespace qv::records
