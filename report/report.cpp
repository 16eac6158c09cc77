#include "report/report.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include "access/atomic_file.h"
#include "access/companion.h"
#include "access/file_error.h"
#include "access/stop.h"
#include "report/body.h"
#include "report/changes.h"
#include "report/communities.h"
#include "report/contact_list.h"
#include "report/details.h"
#include "report/graph_export.h"
#include "report/pseudonyms.h"
#include "report/report_page.h"
#include "report/sections.h"
#include "report/upload.h"

namespace krugovid {

namespace {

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

// The report body: the data script, the canvas, the sections and the statistics twice.
void write_body(std::ostream& body, const FineImageProducer& fip, const Settings& settings,
                const Pseudonyms& names) {
  output_js(body, fip, names);
  body << "</script>\n";
  output_html(body, fip);
  output_groups(body, fip, settings, names);
  output_links(body, fip, settings, names);
  output_marital(body, fip, settings, names);
  body << "<div id='group1' style=\"{position:absolute; top:50px; display:none;};\">\n";
  std::ostringstream statistics;
  output_statistics(statistics, fip, settings, names);
  body << statistics.str();
  body << "<div style=\"{display:none; position:absolute; top:50px;};\" id='group2'>\n"
          "<textarea cols=100 rows=32 readonly>\n";
  // The text area shows the statistics block's markup as text, opening tag included. A text
  // area decodes character references, so its copy writes every "&" as "&amp;": otherwise a
  // name's "&lt;script&gt;" would come out of it, for whoever copies it, as live markup.
  body << text_area_text("<div id='group1'>\n" + statistics.str());
  body << "</textarea>\n";
}

// The report body to the companion: as written, or once more under pseudonyms.
// Returns the address the companion serves it at.
std::string upload(const FineImageProducer& fip, const Settings& settings,
                   const OutputFolder& folder) {
  if (!settings.anonymous_upload)
    return upload_results(fip, settings, folder.path(kWorkFile).string());
  // The same body again, under pseudonyms; the local files keep the real one.
  std::ostringstream anonymous;
  const Pseudonyms names(fip);
  write_body(anonymous, fip, settings, names);
  return upload_form(settings, names.name(fip.myself->idnum, ""), names.id(fip.myself->idnum),
                     kWorkFile, std::move(anonymous).str());
}

// Everything after the working file is made.
BuildOutcome write_outputs(FineImageProducer& fip, const Settings& settings,
                           const OutputFolder& folder, RunRecord& record) {
  // The header page and the upload go over one connection to the companion server.
  const CompanionConnections companion_connections;
  if (fip.fill_circles() == BuildOutcome::stopped) return BuildOutcome::stopped;
  fip.calc_positions();
  // Written before anything that needs the companion, so that its failure cannot lose them;
  // the previous export is compared first, and replaced only after the changes are written.
  FriendGraph graph = friend_graph(fip);
  find_communities(graph, fip);
  const PreviousGraph previous =
      read_previous_graph(folder.path(kGraphmlFile), graph.nodes.front().id);
  Changes changes;
  if (previous.graph)
    changes = compare_graphs(*previous.graph, graph);
  else
    changes.note = previous.note;
  folder.write(kChangesFile, changes_text(changes));
  write_graph_files(graph, folder);
  // Only the local page gets the details: the working file and the uploads keep the body's
  // bytes.
  const std::string details = details_element(graph, changes, settings);
  record.mutual_ties = graph.mutual_ties.size();
  record.changes = std::move(changes);

  {
    // Straight to the working file: the page and the upload read the body back from it.
    AtomicFileStream body(folder.path(kWorkFile), folder.files());
    write_body(body, fip, settings, Pseudonyms());
    body.commit();
  }

  // From here on the companion server can cost nothing local: a stop or a failure of its
  // requests leaves the report, the contact list and the rest whole.
  bool stopped = false;
  write_report_page(head_page(settings, record.header_failure, stopped), folder, details);
  if (fip.upload == 1 && !stopped) {
    try {
      record.report_address = upload(fip, settings, folder);
    } catch (const Stopped&) {
      stopped = true;
    } catch (const RequestError& failure) {
      record.upload_failure = CompanionFailure{host_of(settings.companion_base), failure.what()};
    }
  }
  // Removed after a failed upload too: a later upload is a later run, which writes the body
  // anew from the cache in seconds, and a body left here could be taken for what was meant
  // to be published (after an anonymous upload it holds the real names).
  folder.remove(kWorkFile);
  output_icq(fip, folder);
  return stopped ? BuildOutcome::stopped : BuildOutcome::completed;
}

}  // namespace

BuildOutcome draw_circle(FineImageProducer& fip, const Settings& settings,
                         const OutputFolder& folder, RunRecord* record) {
  RunRecord own_record;
  // What a run killed while writing left behind (a whole body under a temporary name) goes
  // before anything is written.
  folder.remove_stale_parts();
  try {
    // Every output is written whole, never through a link at its name. The working file
    // exists, empty, from the start.
    folder.write(kWorkFile, "");
    return write_outputs(fip, settings, folder, record ? *record : own_record);
  } catch (const Stopped&) {
    throw;
  } catch (...) {
    // A failed run leaves no working file, as a completed one does: it may hold the body with
    // the real names. The failure that ended the run is the one to tell.
    try {
      folder.remove(kWorkFile);
    } catch (const FileError&) {
    }
    throw;
  }
}

}  // namespace krugovid
