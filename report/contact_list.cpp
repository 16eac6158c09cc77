#include "report/contact_list.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "access/atomic_file.h"
#include "pages/text.h"
#include "report/circles.h"

namespace krugovid {

namespace {

constexpr size_t kShortestNumber = 5;

// A label or a name is one field of one line: a line break would add a contact of the
// name's choosing, a ";" would shift the fields.
std::string one_field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (c == '\n' || c == '\r' || c == ';') c = ' ';
  }
  return field;
}

}  // namespace

void write_contact_list(std::ostream& out, const FineImageProducer& fip) {
  for (const CircleFacts& circle : kCircles) {
    const std::string label = one_field(contact_group(circle, *fip.myself));
    const Circle& ring = fip.*circle.ring;
    std::vector<const PersonData*> members(ring.members.begin(), ring.members.end());
    std::stable_sort(members.begin(), members.end(),
                     [](const PersonData* a, const PersonData* b) { return a->name < b->name; });
    for (const PersonData* member : members) {
      if (member->icq.size() < kShortestNumber) continue;
      const std::string name = one_field(member->name);
      // Piece by piece, so that a failed conversion keeps everything before it.
      for (const std::string_view piece :
           {std::string_view(label), std::string_view(";"), std::string_view(member->icq),
            std::string_view(";"), std::string_view(name), std::string_view(";;;\n")})
        out << utf8_to_cp1251(piece);
    }
  }
}

void output_icq(const FineImageProducer& fip, const OutputFolder& folder) {
  std::ostringstream list;
  try {
    write_contact_list(list, fip);
  } catch (...) {
    // The list keeps what was written before the piece that failed.
    folder.write(kContactList, list.str());
    throw;
  }
  folder.write(kContactList, list.str());
}

}  // namespace krugovid
