// Cleaning runner wrappers off extracted text, and presentation languages to OCR codes.
#include <gtest/gtest.h>

#include "generation/documents/extracted_text_cleaning.hpp"
#include "generation/documents/ocr_languages.hpp"

namespace qv::generation {
namespace {

// Checks two string functions from tables: a row holds an input and the exact text expected, and
// the loops print its name or label on a mismatch. The first table gives the cleaner runner output
// that is whole, nested, cut off or without a wrapper; the second gives language labels to the OCR
// code lookup.
TEST(CleanExtractedText, RunnerWrappersAreRemoved) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "Just the document.", "Just the document."},
      {"empty", "", ""},
      {"whole payload", R"({"ok": true, "filePath": "/t/a.pdf", "text": "Page one\nPage two"})", "Page one\nPage two"},
      {"payload inside a payload",
       R"(  {"ok":true,"filePath":"a","text":"{\"ok\":true,\"filePath\":\"a\",\"text\":\"inner\"}"})", "inner"},
      {"a wrapper line of a failed parse still gives its text", R"({"ok": false, "filePath": "a", "text": "x"})", "x"},
      {"no filePath", R"({"ok": true, "text": "x"})", R"({"ok": true, "text": "x"})"},
      {"cut-off line", R"({"ok": true, "filePath": "a", "text" : "Line \"one\"\nLine tw)", "Line \"one\"\nLine tw"},
      {"escapes", R"({"ok":true,"filePath":"a","text":"\u00e9\ud83d\ude00 \uZZZZ \q\/)", "\u00e9\U0001F600 \\uZZZZ q/"},
      {"an object that is no payload", R"({"title": "Report", "pages": 3})", R"({"title": "Report", "pages": 3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_extracted_document_text(c.in), c.out) << c.name;
}

// Labels match whatever their letter case, as the two French rows show. A null, blank or unknown
// label gives eng, and so does Tahitian.
TEST(OcrLanguage, LabelsToCodes) {
  const struct {
    std::optional<std::string> label;
    std::string code;
  } cases[] = {
      {std::nullopt, "eng"},
      {"   ", "eng"},
      {"English", "eng"},
      {"French (Français)", "fra"},
      {"french (français)", "fra"},
      {"Chinese (Simplified - 中文, 汉语)", "chi_sim"},
      {"Tahitian (Reo Tahiti)", "eng"},
      {"Klingon", "eng"},
  };
  for (const auto& c : cases) EXPECT_EQ(presentation_language_to_ocr_code(c.label), c.code) << c.label.value_or("null");
  // Pins the size of the table, so adding or dropping a language means changing this number too.
  EXPECT_EQ(PRESENTATION_LANGUAGE_TO_TESSERACT().size(), 89u);
}

}  // namespace
}  // namespace qv::generation
