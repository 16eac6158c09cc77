/*
 * Builds the closing text of a completed run from the friend data and the run's record, and
 * returns it without printing or writing files. Lines that depend on the run, such as the cache
 * count or the server address, appear only when there is something to tell.
 */
#include "app/headless_summary.h"

#include "app/status_text.h"
#include "pages/text.h"
#include "report/changes.h"
#include "report/circles.h"
#include "report/graph_export.h"

namespace krugovid {

std::string headless_summary(const FineImageProducer& fip, const RunRecord& record,
                             const std::filesystem::path& folder,
                             std::optional<size_t> not_in_cache) {
  const auto count = [](const Circle& circle) { return std::to_string(circle.members.size()); };
  // Gives an absolute path with "." and ".." removed by text alone; symbolic links are not
  // resolved.
  const auto where = [&folder](const char* file) {
    return std::filesystem::absolute(folder / file).lexically_normal().string();
  };
  const Changes& c = record.changes;
  std::string out = "Итог:\n";
  // The circles by the names the map's captions give them.
  out += "  друзей: " + std::to_string(fip.my_friends.size()) + " (";
  // The loop must bind by reference: the first circle is known by its address, which leaves out
  // the comma before it.
  for (const CircleFacts& circle : kCircles)
    out += (&circle != kCircles ? ", " : "") + to_lower(circle.caption) + " " +
           count(fip.*circle.ring);
  out += ")\n";
  // Friends missing from the cache are counted in unread_profiles too, so they are subtracted: 20
  // unread with 20 missing prints 0 unread. The subtraction is unsigned, so missing must not
  // exceed the unread.
  const size_t missing = not_in_cache.value_or(0);
  out += "  страница не прочитана: " + std::to_string(fip.unread_profiles.size() - missing) + "\n";
  // Tests for a value, not for a count above zero: a cache-only run with nothing missing still
  // prints 0.
  if (not_in_cache) out += "  нет в кэше: " + std::to_string(missing) + "\n";
  for (const std::string& page : fip.unreadable_pages) out += "  не читается: " + page + "\n";
  out += "  общих связей между друзьями: " + std::to_string(record.mutual_ties) + "\n";
  if (c.compared) {
    out += "  изменения: новых друзей " + std::to_string(c.new_friends.size()) +
           ", больше не в друзьях " + std::to_string(c.gone_friends.size()) + ", новых связей " +
           std::to_string(c.new_ties.size()) + ", прерванных связей " +
           std::to_string(c.ended_ties.size()) + ", сменили круг " +
           std::to_string(c.circle_changes.size()) + "\n";
  } else {
    out += "  изменения: " + c.note + "\n";
  }
  out += "  отчёт: " + where(kReportPage) + "\n";
  if (!record.report_address.empty()) out += "  отчёт на сервере: " + record.report_address + "\n";
  out += "  граф: " + where(kGraphmlFile) + ", " + where(kGexfFile) + "\n";
  out += "  список изменений: " + where(kChangesFile) + "\n";
  for (const std::string& note : companion_notes(record)) out += "  " + note + "\n";
  return out;
}

}  // namespace krugovid
