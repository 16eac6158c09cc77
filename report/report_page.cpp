#include "report/report_page.h"

#include <algorithm>

#include "access/atomic_file.h"
#include "access/companion.h"
#include "access/stop.h"
#include "pages/text.h"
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

std::string header_page_problem(std::string_view content_type, std::string_view body) {
  std::string type(content_type.substr(0, content_type.find(';')));
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!type.empty() && space(type.back())) type.pop_back();
  type.erase(0, std::min(type.size(), type.find_first_not_of(" \t")));
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (type != "text/html" && type != "application/xhtml+xml") {
    // Quoted as one short line: the server chose it.
    return content_type.empty() ? "the answer is no HTML page (it has no Content-Type)"
                                : "the answer is no HTML page (Content-Type \"" +
                                      blank_controls(cut_short(content_type, 60)) + "\")";
  }
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
  const size_t first = body.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return "the answer is empty";
  if (body[first] != '<') return "the answer is no HTML page (it does not begin with \"<\")";
  return "";
}

std::string head_page(const Settings& settings, std::optional<CompanionFailure>& failure,
                      bool& stopped) {
  // A run from the cache alone asks no server: its header page is the one built in.
  if (settings.cache_only) return std::string(builtin_head_page());
  // The report the user waited for must not be lost to a server that is down, misset or slow,
  // nor headed by whatever else it answers.
  const auto failed = [&](std::string reason) {
    failure = CompanionFailure{host_of(settings.companion_base), std::move(reason)};
  };
  Settings asked = settings;
  asked.request_deadline = std::min(settings.request_deadline, settings.header_deadline);
  try {
    std::string content_type;
    std::string page = companion_get(asked, settings.companion_base + "/head.html", &content_type);
    const std::string problem = header_page_problem(content_type, page);
    if (problem.empty()) return page;
    failed(problem);
  } catch (const Stopped&) {
    stopped = true;
  } catch (const RequestError& error) {
    failed(error.what());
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
