// The report page "result.html": the companion server's header page followed by the report
// body, written with the platform's text line ends.
#pragma once

#include <string>
#include <string_view>

#include "access/settings.h"

namespace krugovid {

/// The line end of a text file on this platform.
#ifdef _WIN32
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

/// The text with every line feed written as line_end: ("a\nb", "\r\n") -> "a\r\nb".
std::string with_line_ends(std::string_view text, std::string_view line_end);

/// Empties page_file, then writes companion base + "/head.html", the body file's text and
/// `after_body` into it with kTextLineEnd. Throws RequestError when the header request fails
/// (the page file is then left empty), FileError when a file cannot be read or written.
void write_report_page(const Settings& settings, const std::string& body_file,
                       const std::string& page_file, std::string_view after_body = {});

}  // namespace krugovid
