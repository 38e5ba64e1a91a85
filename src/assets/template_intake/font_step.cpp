/*
 * Settles which font stands in for each deck typeface and collects the files and URLs that go with
 * it. Sources are taken in a fixed order, embedded fonts, uploaded files, catalog choices, then
 * library fonts, and FontStepResult carries the growing maps from one to the next. Names settled
 * by an earlier source are held back from the library lookup. The deck is rewritten once, after
 * all mappings are in, and uploaded files are persisted after that. The preview URL map is built
 * from the finished result, so it must run last.
 */
#include "assets/template_intake/font_step.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "assets/fonts/eot_unwrap.hpp"
#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_file_reader.hpp"
#include "assets/fonts/font_library.hpp"
#include "assets/fonts/font_library_files.hpp"
#include "assets/fonts/font_upload_rows.hpp"
#include "assets/fonts/font_variants.hpp"
#include "assets/fonts/font_weights.hpp"
#include "assets/fonts/static_font_catalog.hpp"
#include "assets/pptx/pptx_font_availability.hpp"
#include "assets/template_intake/font_names.hpp"
#include "assets/template_intake/used_font_families.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"
#include "web/multipart.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {


// The key for comparing families regardless of case and variant words. It can be empty, so callers
// test for that before treating it as a family.
std::string folded_family(std::string_view name) { return casefold_font_name(normalize_font_family_name(name)); }

// A file without a public URL is given by its path instead.
std::string public_url(const fs::path& file) { return core::app_data_public_url(file).value_or(file.string()); }

// The two members serve different readers: url points at the stored copy, while unwrapped is the
// converted file that goes on the install list.
struct EmbeddedFont {
  std::string url;
  fs::path unwrapped;
};

// Matched typeface -> its embedded font, stored under <app data>/fonts/embedded/<uuid>/.
std::vector<std::pair<std::string, EmbeddedFont>> prepare_embedded_fonts(const RawFontsAndEmbedded& raw,
                                                                        const fs::path& work_dir,
                                                                        const _PreviewLogger& log) {
  std::vector<std::pair<std::string, EmbeddedFont>> out;
  if (raw.used_typefaces.empty() || raw.embedded_details.empty()) return out;
  std::vector<std::pair<std::string, std::size_t>> matches;
  for (const auto& typeface : raw.used_typefaces) {
    if (auto index = get_index_of_matching_font_detail_or_none(typeface, raw.embedded_details)) matches.emplace_back(typeface, *index);
  }
  // Leaving before the folder is made means a deck without matches adds no empty folder to the app
  // data.
  if (matches.empty()) return out;
  log.info("Preparing " + std::to_string(matches.size()) + " embedded fonts for delivery");
  const fs::path folder = core::get_app_data_root() / "fonts" / "embedded" / core::new_uuid();
  fs::create_directories(folder);
  // Typefaces that match the same embedded font share one stored file.
  std::map<std::size_t, EmbeddedFont> stored;
  for (const auto& [typeface, index] : matches) {
    auto it = stored.find(index);
    // Only the first typeface for an index converts and copies the font. If "Lato" and "Lato Bold"
    // both match index 0, the second reuses the stored entry and gets the same URL.
    if (it == stored.end()) {
      const FontDetail& detail = raw.embedded_details[index];
      const fs::path unwrapped = convert_eot_to_ttf(raw.embedded_paths[index], work_dir);
      std::string extension = unwrapped.extension().string();
      if (extension.empty()) extension = ".ttf";
      std::string name = non_empty(detail.full_name) ? *detail.full_name
                         : non_empty(detail.family_name) ? *detail.family_name
                                                         : typeface;
      // The name comes from the font file: it must stay one component of the folder.
      std::replace(name.begin(), name.end(), '/', '_');
      // The slash replacement does not change "." and "..", so they are caught here as whole
      // names; the extension is added afterwards.
      if (name == "." || name == "..") name = "font";
      const fs::path target = folder / (name + extension);
      fs::copy_file(unwrapped, target, fs::copy_options::overwrite_existing);
      it = stored.emplace(index, EmbeddedFont{public_url(target), unwrapped}).first;
    }
    out.emplace_back(typeface, it->second);
  }
  return out;
}

std::vector<SavedFontUpload> save_uploaded_fonts(const FontStepInput& input, FontStepResult& result,
                                                 const _PreviewLogger& log) {
  std::vector<SavedFontUpload> saved;
  if (input.font_files.empty() || input.original_font_names.empty()) return saved;
  // Files and deck names are paired by index and the shorter list ends the loop, so a surplus file
  // or name is not processed here.
  for (std::size_t i = 0; i < input.font_files.size() && i < input.original_font_names.size(); ++i) {
    const web::UploadedFile& upload = *input.font_files[i];
    const std::string& deck_name = input.original_font_names[i];
    // A file without a name is called after its index, for example "font_0.ttf" for the first.
    const std::string file_name =
        upload.filename.empty() ? "font_" + std::to_string(i) + ".ttf" : safe_font_filename(upload.filename);
    const fs::path path = input.working_dir / file_name;
    {
      // The inner scope closes the stream, so the whole file is flushed before get_font_details
      // opens the same path.
      const std::string bytes = read_upload_with_size_limit(upload);
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!f) throw std::runtime_error("cannot write " + path.string());
    }
    FontDetail detail;
    try {
      detail = get_font_details(path);
    } catch (const std::exception& e) {
      // A font whose details cannot be read does not stop the intake: the error is kept in the
      // detail, and naming can still fall back to the file name.
      detail.error = e.what();
    }
    // Two variants are kept apart: the one the file provides and the one the deck name asks for.
    // With "Roboto-Bold" and a regular file they are "bold" and "regular"; the mapping is filed
    // under "bold", since that is the deck text to be replaced, while the saved upload records
    // "regular".
    const std::string uploaded_variant = _font_detail_variant(detail, file_name);
    const std::string requested =
        _font_name_has_explicit_variant(deck_name) ? font_name_variant(deck_name) : uploaded_variant;
    const std::string replacement =
        _direct_upload_replacement_font_name(deck_name, detail, uploaded_variant, requested, file_name);
    // Several files may name the same deck font. For "Roboto" with a regular and then a bold file,
    // font_mapping keeps the later replacement, while font_variant_mapping keeps one for each
    // variant.
    result.font_mapping.set(deck_name, replacement);
    result.font_variant_mapping[deck_name][requested] = replacement;
    // The same replacement is also filed under the family, so it can be found by "Roboto" when the
    // deck name given was "Roboto-Bold".
    if (const std::string family = normalize_font_family_name(deck_name); !family.empty())
      result.font_variant_mapping[family][requested] = replacement;
    log.info("Font mapping: " + deck_name + " " + requested + " -> " + replacement + " (" + file_name + ")");
    saved.push_back({path, deck_name, std::move(detail), uploaded_variant});
  }
  return saved;
}

void add_catalog_replacements(const OrderedTextMap& replacements, FontStepResult& result, const _PreviewLogger& log) {
  for (const auto& [given_deck, given_choice] : replacements.entries()) {
    const std::string deck_name = util::utf8::strip(given_deck);
    const std::string chosen = util::utf8::strip(given_choice);
    if (deck_name.empty() || chosen.empty()) continue;
    // Must run after save_uploaded_fonts: an uploaded file wins over a catalog choice for the same
    // deck name, and this test is what sees it.
    if (result.font_mapping.contains(deck_name)) {
      log.info("Skipping packaged font mapping for " + deck_name + "; custom font mapping already exists");
      continue;
    }
    result.font_mapping.set(deck_name, chosen);
    // A name that normalisation leaves unchanged gets no variant entry; its choice stands only in
    // font_mapping.
    if (_font_name_has_explicit_variant(deck_name)) {
      const std::string variant = font_name_variant(deck_name);
      result.font_variant_mapping[deck_name][variant] = chosen;
      if (const std::string family = normalize_font_family_name(deck_name); !family.empty())
        result.font_variant_mapping[family][variant] = chosen;
    }
    log.info("Packaged font mapping: " + deck_name + " -> " + chosen);
  }
}

// Keeps the order of first insertion and drops repeated paths, since several typefaces can share
// one file.
void add_to_install(std::vector<fs::path>& list, const fs::path& p) {
  if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
}

void use_library_fonts(const UsedFontFamilies& families, const std::set<std::string>& excluded_exact,
                       const std::set<std::string>& excluded_families, const fs::path& work_dir,
                       FontStepResult& result, const _PreviewLogger& log) {
  std::vector<std::string> candidates;
  for (const auto& t : result.used_typefaces) {
    // A typeface is held back by exact name or by folded family, so a replacement given for one
    // spelling also keeps the library away from other typefaces of that family.
    if (excluded_exact.count(t) || excluded_families.count(folded_family(t))) continue;
    candidates.push_back(t);
  }
  if (candidates.empty()) return;
  const auto library = get_font_uploads_for_names_by_variant(candidates);
  if (library.empty()) return;
  std::vector<core::db::FontUpload> rows;
  // One library row can turn up under several candidates, for instance two spellings of a family;
  // the id keeps it from being downloaded twice.
  std::set<std::string> seen;
  for (const auto& [name, variants] : library)
    for (const auto& [variant, row] : variants)
      if (seen.insert(row.id).second) rows.push_back(row);
  const auto copies = download_font_uploads(rows, work_dir);

  for (const auto& candidate : candidates) {
    const auto found = library.find(candidate);
    if (found == library.end()) continue;
    const std::string family = normalize_font_family_name(candidate);
    std::vector<std::string> required;
    // Required are the variants the deck uses of this family. When none are recorded, regular
    // alone is required, so the coverage test below never compares with zero.
    if (auto f = families.variants.find(family); f != families.variants.end()) required = canonical_order(f->second);
    if (required.empty()) required = {"regular"};
    std::vector<std::pair<std::string, const core::db::FontUpload*>> matched;
    for (const auto& v : required)
      if (auto it = found->second.find(v); it != found->second.end()) matched.emplace_back(v, &it->second);
    if (matched.empty()) continue;
    // Install comes before the coverage test on purpose of order: with regular and bold required
    // and only bold matched, the bold file is still installed, but 1 of 2 is partial and the
    // typeface gets neither a mapping nor a URL.
    for (const auto& [v, row] : matched)
      if (auto c = copies.find(row->id); c != copies.end()) add_to_install(result.fonts_to_install, c->second);
    if (matched.size() < required.size()) {
      log.info("Partial uploaded font coverage for " + candidate + ": matched " + std::to_string(matched.size()) + "/" +
               std::to_string(required.size()) + " variants");
      continue;
    }
    const std::string replacement_family = family.empty() ? candidate : family;
    std::string regular_replacement;
    const core::db::FontUpload* newest = nullptr;
    std::string newest_replacement;
    std::string joined;
    for (const auto& [v, row] : matched) {
      const std::string replacement = replacement_family + " " + _font_variant_display_name(v);
      result.font_urls.set(replacement, get_font_upload_url(*row));
      result.font_variant_mapping[candidate][v] = replacement;
      if (!family.empty()) result.font_variant_mapping[family][v] = replacement;
      if (v == "regular") regular_replacement = replacement;
      // Strictly older is needed to be displaced, so among equal times the first in canonical
      // order stays.
      if (!newest || newest->created_at < row->created_at) {
        newest = row;
        newest_replacement = replacement;
      }
      joined += (joined.empty() ? "" : ", ") + v;
    }
    // font_mapping holds one name per typeface: the regular replacement if there is one, else the
    // most recently created. With only bold and italic matched, the newer of the two is used.
    const std::string mapped = regular_replacement.empty() ? newest_replacement : regular_replacement;
    result.font_mapping.set(candidate, mapped);
    log.info("Font upload mapping: " + candidate + " -> " + mapped + " (" + joined + ")");
  }
}

}  // namespace

std::string _direct_upload_replacement_font_name(const std::string& deck_name, const FontDetail& detail,
                                                 const std::string& uploaded_variant,
                                                 const std::string& requested_variant, const std::string& file_name) {
  const std::string deck_family = normalize_font_family_name(deck_name);
  // The deck's own family name is kept only if the deck name spells a variant, the file provides
  // that variant and one of the file's names folds to the same family. "Roboto-Bold" with a bold
  // Roboto file then gives "Roboto Bold"; otherwise the file goes by its own name.
  if (_font_name_has_explicit_variant(deck_name) && !deck_family.empty() && requested_variant == uploaded_variant) {
    const std::string wanted = casefold_font_name(deck_family);
    std::vector<std::string> names;
    for (const auto* n : {&detail.family_name, &detail.full_name, &detail.postscript_name})
      if (non_empty(*n)) names.push_back(**n);
    // The file name stem comes last, so a file whose details could not be read can still match the
    // deck family.
    names.push_back(fs::path(file_name).stem().string());
    for (const auto& n : names) {
      if (!n.empty() && folded_family(n) == wanted) return deck_family + " " + _font_variant_display_name(requested_variant);
    }
  }
  return _actual_uploaded_font_name(detail, uploaded_variant, file_name);
}

FontStepResult upload_fonts_and_fix_fonts_in_pptx(const FontStepInput& input, const _PreviewLogger& log) {
  FontStepResult result;
  const RawFontsAndEmbedded raw = extract_raw_fonts_and_embedded_details(input.deck, input.working_dir);
  result.used_typefaces = raw.used_typefaces;
  const UsedFontFamilies families = used_font_families(extract_used_font_variants_from_pptx(input.deck));

  std::vector<std::pair<std::string, EmbeddedFont>> embedded;
  if (input.upload_fonts) embedded = prepare_embedded_fonts(raw, input.working_dir, log);
  // Embedded URLs are keyed by deck typeface here; use_library_fonts later adds its URLs to the
  // same map under replacement names.
  for (const auto& [typeface, font] : embedded) result.font_urls.set(typeface, font.url);

  result.saved_uploads = save_uploaded_fonts(input, result, log);
  add_catalog_replacements(input.catalog_replacements, result, log);

  for (const auto& s : result.saved_uploads) add_to_install(result.fonts_to_install, s.path);
  for (const auto& [typeface, font] : embedded) add_to_install(result.fonts_to_install, font.unwrapped);

  // Gathers what the library must leave alone. An empty folded family is not stored, because it
  // would match every typeface whose own family normalises to nothing.
  std::set<std::string> excluded_exact, excluded_families;
  auto exclude = [&](const std::string& name) {
    excluded_exact.insert(name);
    if (auto f = folded_family(name); !f.empty()) excluded_families.insert(f);
  };
  // The same condition as in save_uploaded_fonts: names sent without any files exclude nothing and
  // leave the library free to supply those fonts.
  if (!input.font_files.empty() && !input.original_font_names.empty()) {
    for (const auto& n : input.original_font_names) {
      exclude(n);
      result.given_deck_names.push_back(n);
    }
  }
  for (const auto& [deck_name, chosen] : input.catalog_replacements.entries()) {
    exclude(deck_name);
    result.given_deck_names.push_back(deck_name);
  }
  for (const auto& [typeface, font] : embedded) exclude(typeface);
  use_library_fonts(families, excluded_exact, excluded_families, input.working_dir, result, log);

  // An empty font_mapping means no typeface has a replacement, so the input deck goes on
  // unchanged; embedded fonts alone do not cause a rewrite.
  if (!result.font_mapping.empty()) {
    log.info("Replacing fonts in PPTX");
    const fs::path modified = input.working_dir / input.modified_deck_name;
    replace_fonts_in_pptx(input.deck, result.font_mapping.entries(), modified, result.font_variant_mapping);
    log.info("Fonts replaced successfully");
    result.deck = modified;
  } else {
    log.info("No custom fonts provided; using original PPTX without replacement");
    result.deck = input.deck;
  }

  if (input.upload_fonts) {
    for (const auto& s : result.saved_uploads) {
      // One stored entry is added per saved upload, in the same order. The preview map relies on
      // this when it pairs both lists by index.
      PersistedFont stored = persist_font_file(s.path, s.path.filename().string());
      result.stored_uploads.push_back({stored.path, s.path, get_font_upload_url(stored.row)});
    }
    if (!result.stored_uploads.empty())
      log.info("Persisted " + std::to_string(result.stored_uploads.size()) + " reusable font files");
  }
  return result;
}

OrderedTextMap _build_upload_preview_font_urls(const FontStepResult& step, const _PreviewLogger& log) {
  OrderedTextMap urls;
  for (const auto& [key, url] : step.font_urls.entries()) {
    // A key that has itself been mapped is listed under its replacement, the name the rewritten
    // deck uses.
    const std::string* mapped = step.font_mapping.get(key);
    const std::string name = mapped ? *mapped : key;
    urls.set(name, url);
    log.info("Added embedded font: " + name + " -> " + url);
  }
  if (!step.stored_uploads.empty()) {
    for (std::size_t i = 0; i < step.saved_uploads.size() && i < step.stored_uploads.size(); ++i) {
      const SavedFontUpload& saved = step.saved_uploads[i];
      std::string name;
      // The lookup uses the variant the file provides, while the mapping was filed under the
      // requested one. For a regular file given for "Roboto-Bold" the entry is under "bold", so
      // "regular" may find nothing and font_mapping supplies the name below.
      if (auto vm = step.font_variant_mapping.find(saved.deck_font_name); vm != step.font_variant_mapping.end()) {
        if (auto it = vm->second.find(saved.variant); it != vm->second.end()) name = it->second;
      }
      if (name.empty()) {
        if (const std::string* mapped = step.font_mapping.get(saved.deck_font_name)) name = *mapped;
      }
      if (name.empty()) name = non_empty(saved.detail.full_name)     ? *saved.detail.full_name
                               : non_empty(saved.detail.family_name) ? *saved.detail.family_name
                                                                     : saved.deck_font_name;
      // Uploads are set after the embedded and library URLs, so for the same name the uploaded
      // file's URL is the one that stays.
      urls.set(name, step.stored_uploads[i].url);
      log.info("Added custom font: " + name + " -> " + step.stored_uploads[i].url);
    }
  }
  log.info("Checking the packaged font catalog");
  // Typefaces that already have a source are kept from the catalog: normalised names given with
  // the request, plus the exact keys of both maps.
  std::set<std::string> replaced;
  for (const auto& n : step.given_deck_names) replaced.insert(normalize_font_family_name(n));
  for (const auto& [k, v] : step.font_mapping.entries()) replaced.insert(k);
  for (const auto& [k, v] : step.font_urls.entries()) replaced.insert(k);
  // A set, so several typefaces of one family ask the catalog once, in sorted order.
  std::set<std::string> families;
  for (const auto& t : step.used_typefaces) {
    if (replaced.count(t)) continue;
    if (auto f = normalize_font_family_name(t); !f.empty()) families.insert(f);
  }
  for (const auto& family : families) {
    const auto url = static_font_url_or_none(family);
    if (!url) continue;
    urls.set(family, *url);
    log.info("Added packaged font: " + family + " -> " + *url);
  }
  log.info("Found " + std::to_string(urls.size()) + " available embedded, custom, or packaged fonts");
  return urls;
}

}  // namespace qv::assets
