// The last stage of a run: the graph files, the report body "tmp", the report page
// "result.html" (the companion's header page followed by the body), the upload and the
// contact list.
#pragma once

#include "access/settings.h"
#include "map/friend_map.h"

namespace krugovid {

/// fill_circles, calc_positions, then the report files in the working directory.
/// Returns BuildOutcome::stopped at once when the friend loop was stopped; throws on failure.
BuildOutcome draw_circle(FineImageProducer& fip, const Settings& settings);

}  // namespace krugovid
