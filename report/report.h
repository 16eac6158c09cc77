// The last stage of a run: the graph files, the report body (kWorkFile), the report page
// (kReportPage: the header page followed by the body), the upload and the contact list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "access/output_folder.h"
#include "access/settings.h"
#include "map/friend_map.h"
#include "report/changes.h"

namespace krugovid {

/// A request to the companion server that failed without failing the run.
struct CompanionFailure {
  std::string server;  // the companion's host, as the window names it
  std::string reason;  // the request's failure, e.g. "... answered with status 500"
};

/// What a completed run tells beyond the friend map itself.
struct RunRecord {
  size_t mutual_ties = 0;
  Changes changes;  // since the previous graph file (kGraphmlFile)
  /// The header page could not be had from the companion: the copy krugovid carries heads
  /// the report.
  std::optional<CompanionFailure> header_failure;
  /// The upload failed; the report page, the contact list and the rest are whole all the same.
  std::optional<CompanionFailure> upload_failure;
  /// Where the companion serves the uploaded report; empty when nothing was uploaded.
  std::string report_address;
};

/// fill_circles, calc_positions, then the files in `folder`: the changes, the graph files, the
/// report, the upload and the contact list. Fills `record` when given. Temporary files that
/// ended processes left in the folder go first. A companion server that cannot give the header
/// page or take the upload fails nothing: the copy of the header page krugovid carries heads
/// the report, the failures are told in `record`, and the contact list is written all the same.
/// Returns BuildOutcome::stopped at once when the friend loop was stopped, leaving the working
/// file empty, and after the local files when a stop ended a request to the companion server;
/// throws on failure, removing the working file (Stopped when a stop ended a page of the friend
/// loop).
BuildOutcome draw_circle(FineImageProducer& fip, const Settings& settings,
                         const OutputFolder& folder, RunRecord* record = nullptr);

}  // namespace krugovid
