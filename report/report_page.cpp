#include "report/report_page.h"

#include "access/atomic_file.h"
#include "access/companion.h"
#include "report/builtin_head_page.h"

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
                       const std::string& page_file) {
  // Emptied before the request, so that a failed request leaves the page empty.
  write_file_atomically(page_file, "");
  // A run from the cache alone asks no server: its header page is the one built in.
  const std::string head = settings.cache_only
                               ? std::string(builtin_head_page())
                               : companion_get(settings, settings.companion_base + "/head.html");
  write_file_atomically(page_file, with_line_ends(head + read_whole_file(body_file), kTextLineEnd));
}

}  // namespace krugovid
