#include "report/body.h"

#include <string>

#include "report/script_escape.h"

namespace krugovid {

void output_js(std::ostream& out, const FineImageProducer& fip, const Pseudonyms& names) {
  out << "my_name='" << script_escape(names.name(fip.myself->idnum, fip.myself->name))
      << "';\npersons={";
  for (const auto& [id, person] : fip.my_friends)
    out << '\'' << script_escape(names.id(id))
        << "':" << (names.active() ? jscript_repr(*person, names, id) : jscript_repr(*person))
        << ",\n";
  out << "'dummy':'dummy'\n};</script>";
}

void output_html(std::ostream& out, const FineImageProducer& fip) {
  out << "<div id=\"group0\" style=\"width:1200px;height:1200px;\">"
         "<canvas id=\"canvas\" width=1200px height=1200px></canvas> \n";
  output_caption(out, fip.dept_circle, "Кафедра");
  output_caption(out, fip.fac_circle, "Факультет");
  output_caption(out, fip.univ_circle, "Университет");
  output_caption(out, fip.others_circle, "Друзья");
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
