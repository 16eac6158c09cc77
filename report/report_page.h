// The report page "result.html": the header page (the companion server's, or the copy krugovid
// carries) followed by the report body, written with the platform's text line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "access/output_folder.h"
#include "access/settings.h"
#include "report/report.h"

namespace krugovid {

/// The line end of a text file on this platform.
#ifdef _WIN32
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

/// The text with every line feed written as line_end: ("a\nb", "\r\n") -> "a\r\nb".
std::string with_line_ends(std::string_view text, std::string_view line_end);

/// Why an answer is no header page, or "" when it can be one: its Content-Type must be HTML
/// (text/html or application/xhtml+xml) and its body, after a byte order mark and white
/// space, must begin with "<". ("application/json", "{}") -> "the answer is no HTML page
/// (Content-Type \"application/json\")".
std::string header_page_problem(std::string_view content_type, std::string_view body);

/// The report's header page: the companion server's "head.html" when it answers with one
/// within settings.header_deadline, else the copy krugovid carries (builtin_head_page), with
/// `failure` set to why the server's could not be had or was none (header_page_problem). A
/// run from the cache alone (settings.cache_only) asks no server and gets the carried copy.
/// A stop (access/stop.h) ends the request; the carried copy then heads the report and
/// `stopped` is set.
std::string head_page(const Settings& settings, std::optional<CompanionFailure>& failure,
                      bool& stopped);

/// Writes `head`, the text of the folder's working file (kWorkFile) and `after_body` into its
/// report page (kReportPage), whole, with kTextLineEnd. Throws FileError when a file cannot be
/// read or written.
void write_report_page(std::string_view head, const OutputFolder& folder,
                       std::string_view after_body = {});

}  // namespace krugovid
