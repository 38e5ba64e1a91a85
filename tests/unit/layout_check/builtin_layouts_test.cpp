// The layout check of the built-in templates, drawn by the real export runner in Chromium: every
// layout of every template, filled with the shortest, a typical (half the longest) and the
// longest content its schema allows, must show no text overflowing its box, no two text boxes
// overlapping, and text contrast against what is drawn behind it of at least 4.5:1 (3:1 from
// 24 px). At typical content no card may be more than half empty (the share of its height
// above and below what is drawn on it), a slide's text (a table's cells included) must cover
// at least 40% of the content area its pictures and charts leave, and no template's sample text
// may stay on a filled slide. The runner measures each text box and card it draws; the colour behind a text is read
// from the picture.
//
// Writes layout_check_report.txt (worst fill ratio, lowest contrast, emptiest card and the share
// of the content area its texts cover at typical content, and the sample texts that would stay if
// a model left every text out) in the working directory; QV_LAYOUT_PREVIEW_DIR, when set,
// receives the slide pictures. The filled slides at typical and at longest content go to
// reference_decks/<template>.json there too: the export fidelity test draws them as decks
// (runners/export/test/export_fidelity.test.mjs).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "assets/export/export_task_service.hpp"
#include "core/app_data/installation_paths.hpp"
#include "records/record.hpp"
#include "slides/layout_content_schema.hpp"
#include "slides/slide_layout.hpp"
#include "slides/template_content_fill.hpp"
#include "two_user_sqlite_env.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

Json read_json(const fs::path& p) {
  std::ifstream in(p);
  return Json::parse(in);
}

// ---- content at the schema's limits ---------------------------------------------------------

constexpr std::string_view WORDS[] = {"growth", "customers", "market", "planning", "results", "quality",
                                      "strategy", "teams", "delivery", "insight", "platform", "value"};

// Plain English-looking text of exactly n characters, no trailing blank.
std::string text_of_length(size_t n, size_t seed) {
  std::string out;
  for (size_t i = seed; out.size() < n; ++i) {
    if (!out.empty()) out += ' ';
    out += WORDS[i % std::size(WORDS)];
  }
  out.resize(n);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.empty() && out.back() == ' ') out.back() = 's';
  return out;
}

constexpr size_t UNBOUNDED_LONG_LIST = 6;

enum class Amount { shortest, typical, longest };
constexpr Amount AMOUNTS[] = {Amount::shortest, Amount::typical, Amount::longest};
constexpr const char* AMOUNT_NAMES[] = {"shortest", "typical", "longest"};

struct Limits {
  Amount amount;
  size_t seed = 0;
  bool leave_texts_out = false;  // a model that writes none of the texts it is asked for
  std::set<std::string> list_names;  // the layout's text lists, whose items are bullets

  // Typical: half the room of a text; for a list the middle count, but no more than a slide
  // ordinarily shows (a chart's 24 categories allowed are not what people chart).
  size_t pick(size_t lo, size_t hi, size_t least, bool list = false) const {
    switch (amount) {
      case Amount::shortest: return std::max(lo, least);
      case Amount::typical:
        return list ? std::max({lo, least, std::min(lo + (hi - lo + 1) / 2, UNBOUNDED_LONG_LIST)}) : std::max({lo, least, (hi + 1) / 2});
      case Amount::longest: return hi;
    }
    return hi;
  }
};

// Strings and lists without limits of their own (infographic items, chart data) get these at
// their longest: a heading, a short description, anything else.
constexpr size_t UNBOUNDED_LONG_HEADING = 28;
constexpr size_t UNBOUNDED_LONG_DESCRIPTION = 64;
constexpr size_t UNBOUNDED_LONG_TEXT = 40;

size_t unbounded_length(std::string_view key) {
  return key == "heading" ? UNBOUNDED_LONG_HEADING : key == "description" ? UNBOUNDED_LONG_DESCRIPTION : UNBOUNDED_LONG_TEXT;
}

// The texts a model is asked to emphasise in ("use markdown to bold or italicise the important
// part"): list items and the running text of bodies, bios and summaries. Headings, labels and
// values stay plain, as do infographic and chart texts, which read no markdown.
bool takes_emphasis(std::string_view key) {
  for (std::string_view part : {"body", "bio", "summary", "description", "message"})
    if (key.find(part) != std::string_view::npos) return true;
  return false;
}

// A text of n visible characters whose second word is **bold** and, for every other seed, whose
// fourth word is *italic*: the runs a model's emphasis turns into. The marks come on top of the
// n characters where the schema's maximum (hi, which counts them) leaves room, else out of them.
// Too short a text for a marked word stays plain.
std::string emphasised_text(size_t n, size_t hi, size_t seed) {
  const bool italic = seed % 2 == 0;
  const size_t marks = italic ? 6 : 4;
  if (n < 24) return text_of_length(n, seed);
  std::string plain = text_of_length(n + marks <= hi ? n : hi - marks, seed);
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < plain.size(); ++i)
    if (plain[i] == ' ') starts.push_back(i + 1);
  auto word_end = [&](size_t w) { return w + 1 < starts.size() ? starts[w + 1] - 1 : plain.size(); };
  if (starts.size() < (italic ? 5u : 3u)) return text_of_length(n, seed);
  std::string out;
  for (size_t w = 0; w < starts.size(); ++w) {
    const std::string word = plain.substr(starts[w], word_end(w) - starts[w]);
    const char* mark = w == 1 ? "**" : (italic && w == 3) ? "*" : "";
    if (w) out += ' ';
    out += mark + word + mark;
  }
  return out;
}

Json content_for(const Json& schema, Limits& limits, std::string_view key = "", bool list_item = false) {
  if (schema.contains("const")) return schema["const"];
  if (schema.contains("enum")) {
    for (const auto& v : schema["enum"]) if (v == "bar") return v;
    return schema["enum"][0];
  }
  if (schema.contains("oneOf")) return content_for(schema["oneOf"][0], limits, key);
  const std::string type = schema.value("type", "");
  if (type == "string") {
    const size_t lo = schema.value("minLength", 0);
    const size_t hi = schema.value("maxLength", std::max<size_t>(lo, unbounded_length(key)));
    const size_t n = limits.pick(lo, hi, 3);
    return list_item || takes_emphasis(key) ? emphasised_text(n, hi, limits.seed++) : text_of_length(n, limits.seed++);
  }
  if (type == "number" || type == "integer") {
    if (key == "min_value" || key == "column" || key == "offset") return 0;
    if (key == "max_value") return 100;
    return 20 + static_cast<int>((limits.seed++ * 17) % 70);
  }
  if (type == "array") {
    const size_t lo = schema.value("minItems", 1);
    const size_t hi = schema.value("maxItems", std::max<size_t>(lo, UNBOUNDED_LONG_LIST));
    Json out = Json::array();
    for (size_t i = 0, n = limits.pick(lo, hi, 1, true); i < n; ++i) {
      out.push_back(content_for(schema.value("items", Json::object()), limits, key, limits.list_names.count(std::string(key)) > 0));
    }
    return out;
  }
  if (type == "object") {
    // The required fields; an item that requires none (an infographic text item) gets its
    // heading and description.
    Json out = Json::object();
    const Json properties = schema.value("properties", Json::object());
    Json wanted = schema.value("required", Json::array());
    if (wanted.empty()) wanted = Json{"heading", "description"};
    for (const auto& name : wanted) {
      if (limits.leave_texts_out && properties.contains(name) && properties[name.get<std::string>()].value("type", "") == "string") continue;
      if (properties.contains(name)) out[name.get<std::string>()] = content_for(properties[name.get<std::string>()], limits, name.get<std::string>());
    }
    return out;
  }
  return nullptr;
}

// The names of a layout's editable text lists.
void collect_list_names(const Json& node, std::set<std::string>& out) {
  if (node.is_array()) {
    for (const auto& v : node) collect_list_names(v, out);
    return;
  }
  if (!node.is_object()) return;
  if (node.value("type", "") == "text-list" && node.contains("name") && node["name"].is_string()) out.insert(node["name"].get<std::string>());
  for (const auto& [_, v] : node.items())
    if (v.is_structured()) collect_list_names(v, out);
}

// ---- sample texts --------------------------------------------------------------------------

std::string joined_runs(const Json& runs) {
  std::string out;
  if (runs.is_array())
    for (const auto& r : runs) out += r.value("text", "");
  return out;
}

// Every visible, editable text of a slide tree with where it is: "component/name" -> text.
void collect_texts(const Json& node, const std::string& where, std::vector<std::pair<std::string, std::string>>& out) {
  if (node.is_array()) {
    for (const auto& v : node) collect_texts(v, where, out);
    return;
  }
  if (!node.is_object()) return;
  const std::string type = node.value("type", "");
  const bool editable = node.value("decorative", true) == false && node.contains("name");
  if (editable && type == "text") out.emplace_back(where + "/" + node["name"].get<std::string>(), joined_runs(node["runs"]));
  if (editable && type == "text-list")
    for (const auto& item : node.value("items", Json::array())) out.emplace_back(where + "/" + node["name"].get<std::string>(), joined_runs(item));
  for (const char* key : {"elements", "children", "child"})
    if (node.contains(key)) collect_texts(node[key], where, out);
}

std::vector<std::pair<std::string, std::string>> texts_of(const Json& slide) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : slide.value("components", Json::array())) collect_texts(c, c.value("id", ""), out);
  return out;
}

// The template's own texts still on a filled slide.
std::vector<std::string> samples_left(const Json& layout, const Json& filled) {
  std::set<std::string> samples;
  for (const auto& [_, text] : texts_of(layout))
    if (!text.empty()) samples.insert(text);
  std::vector<std::string> left;
  for (const auto& [where, text] : texts_of(filled))
    if (samples.count(text)) left.push_back(where + " \"" + text + "\"");
  return left;
}

// ---- cards ----------------------------------------------------------------------------------

// The emptiest card of a slide: for every filled box the runner drew that is a card (not the
// page, not a full-width band or a full-height panel, not a thin rule or an icon disc), the share
// of its height above and below what is drawn on it. 0 when the slide has no card.
double emptiest_card(const std::vector<Json>& surfaces, const std::vector<Json>& contents, double width, double height) {
  double worst = 0;
  for (const auto& s : surfaces) {
    const Json& b = s["box"];
    const double x = b["x"], y = b["y"], w = b["width"], h = b["height"];
    if (h < 80 || w < 80 || w >= width - 80 || h >= height - 80) continue;
    double top = y + h, bottom = y;
    for (const auto& c : contents) {
      const Json& r = c["box"];
      const double cx = r["x"].get<double>() + r["width"].get<double>() / 2, cy = r["y"].get<double>() + r["height"].get<double>() / 2;
      if (cx < x || cx > x + w || cy < y || cy > y + h) continue;
      top = std::min(top, std::max(y, r["y"].get<double>()));
      bottom = std::max(bottom, std::min(y + h, r["y"].get<double>() + r["height"].get<double>()));
    }
    worst = std::max(worst, bottom > top ? 1 - (bottom - top) / h : 1.0);
  }
  return worst;
}

// ---- pictures and colours -------------------------------------------------------------------

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture read_png(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) throw std::runtime_error("cannot read " + file.string());
  image.format = PNG_FORMAT_RGB;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) throw std::runtime_error("cannot decode " + file.string());
  return p;
}

double luminance(const std::array<int, 3>& c) {
  auto lin = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}

double contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// "rgb(1, 2, 3)" or "rgba(1, 2, 3, 0.5)" as the browser writes computed colours.
std::array<int, 3> css_rgb(const std::string& css) {
  std::array<int, 3> c{0, 0, 0};
  std::sscanf(css.c_str(), css.starts_with("rgba") ? "rgba(%d, %d, %d" : "rgb(%d, %d, %d", &c[0], &c[1], &c[2]);
  return c;
}

// The colour that covers most of a box: what its text is read against (of colours that cover
// it equally, the lowest as (r, g, b)). Counted in a table indexed by the packed 0xRRGGBB value,
// kept between calls (only the entries a box touched are reset): a map or a sort of every
// pixel, at the sanitized build's -O0, was most of this test's own time.
std::array<int, 3> dominant_colour(const Picture& p, const Json& box) {
  const int x0 = std::clamp(static_cast<int>(box["x"].get<double>()), 0, p.width - 1);
  const int y0 = std::clamp(static_cast<int>(box["y"].get<double>()), 0, p.height - 1);
  const int x1 = std::clamp(static_cast<int>(box["x"].get<double>() + box["width"].get<double>()), x0 + 1, p.width);
  const int y1 = std::clamp(static_cast<int>(box["y"].get<double>() + box["height"].get<double>()), y0 + 1, p.height);
  static std::vector<uint32_t> counts(size_t{1} << 24);
  static std::vector<uint32_t> seen;
  uint32_t* const count = counts.data();
  seen.clear();
  for (int y = y0; y < y1; ++y) {
    const unsigned char* px = p.rgb.data() + (static_cast<size_t>(y) * p.width + x0) * 3;
    for (int x = x0; x < x1; ++x, px += 3) {
      const uint32_t colour = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
      if (count[colour]++ == 0) seen.push_back(colour);
    }
  }
  uint32_t best = seen.front();
  for (const uint32_t colour : seen) {
    if (count[colour] > count[best] || (count[colour] == count[best] && colour < best)) best = colour;
  }
  for (const uint32_t colour : seen) count[colour] = 0;
  return {static_cast<int>(best >> 16), static_cast<int>(best >> 8 & 0xff), static_cast<int>(best & 0xff)};
}

double overlap_extent(const Json& a, const Json& b, const char* pos, const char* len) {
  const double lo = std::max(a[pos].get<double>(), b[pos].get<double>());
  const double hi = std::min(a[pos].get<double>() + a[len].get<double>(), b[pos].get<double>() + b[len].get<double>());
  return hi - lo;
}

// ---- the check ------------------------------------------------------------------------------

// @font-face rules for the template's fonts, every weight and style the catalogue has.
std::string font_rules(const Json& template_fonts, const Json& catalog, const fs::path& public_root) {
  std::string css;
  for (const auto& [family, _] : template_fonts.items()) {
    const auto entry = std::find_if(catalog.begin(), catalog.end(), [&](const Json& e) { return e["font_name"] == family; });
    if (entry == catalog.end()) {
      ADD_FAILURE() << "font " << family << " is not in the packaged catalogue";
      continue;
    }
    for (const auto& v : (*entry)["variants"]) {
      const fs::path file = public_root / v["url"].get<std::string>().substr(1);
      css += "@font-face{font-family:'" + family + "';src:url('file://" + file.string() + "');font-weight:" +
             std::to_string(v["weight"].get<int>()) + ";font-style:" + v["style"].get<std::string>() + "}\n";
    }
  }
  return css;
}

struct LayoutFigures {
  double worst_fill = 0;
  double lowest_contrast = 100;
  double emptiest_card = 0;  // at typical content
  double text_coverage = 0;  // at typical content: the text's area over the content area left to text
  double text_room = 1;      // that area's share of the content area
  std::vector<std::string> left_if_texts_missing;
};

// The content area of a slide: the stage inside the 64 px margin the templates keep.
constexpr double CONTENT_MARGIN = 64;
constexpr double CONTENT_AREA = (1280.0 - 2 * CONTENT_MARGIN) * (720.0 - 2 * CONTENT_MARGIN);

constexpr double MOST_EMPTY_CARD = 0.5;

// At typical content a slide's text covers at least this share of the content area that its
// pictures and charts leave to text: less, and the slide looks unfinished (a small table at the
// top, a strip of cards, six short bullets in a corner). Pictures and charts are taken out
// because a photo or a chart that fills its half is what such a slide is for; a table's and an
// infographic's words count as text.
constexpr double LEAST_TEXT_COVERAGE = 0.40;

// Layouts that do not reach that floor yet, with why ("*": in every template). The check fails
// when one of them reaches it, so that it leaves this list.
struct CoverageShortfall {
  std::string_view template_name, layout, why;
};
constexpr CoverageShortfall BELOW_LEAST_COVERAGE[] = {
    {"*", "table", "a table keeps its type: grown into two-line cells, LibreOffice draws the PPTX's table text 16 px from the PDF's"},
};

const CoverageShortfall* known_shortfall(std::string_view template_name, std::string_view layout) {
  for (const auto& s : BELOW_LEAST_COVERAGE)
    if ((s.template_name == "*" || s.template_name == template_name) && s.layout == layout) return &s;
  return nullptr;
}

// The part of the content area that a slide's pictures and charts cover (their boxes, clipped
// to the area; they do not overlap one another on a sound slide).
double picture_area(const std::vector<Json>& contents) {
  double area = 0;
  for (const auto& c : contents) {
    const std::string type = c.value("type", "");
    if (type != "image" && type != "chart") continue;
    const Json& b = c["box"];
    const double x0 = std::max(CONTENT_MARGIN, b["x"].get<double>()), y0 = std::max(CONTENT_MARGIN, b["y"].get<double>());
    const double x1 = std::min(1280 - CONTENT_MARGIN, b["x"].get<double>() + b["width"].get<double>());
    const double y1 = std::min(720 - CONTENT_MARGIN, b["y"].get<double>() + b["height"].get<double>());
    if (x1 > x0 && y1 > y0) area += (x1 - x0) * (y1 - y0);
  }
  return std::min(area, CONTENT_AREA * 0.75);
}

class BuiltinTemplateLayouts : public test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    set_for_test("TEMP_DIRECTORY", (dir_ / "temp").string());
  }
};

TEST_F(BuiltinTemplateLayouts, FitTheirBoxesWithoutOverlapAndKeepContrastAtBothContentLimits) {
  const fs::path root = core::installation_root();
  const fs::path catalog_file = core::installation_assets_root() / "fonts.json";
  ASSERT_TRUE(fs::is_regular_file(catalog_file)) << catalog_file << ": scripts/setup makes it";
  const Json catalog = read_json(catalog_file);
  const assets::ExportTaskService runner(root / "runners" / "export", "node", 280);
  const char* preview_dir = std::getenv("QV_LAYOUT_PREVIEW_DIR");

  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(core::installation_templates_root()))
    if (fs::is_regular_file(e.path() / "template.json")) folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());
  ASSERT_GE(folders.size(), 4u);

  std::ostringstream report;
  report << "template/layout: worst text fill ratio (content height / box height), lowest text contrast, emptiest card at "
            "typical content (share of its height without content), the share of the content area its texts cover at typical content "
            "(of the share that pictures and charts leave); sample texts a slide keeps when the model leaves "
            "every text out\n";
  for (const auto& folder : folders) {
    const std::string name = folder.filename().string();
    SCOPED_TRACE(name);
    const Json data = read_json(folder / "template.json");
    const Json layouts = records::dump(records::parse<slides::SlideLayouts>(Json{{"layouts", data["layouts"]}}));
    const Json schema = slides::get_template_schema(layouts);

    std::vector<Json> slides;
    std::vector<std::string> ids;
    std::map<size_t, LayoutFigures> figures;
    constexpr size_t PER_LAYOUT = std::size(AMOUNTS);
    for (size_t i = 0; i < layouts["layouts"].size(); ++i) {
      const Json& layout = layouts["layouts"][i];
      const Json& layout_schema = schema["layouts"][i]["schema"];
      std::set<std::string> list_names;
      collect_list_names(layout, list_names);
      ASSERT_FALSE(layout_schema.is_null()) << layout["id"] << " has no content";
      for (size_t a = 0; a < PER_LAYOUT; ++a) {
        Limits limits{AMOUNTS[a], i * 7, false, list_names};
        slides.push_back(slides::apply_template_content_to_ui(layout, content_for(layout_schema, limits)));
        ids.push_back(layout["id"].get<std::string>() + " (" + AMOUNT_NAMES[a] + ")");
        for (const auto& left : samples_left(layout, slides.back())) ADD_FAILURE() << ids.back() << " keeps the sample text " << left;
      }
      Limits silent{Amount::typical, i * 7, true, list_names};
      figures[i].left_if_texts_missing = samples_left(layout, slides::apply_template_content_to_ui(layout, content_for(layout_schema, silent)));
    }
    {
      Json deck{{"template", name}, {"fonts", data["fonts"]}, {"slides", Json::array()}};
      for (size_t i = 0; i < slides.size(); ++i)
        if (i % PER_LAYOUT != 0) deck["slides"].push_back(slides[i]);
      fs::create_directories("reference_decks");
      std::ofstream("reference_decks/" + name + ".json") << deck.dump();
    }
    const Json fonts{{"css", font_rules(data["fonts"], catalog, core::installation_public_root())}};
    const auto result = runner.render_jsons_to_images(slides, 1280, 720, fonts);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->value("warnings", Json::array()), Json::array()) << "fonts and pictures load";

    std::vector<Picture> pictures;
    for (size_t i = 0; i < result.paths.size(); ++i) {
      pictures.push_back(read_png(result.paths[i]));
      if (preview_dir) {
        fs::create_directories(preview_dir);
        fs::copy_file(result.paths[i], fs::path(preview_dir) / (name + "-" + std::to_string(i / PER_LAYOUT + 1) + "-" + AMOUNT_NAMES[i % PER_LAYOUT] + ".png"),
                      fs::copy_options::overwrite_existing);
      }
    }
    std::map<size_t, std::vector<Json>> boxes_by_slide;
    for (const auto& box : result.response->value("text_boxes", Json::array())) {
      const size_t slide = box["slide"].get<size_t>();
      const std::string where = ids.at(slide) + " " + box["path"].get<std::string>();
      const Json& b = box["box"];
      const double fill_h = box["content"]["height"].get<double>() / std::max(1.0, b["height"].get<double>());
      EXPECT_LE(box["content"]["height"].get<double>(), b["height"].get<double>() + 1) << where << " overflows its box downwards";
      EXPECT_LE(box["content"]["width"].get<double>(), b["width"].get<double>() + 1) << where << " overflows its box sideways";
      const auto behind = dominant_colour(pictures.at(slide), b);
      const double ratio = contrast(css_rgb(box["color"].get<std::string>()), behind);
      const double needed = box["font_size"].get<double>() >= 24 ? 3.0 : 4.5;
      EXPECT_GE(ratio, needed) << where << " text " << box["color"] << " on rgb(" << behind[0] << ", " << behind[1] << ", "
                               << behind[2] << ")";
      auto& f = figures[slide / PER_LAYOUT];
      f.worst_fill = std::max(f.worst_fill, fill_h);
      if (slide % PER_LAYOUT == 1)
        f.text_coverage += box["content"]["width"].get<double>() * box["content"]["height"].get<double>() / CONTENT_AREA;
      f.lowest_contrast = std::min(f.lowest_contrast, ratio);
      if (!box.value("renderer_label", false)) boxes_by_slide[slide].push_back(box);
    }
    std::map<size_t, std::vector<Json>> surfaces_by_slide, contents_by_slide;
    for (const auto& s : result.response->value("surfaces", Json::array()))
      (s["kind"] == "surface" ? surfaces_by_slide : contents_by_slide)[s["slide"].get<size_t>()].push_back(s);
    for (size_t i = 0; i < layouts["layouts"].size(); ++i) {
      const size_t slide = i * PER_LAYOUT + 1;  // typical content
      const double empty = emptiest_card(surfaces_by_slide[slide], contents_by_slide[slide], 1280, 720);
      figures[i].emptiest_card = empty;
      EXPECT_LE(empty, MOST_EMPTY_CARD) << ids[slide] << " has a card that is mostly empty";
      figures[i].text_room = 1 - picture_area(contents_by_slide[slide]) / CONTENT_AREA;
      figures[i].text_coverage /= figures[i].text_room;
      if (const auto* known = known_shortfall(name, layouts["layouts"][i]["id"].get<std::string>()))
        EXPECT_LT(figures[i].text_coverage, LEAST_TEXT_COVERAGE) << ids[slide] << " now covers enough: take it off BELOW_LEAST_COVERAGE (" << known->why << ")";
      else
        EXPECT_GE(figures[i].text_coverage, LEAST_TEXT_COVERAGE) << ids[slide] << ": its text covers too little of the room it has";
    }
    for (const auto& [slide, boxes] : boxes_by_slide) {
      for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) {
          const bool overlap = overlap_extent(boxes[a]["box"], boxes[b]["box"], "x", "width") > 1 &&
                               overlap_extent(boxes[a]["box"], boxes[b]["box"], "y", "height") > 1;
          EXPECT_FALSE(overlap) << ids[slide] << ": " << boxes[a]["path"] << " overlaps " << boxes[b]["path"];
        }
    }
    for (size_t i = 0; i < layouts["layouts"].size(); ++i) {
      EXPECT_TRUE(figures.count(i)) << layouts["layouts"][i]["id"] << " drew no text";
      char line[200];
      std::snprintf(line, sizeof line, "%s/%s: fill %.2f, contrast %.2f, empty card %.2f, text covers %.0f%% of %.0f%%", name.c_str(),
                    layouts["layouts"][i]["id"].get<std::string>().c_str(), figures[i].worst_fill, figures[i].lowest_contrast,
                    figures[i].emptiest_card, figures[i].text_coverage * 100, figures[i].text_room * 100);
      report << line;
      const auto& left = figures[i].left_if_texts_missing;
      if (!left.empty()) report << "; without texts keeps " << left.size() << ": " << left.front() << (left.size() > 1 ? " ..." : "");
      report << "\n";
    }
  }
  std::ofstream("layout_check_report.txt") << report.str();
  std::cout << report.str();
}

}  // namespace
}  // namespace qv
