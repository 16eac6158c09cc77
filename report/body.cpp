/*
 * Streams the report's data script and canvas block as text, taking names, friends and circles
 * from the producer and changing nothing in it. output_js closes a script element it never opens,
 * so the caller must have one open. output_html hands each circle in kCircles to output_caption,
 * so that table sets the captions' order and wording.
 */
#include "report/body.h"

#include <string>
#include <vector>

#include "report/circles.h"
#include "report/script_escape.h"

namespace krugovid {

void output_js(std::ostream& out, const FineImageProducer& fip, const Pseudonyms& names) {
  out << "my_name='" << script_escape(names.name(fip.myself->idnum, fip.myself->name))
      << "';\npersons={";
  if (names.active()) {
    // In the pseudonyms' order: the map's own order follows the real ids.
    std::vector<std::string> ids;
    ids.reserve(fip.my_friends.size());
    for (const auto& [id, unused] : fip.my_friends) ids.push_back(id);
    names.arrange(ids);
    // The real id stays the lookup key; only names.id(id) is written as the key.
    for (const std::string& id : ids)
      out << '\'' << script_escape(names.id(id))
          << "':" << jscript_repr(*fip.my_friends.at(id), names, id) << ",\n";
  } else {
    for (const auto& [id, person] : fip.my_friends)
      out << '\'' << script_escape(id) << "':" << jscript_repr(*person) << ",\n";
  }
  // Each entry ends in a comma, so this last one closes the list properly, even with no friends.
  out << "'dummy':'dummy'\n};</script>";
}

void output_html(std::ostream& out, const FineImageProducer& fip) {
  out << "<div id=\"group0\" style=\"width:1200px;height:1200px;\">"
         "<canvas id=\"canvas\" width=1200px height=1200px></canvas> \n";
  // circle.ring is a pointer to member that picks this circle out of fip.
  for (const CircleFacts& circle : kCircles) output_caption(out, fip.*circle.ring, circle.caption);
  out << "</div>\n";
}

void output_caption(std::ostream& out, const Circle& circle, std::string_view text) {
  // Numbers go through to_string so that no stream locale can group their digits.
  out << "<div class=\"cir_head\" style=\"{position:absolute; left:"
      << std::to_string(circle.center_x - 50)
      << "; top:" << std::to_string(circle.center_y - circle.rad - 30) << "}\">" << text
      << "</div>\n";
}

}  // namespace krugovid
