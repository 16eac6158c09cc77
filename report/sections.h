// The report sections after the canvas: popular communities and interests, home pages,
// sex and marital status, and the statistics block with its three top lists.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "access/settings.h"
#include "map/friend_map.h"
#include "pages/records.h"
#include "report/pseudonyms.h"

namespace krugovid {

using CountOf = std::function<int(const std::string& id)>;

/// Writes "<", ">" and '"' as character references; "&" and the rest pass unchanged:
/// "a<b \"c\" &amp;" -> "a&lt;b &quot;c&quot; &amp;".
std::string html_escape(std::string_view text);

/// "<a href=\"BASE/profile.php?id=ID\">NAME</a>", id and name HTML-escaped.
std::string profile_link(const Settings& settings, std::string_view id, std::string_view name);

/// The person under `names`: profile_link when names are real, else the pseudonym as text.
std::string person_link(const Settings& settings, const Pseudonyms& names, const std::string& id,
                        const std::string& name);

/// A home page text as a link when it is safe to follow: "http://" and "https://" addresses
/// as they are, a text with no ":" as "http://" + text, any other scheme as plain text.
std::string home_page_link(std::string_view home_page);

/// The ids sorted by count, largest first, by a stable sort.
std::vector<std::string> order_by_count(std::vector<std::string> ids, const CountOf& count);

/// The ids of a person map sorted by their record's `name` (code point order, stable).
std::vector<std::string> order_by_name(const PersonMap& persons);

/// Writes the tables "group3" (the five largest communities) and "group4" (the ten largest
/// interests), merged from every friend's profile read afresh through the page cache.
/// Throws what the page reads throw. Under pseudonyms the communities are not links and no
/// members are listed.
void output_groups(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                   const Pseudonyms& names = Pseudonyms());

/// Writes the table "group5" of the friends' home pages, ordered by name; under pseudonyms the
/// table has no rows.
void output_links(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                  const Pseudonyms& names = Pseudonyms());

/// Writes the table "group6": per known sex value, the friends ordered by marital status.
void output_marital(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                    const Pseudonyms& names = Pseudonyms());

/// Writes the statistics block: counts, the average, the three top lists and "</div>".
void output_statistics(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                       const Pseudonyms& names = Pseudonyms());

/// Writes the top list of the friends with the most friends; under pseudonyms without the
/// numbers of friends, which would tell who is who.
void output_most_friendly(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                          const Pseudonyms& names = Pseudonyms());

/// Writes the top list of the friends with the most mutual friends.
void output_most_common(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                        const Pseudonyms& names = Pseudonyms());

/// Writes the top list of the friends of friends who share the most friends with the user.
void output_most_unknown(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                         const Pseudonyms& names = Pseudonyms());

/// The name to show for an id.
using NameOf = std::function<std::string_view(const std::string& id)>;

/// Writes one row per id for the first n ids (person link and count, or the link alone when
/// `count` is empty), then "</table>".
void output_top_n(std::ostream& out, const Settings& settings, const std::vector<std::string>& ids,
                  const NameOf& name_of, const CountOf& count, int n,
                  const Pseudonyms& names = Pseudonyms());

}  // namespace krugovid
