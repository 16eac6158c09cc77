// The report sections after the canvas: popular communities and interests, home pages,
// sex and marital status, and the statistics block with its three top lists.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "access/settings.h"
#include "map/friend_map.h"
#include "pages/records.h"
#include "report/html_escape.h"
#include "report/pseudonyms.h"

namespace krugovid {

/// "<a href=\"BASE/profile.php?id=ID\">NAME</a>", id and name HTML-escaped.
std::string profile_link(const Settings& settings, std::string_view id, std::string_view name);

/// The person under `names`: profile_link when names are real, else the pseudonym as text.
std::string person_link(const Settings& settings, const Pseudonyms& names, const std::string& id,
                        const std::string& name);

/// A home page text as a link when it is safe to follow: "http://" and "https://" addresses
/// as they are, a text with no ":" as "http://" + text, any other scheme as plain text.
std::string home_page_link(std::string_view home_page);

/// One person of a top list: the id and the name that its row shows, and its count.
struct Ranked {
  std::string_view id;
  std::string_view name;
  int count = 0;
};

/// The first n people by count, largest first; equal counts by id, ascending (id_before), so
/// that the list is the same in whatever order the people come, or under active pseudonyms
/// by their numbers.
std::vector<Ranked> top_by_count(std::vector<Ranked> people, size_t n,
                                 const Pseudonyms& names = Pseudonyms());

/// The entries of a person map sorted by their record's `name` (code point order); equal
/// names keep the map's order.
std::vector<const PersonEntry*> order_by_name(const PersonMap& persons);

/// Writes the tables "group3" (the five largest communities) and "group4" (the ten largest
/// interests), merged from the friends' profile records that fill_circles read; a friend whose
/// profile gave no record then is read afresh through the page cache. Throws what the page
/// reads throw. Under pseudonyms the communities are not links and no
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

/// Writes one row per person (person link and count, or the link alone without `show_count`)
/// for the first n people, then "</table>".
void output_top_n(std::ostream& out, const Settings& settings, const std::vector<Ranked>& people,
                  int n, const Pseudonyms& names = Pseudonyms(), bool show_count = true);

}  // namespace krugovid
