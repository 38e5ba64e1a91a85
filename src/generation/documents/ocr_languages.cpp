/*
 * Maps a presentation's language label to the code passed to the OCR runner. A label is looked up
 * in one fixed table, and the code found must pass a character check before it is returned. A
 * missing, blank or unknown label and a refused code all end in "eng", so callers need no branch
 * for an unsupported language.
 */
#include "generation/documents/ocr_languages.hpp"

#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

// Built on the first call and then shared by reference, with an initialisation that is safe
// between threads. A vector of pairs keeps the written order, which a map would lose. Codes need
// not be unique: "Tahitian (Reo Tahiti)" shares "eng" with English.
const std::vector<std::pair<std::string, std::string>>& PRESENTATION_LANGUAGE_TO_TESSERACT() {
  static const std::vector<std::pair<std::string, std::string>> table{
      {"English", "eng"}, {"Spanish (Español)", "spa"}, {"French (Français)", "fra"}, {"German (Deutsch)", "deu"},
      {"Portuguese (Português)", "por"}, {"Italian (Italiano)", "ita"}, {"Dutch (Nederlands)", "nld"},
      {"Russian (Русский)", "rus"}, {"Chinese (Simplified - 中文, 汉语)", "chi_sim"},
      {"Chinese (Traditional - 中文, 漢語)", "chi_tra"}, {"Japanese (日本語)", "jpn"}, {"Korean (한국어)", "kor"},
      {"Arabic (العربية)", "ara"}, {"Hindi (हिन्दी)", "hin"}, {"Bengali (বাংলা)", "ben"}, {"Polish (Polski)", "pol"},
      {"Czech (Čeština)", "ces"}, {"Slovak (Slovenčina)", "slk"}, {"Hungarian (Magyar)", "hun"},
      {"Romanian (Română)", "ron"}, {"Bulgarian (Български)", "bul"}, {"Greek (Ελληνικά)", "ell"},
      {"Serbian (Српски / Srpski)", "srp"}, {"Croatian (Hrvatski)", "hrv"}, {"Bosnian (Bosanski)", "bos"},
      {"Slovenian (Slovenščina)", "slv"}, {"Finnish (Suomi)", "fin"}, {"Swedish (Svenska)", "swe"},
      {"Danish (Dansk)", "dan"}, {"Norwegian (Norsk)", "nor"}, {"Icelandic (Íslenska)", "isl"},
      {"Lithuanian (Lietuvių)", "lit"}, {"Latvian (Latviešu)", "lav"}, {"Estonian (Eesti)", "est"},
      {"Maltese (Malti)", "mlt"}, {"Welsh (Cymraeg)", "cym"}, {"Irish (Gaeilge)", "gle"},
      {"Scottish Gaelic (Gàidhlig)", "gla"}, {"Ukrainian (Українська)", "ukr"}, {"Hebrew (עברית)", "heb"},
      {"Persian/Farsi (فارسی)", "fas"}, {"Turkish (Türkçe)", "tur"}, {"Kurdish (Kurdî / کوردی)", "kmr"},
      {"Pashto (پښتو)", "pus"}, {"Dari (دری)", "prs"}, {"Uzbek (Oʻzbek)", "uzb"}, {"Kazakh (Қазақша)", "kaz"},
      {"Tajik (Тоҷикӣ)", "tgk"}, {"Turkmen (Türkmençe)", "tuk"}, {"Azerbaijani (Azərbaycan dili)", "aze"},
      {"Urdu (اردو)", "urd"}, {"Tamil (தமிழ்)", "tam"}, {"Telugu (తెలుగు)", "tel"}, {"Marathi (मराठी)", "mar"},
      {"Punjabi (ਪੰਜਾਬੀ / پنجابی)", "pan"}, {"Gujarati (ગુજરાતી)", "guj"}, {"Malayalam (മലയാളം)", "mal"},
      {"Kannada (ಕನ್ನಡ)", "kan"}, {"Odia (ଓଡ଼ିଆ)", "ori"}, {"Sinhala (සිංහල)", "sin"}, {"Nepali (नेपाली)", "nep"},
      {"Thai (ไทย)", "tha"}, {"Vietnamese (Tiếng Việt)", "vie"}, {"Lao (ລາວ)", "lao"}, {"Khmer (ភាសាខ្មែរ)", "khm"},
      {"Burmese (မြန်မာစာ)", "mya"}, {"Tagalog/Filipino (Tagalog/Filipino)", "tgl"}, {"Javanese (Basa Jawa)", "jav"},
      {"Sundanese (Basa Sunda)", "sun"}, {"Malay (Bahasa Melayu)", "msa"}, {"Mongolian (Монгол)", "mon"},
      {"Swahili (Kiswahili)", "swa"}, {"Hausa (Hausa)", "hau"}, {"Yoruba (Yorùbá)", "yor"}, {"Igbo (Igbo)", "ibo"},
      {"Amharic (አማርኛ)", "amh"}, {"Zulu (isiZulu)", "zul"}, {"Xhosa (isiXhosa)", "xho"}, {"Shona (ChiShona)", "sna"},
      {"Somali (Soomaaliga)", "som"}, {"Basque (Euskara)", "eus"}, {"Catalan (Català)", "cat"},
      {"Galician (Galego)", "glg"}, {"Quechua (Runasimi)", "que"}, {"Nahuatl (Nāhuatl)", "nah"},
      {"Hawaiian (ʻŌlelo Hawaiʻi)", "haw"}, {"Maori (Te Reo Māori)", "mri"}, {"Tahitian (Reo Tahiti)", "eng"},
      {"Samoan (Gagana Samoa)", "smo"},
  };
  return table;
}

namespace {

// Accepts "chi_sim" and "eng+fra" but refuses an empty code, or one with a space, a slash or a
// "-", so a code can neither start like an option nor name a path.
bool is_safe_code(std::string_view code) {
  if (code.empty()) return false;
  // The ranges are compared by hand, so the locale has no say, and bytes of non-ASCII characters
  // fail the test.
  for (unsigned char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == ',' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// The whole label has to match, native name included: "french (français)" finds "fra" in the
// second pass, while "French" alone finds nothing and ends as "eng".
std::optional<std::string> lookup(std::string_view label) {
  // The exact pass goes through the whole table first, so an exact label wins over an earlier
  // entry that differs only in case.
  for (const auto& [name, code] : PRESENTATION_LANGUAGE_TO_TESSERACT())
    if (name == label) return code;
  // The label is folded once, before the loop; the table's names are folded as they are compared,
  // a cost paid only when the exact pass found nothing.
  const std::string folded = util::unicode_casefold(label);
  for (const auto& [name, code] : PRESENTATION_LANGUAGE_TO_TESSERACT())
    if (util::unicode_casefold(name) == folded) return code;
  return std::nullopt;
}

}  // namespace

std::string presentation_language_to_ocr_code(std::optional<std::string_view> label) {
  // The test for no value must stay first, since reading an empty optional is undefined.
  if (!label || util::utf8::is_blank(*label)) return "eng";
  const auto code = lookup(*label);
  // The codes now in the table all pass the check; it guards entries added later.
  if (!code || !is_safe_code(*code)) return "eng";
  return *code;
}

}  // namespace qv::generation
