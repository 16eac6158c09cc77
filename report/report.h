// The last stage of a run: the graph files, the report body "tmp", the report page
// "result.html" (the companion's header page followed by the body), the upload and the
// contact list.
#pragma once

#include <cstddef>
#include <string>

#include "access/settings.h"
#include "map/friend_map.h"
#include "report/changes.h"

namespace krugovid {

/// What a completed run tells beyond the friend map itself.
struct RunRecord {
  size_t mutual_ties = 0;
  Changes changes;  // since the previous "friends.graphml"
  /// Where the companion serves the uploaded report; empty when nothing was uploaded.
  std::string report_address;
};

/// fill_circles, calc_positions, then the files in the working directory: "changes.txt",
/// the graph files, the report, the upload and the contact list. Fills `record` when given.
/// Returns BuildOutcome::stopped at once when the friend loop was stopped; throws on failure.
BuildOutcome draw_circle(FineImageProducer& fip, const Settings& settings,
                         RunRecord* record = nullptr);

}  // namespace krugovid
