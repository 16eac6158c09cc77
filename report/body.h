// The report body's own pieces: the data script that opens the body and the canvas block
// with the four circle captions.
#pragma once

#include <ostream>
#include <string_view>

#include "map/circle.h"
#include "map/friend_map.h"
#include "report/pseudonyms.h"

namespace krugovid {

/// Writes my_name, then persons with one entry per friend and 'dummy', then "};</script>".
/// Under pseudonyms every name and id is the pseudonym's.
void output_js(std::ostream& out, const FineImageProducer& fip,
               const Pseudonyms& names = Pseudonyms());

/// Writes the canvas division "group0" with the captions of the four circles.
void output_html(std::ostream& out, const FineImageProducer& fip);

/// Writes one caption 50 pixels left of the centre and 30 above the circle's top:
/// Circle(600, 650, 70) and "Кафедра" -> "...left:550; top:550}\">Кафедра</div>\n".
void output_caption(std::ostream& out, const Circle& circle, std::string_view text);

}  // namespace krugovid
