#include "report/report_page.h"

#include "access/atomic_file.h"
#include "access/companion.h"

namespace krugovid {

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  if (line_end == "\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      out += line_end;
    else
      out += c;
  }
  return out;
}

void write_report_page(const Settings& settings, const std::string& body_file,
                       const std::string& page_file, std::string_view after_body) {
  // Emptied before the request, so that a failed request leaves the page empty.
  write_file_atomically(page_file, "");
  const std::string head = companion_get(settings, settings.companion_base + "/head.html");
  write_file_atomically(
      page_file,
      with_line_ends(head + read_whole_file(body_file) + std::string(after_body), kTextLineEnd));
}

}  // namespace krugovid
