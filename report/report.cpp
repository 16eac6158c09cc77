#include "report/report.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "access/atomic_file.h"
#include "report/body.h"
#include "report/contact_list.h"
#include "report/graph_export.h"
#include "report/report_page.h"
#include "report/sections.h"
#include "report/upload.h"

namespace krugovid {

namespace {

constexpr const char* kWorkFile = "tmp";
constexpr const char* kReportPage = "result.html";

// "a&lt;b" -> "a&amp;lt;b".
std::string text_area_text(const std::string& markup) {
  std::string text;
  text.reserve(markup.size() + markup.size() / 8);
  for (const char c : markup) {
    if (c == '&')
      text += "&amp;";
    else
      text += c;
  }
  return text;
}

void write_body(std::ostream& body, FineImageProducer& fip, const Settings& settings) {
  output_js(body, fip);
  body << "</script>\n";
  output_html(body, fip);
  output_groups(body, fip, settings);
  output_links(body, fip, settings);
  output_marital(body, fip, settings);
  body << "<div id='group1' style=\"{position:absolute; top:50px; display:none;};\">\n";
  std::ostringstream statistics;
  output_statistics(statistics, fip, settings);
  body << statistics.str();
  body << "<div style=\"{display:none; position:absolute; top:50px;};\" id='group2'>\n"
          "<textarea cols=100 rows=32 readonly>\n";
  // The text area shows the statistics block's markup as text, opening tag included. A text
  // area decodes character references, so its copy writes every "&" as "&amp;": otherwise a
  // name's "&lt;script&gt;" would come out of it, for whoever copies it, as live markup.
  body << text_area_text("<div id='group1'>\n" + statistics.str());
  body << "</textarea>\n";
}

}  // namespace

BuildOutcome draw_circle(FineImageProducer& fip, const Settings& settings) {
  // Every output is written whole through write_file_atomically, never through a link at its
  // name. The working file exists, empty, from the start.
  write_file_atomically(kWorkFile, "");

  if (fip.fill_circles() == BuildOutcome::stopped) return BuildOutcome::stopped;
  fip.calc_positions();
  // Written before anything that needs the companion, so that its failure cannot lose them.
  write_graph_files(friend_graph(fip), "");

  std::ostringstream body;
  try {
    write_body(body, fip, settings);
  } catch (...) {
    // The working file keeps the body written so far, to show how far the run got.
    try {
      write_file_atomically(kWorkFile, body.str());
    } catch (...) {
    }
    throw;
  }
  write_file_atomically(kWorkFile, body.str());

  write_report_page(settings, kWorkFile, kReportPage);
  if (fip.upload == 1) upload_results(fip, settings, kWorkFile);
  std::filesystem::remove(kWorkFile);
  output_icq(fip);
  return BuildOutcome::completed;
}

}  // namespace krugovid
