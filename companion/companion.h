// The companion server: the header page that report pages begin with, uploads of report
// bodies stored per user id, and the stored reports served in a sandbox.
#pragma once

#include <cstddef>
#include <string_view>

#include "companion/http_server.h"
#include "companion/report_store.h"
#include "companion/upload_form.h"

namespace krugovid::companion {

/// Largest report body an upload may carry.
inline constexpr std::size_t kMaxReportBytes = std::size_t{20} << 20;

/// The header page it serves as head.html: the one krugovid carries (builtin_head_page).
std::string_view head_page();

/// The policy an uploaded report is served with: its scripts run in an opaque origin of their
/// own, and may save the picture and open a profile in a new tab.
inline constexpr char kReportPolicy[] =
    "sandbox allow-scripts allow-downloads allow-popups allow-popups-to-escape-sandbox";

/// Browsers keep to HTTPS on this server's name for a year once they have seen it.
inline constexpr char kStrictTransport[] = "max-age=31536000";

struct CompanionOptions {
  std::size_t max_report_bytes = kMaxReportBytes;
  /// Reports listed on one page of /reports/.
  std::size_t reports_per_page = 100;
};

/// Routes /head.html, /upload.cgi, / and /reports (to /reports/), /reports/ and /reports/ID;
/// the store must outlive the server. An upload is stored as it arrives: 413 past its caps,
/// 400 when malformed, 507 past the store's quota. /reports/ lists the reports a page at a
/// time (/reports/?page=2). /reports/ID is the header page followed by the body, streamed from
/// the file, under kReportPolicy, with an ETag. Every answer carries Strict-Transport-Security
/// (except to a browser that asked for "localhost", which it would otherwise keep to HTTPS for
/// every local server) and nosniff; pages are gzipped for clients that take it.
Router companion_router(ReportStore& store, CompanionOptions options = {});

}  // namespace krugovid::companion
