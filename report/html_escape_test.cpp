/*
 * Runs one table of inputs through both escaping functions and compares each result with its own
 * expected column.
 */
#include "report/html_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace krugovid {
namespace {

TEST(HtmlEscape, KeepingReferencesLeavesTheAmpersandAndAllDoesNot) {
  struct {
    std::string in;
    std::string keeping_references;
    // Differs from keeping_references only where the input has an ampersand: "&amp;" becomes
    // "&amp;amp;".
    std::string all;
  } cases[] = {
      {"", "", ""},
      {"Имя", "Имя", "Имя"},
      {"a<b>c", "a&lt;b&gt;c", "a&lt;b&gt;c"},
      {"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
      {"&amp; & 'x'", "&amp; & 'x'", "&amp;amp; &amp; 'x'"},
      {"</script>", "&lt;/script&gt;", "&lt;/script&gt;"},
  };
  for (const auto& c : cases) {
    // Puts the input into any failure message, since the rows share the same two checks.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(html_escape_keeping_references(c.in), c.keeping_references);
    EXPECT_EQ(html_escape_all(c.in), c.all);
  }
}

}  // namespace
}  // namespace krugovid
