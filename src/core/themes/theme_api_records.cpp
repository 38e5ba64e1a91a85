/*
 * Declares the theme bodies field by field: each describe ties a JSON key to a struct member, with
 * its default, a check where needed and extra schema. The routes parse, dump and document their
 * bodies through these records, so a key renamed here changes what clients send or receive. A
 * check refuses a value by throwing; those for data look only at the outer type, so the keys
 * inside a theme pass unexamined.
 */
#include "core/themes/theme_api_records.hpp"

#include "slides/oklch_color.hpp"

namespace qv::core {

namespace {

Json object_schema() { return {{"type", "object"}, {"additionalProperties", true}}; }

void require_object(Json& value) {
  if (!value.is_object()) throw records::CustomError("dict_type", "Input should be a valid dictionary");
}

void require_object_or_null(std::optional<Json>& value) {
  // A JSON null arrives as an empty optional; anything else must be an object.
  if (value && !value->is_object()) throw records::CustomError("dict_type", "Input should be a valid dictionary");
}

// A colour that cannot be converted is refused with the request, not by a failed generation.
void require_hex_colour(std::optional<std::string>& value) {
  // Empty text passes like null, because both leave the colour to be generated.
  if (value && !value->empty() && !slides::is_valid_hex_color(*value))
    throw records::ValueError("Invalid hex color: " + *value);
}

}  // namespace

void ThemeRequest::describe(records::Describe<ThemeRequest>& d) {
  using R = ThemeRequest;
  d.name("ThemeRequest");
  d.field("name", &R::name);
  d.field("description", &R::description);
  d.field("company_name", &R::company_name).default_null();
  d.field("logo", &R::logo).default_null();
  d.field("logo_url", &R::logo_url).default_null();
  d.field("data", &R::data).default_value(Json::object()).check(require_object).schema_extra(object_schema());
}

void ThemeUpdateRequest::describe(records::Describe<ThemeUpdateRequest>& d) {
  using R = ThemeUpdateRequest;
  d.name("ThemeUpdateRequest");
  d.field("name", &R::name).default_null();
  d.field("description", &R::description).default_null();
  d.field("company_name", &R::company_name).default_null();
  d.field("logo", &R::logo).default_null();
  d.field("logo_url", &R::logo_url).default_null();
  // Null skips the check and leaves the stored data alone, while {} passes it and replaces the
  // whole of it, so the schema offers both forms.
  d.field("data", &R::data)
      .default_null()
      .check(require_object_or_null)
      .schema_extra({{"anyOf", Json::array({object_schema(), {{"type", "null"}}})}});
}

void ThemeResponse::describe(records::Describe<ThemeResponse>& d) {
  using R = ThemeResponse;
  d.name("ThemeResponse");
  d.field("id", &R::id);
  d.field("name", &R::name);
  d.field("description", &R::description);
  d.field("user", &R::user);
  d.field("logo", &R::logo).default_null();
  d.field("logo_url", &R::logo_url).default_null();
  d.field("company_name", &R::company_name).default_null();
  d.field("data", &R::data).check(require_object).schema_extra(object_schema());
}

void GenerateThemeRequestV3::describe(records::Describe<GenerateThemeRequestV3>& d) {
  using R = GenerateThemeRequestV3;
  d.name("GenerateThemeRequestV3");
  // The braced list needs one pair type for its elements, which holds because the six members are
  // all optional texts; a member of another type needs a field call of its own.
  for (auto [name, member] : {std::pair{"primary", &R::primary}, std::pair{"background", &R::background},
                              std::pair{"accent_1", &R::accent_1}, std::pair{"accent_2", &R::accent_2},
                              std::pair{"text_1", &R::text_1}, std::pair{"text_2", &R::text_2}})
    d.field(name, member).default_null().check(require_hex_colour);
}

}  // namespace qv::core
