// Escaping of texts from the social network for the report's data script, and the person
// entry that the data script hands to the header page's drawing script.
#pragma once

#include <string>
#include <string_view>

#include "pages/records.h"
#include "report/pseudonyms.h"

namespace krugovid {

/// Escapes a text for a single-quoted string literal inside a script element:
/// "O'Brien</script>" -> "O\'Brien<\/script>"; "<!--" -> "<\!--"; line ends and U+2028/9 too.
std::string script_escape(std::string_view text);

/// A number as a whole decimal, the fraction dropped toward zero: 812.97 -> "812", -3.7 -> "-3".
std::string whole_decimal(double value);

/// "new Person('name', 'id', x, y, flag, ['m1','m2'])" followed by a line feed.
std::string jscript_repr(const PersonData& person);

/// The same entry for the friend under `id`, with the name and ids that `names` gives.
std::string jscript_repr(const PersonData& person, const Pseudonyms& names, const std::string& id);

}  // namespace krugovid
