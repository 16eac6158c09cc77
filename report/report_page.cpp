#include "report/report_page.h"

#include "access/atomic_file.h"
#include "access/companion.h"
#include "access/stop.h"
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

std::string head_page(const Settings& settings, std::optional<CompanionFailure>& failure,
                      bool& stopped) {
  // A run from the cache alone asks no server: its header page is the one built in.
  if (settings.cache_only) return std::string(builtin_head_page());
  try {
    return companion_get(settings, settings.companion_base + "/head.html");
  } catch (const Stopped&) {
    stopped = true;
  } catch (const RequestError& error) {
    // The report the user waited for must not be lost to a server that is down or misset.
    failure = CompanionFailure{host_of(settings.companion_base), error.what()};
  }
  return std::string(builtin_head_page());
}

void write_report_page(std::string_view head, const OutputFolder& folder,
                       std::string_view after_body) {
  // Written as read: the page is the largest text of a run, and need not be held whole.
  AtomicFile page(folder.path(kReportPage), folder.files());
  const auto put = [&page](std::string_view piece) {
    if (kTextLineEnd == "\n")
      page.write(piece);
    else
      page.write(with_line_ends(piece, kTextLineEnd));
  };
  put(head);
  folder.read_in_blocks(kWorkFile, put);
  put(after_body);
  page.commit();
}

}  // namespace krugovid
