// The ICQ contact list "icqnumbers.clb": the friends' ICQ numbers grouped by circle, in
// cp1251 with bare line feeds.
#pragma once

#include <ostream>

#include "access/output_folder.h"
#include "map/friend_map.h"

namespace krugovid {

/// Writes "label;number;name;;;\n" (CR, LF and ";" of a label or name as blanks) per friend whose
/// ICQ number has five digits or more, circle by circle, each piece converted to cp1251 on its own.
/// Throws DecodeError on a character cp1251 lacks, after writing every piece before it.
void write_contact_list(std::ostream& out, const FineImageProducer& fip);

/// Rewrites the folder's contact list (kContactList); throws when it cannot be written.
void output_icq(const FineImageProducer& fip, const OutputFolder& folder);

}  // namespace krugovid
