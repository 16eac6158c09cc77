// HTML escaping, one function per contract: the report's sections keep the character
// references that the site's pages bring, the companion's own pages escape everything.
#pragma once

#include <string>
#include <string_view>

namespace krugovid {

/// "<", ">" and '"' as character references; "&" and the rest pass unchanged, so that a
/// reference a text brings from the site's page stays one:
/// "a<b \"c\" &amp;" -> "a&lt;b &quot;c&quot; &amp;".
std::string html_escape_keeping_references(std::string_view text);

/// "&", "<", ">" and '"' as character references, for text that is text only:
/// "a<b \"c\" &amp;" -> "a&lt;b &quot;c&quot; &amp;amp;".
std::string html_escape_all(std::string_view text);

}  // namespace krugovid
