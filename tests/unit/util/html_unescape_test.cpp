/*
 * Compares html_unescape with a table of inputs and the UTF-8 text expected for each.
 */
#include <gtest/gtest.h>

#include "util/html_unescape.hpp"

namespace qv::util {
namespace {

TEST(HtmlUnescape, DecodesReferencesAsBrowsersDo) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A known name without its semicolon still decodes ("&nbsp" gives C2 A0), while an unknown name
  // and a lone ampersand stay.
  for (const Case& c : {Case{"A &amp; B", "A & B"}, Case{"&lt;b&gt; <i> stays", "<b> <i> stays"},
                        Case{"caf&eacute; &#233; &#xE9;", "caf\xc3\xa9 \xc3\xa9 \xc3\xa9"}, Case{"&nbsp", "\xc2\xa0"},
                        Case{"&bogus; &", "&bogus; &"}, Case{"it&#39;s", "it's"}, Case{"\nline &amp;\n", "\nline &\n"},
                        Case{"no references", "no references"}}) {
    EXPECT_EQ(html_unescape(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace qv::util
