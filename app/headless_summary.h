// The few lines the headless mode ends a completed run with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "map/friend_map.h"
#include "report/report.h"

namespace krugovid {

/// Friends per circle, friends whose page could not be read (and, for a page that does not
/// decode, its file and the offset), the mutual ties, what changed
/// since the previous run (or why that is unknown), where the report, the uploaded report and
/// export files are, each file as an absolute path inside `folder`, and what failed at the
/// companion server. For a run from the cache alone, `not_in_cache` friends whose pages the
/// cache lacked: they are among the unread but counted apart.
std::string headless_summary(const FineImageProducer& fip, const RunRecord& record,
                             const std::filesystem::path& folder,
                             std::optional<size_t> not_in_cache = std::nullopt);

}  // namespace krugovid
