#include "app/headless_summary.h"

#include "app/status_text.h"
#include "report/changes.h"
#include "report/graph_export.h"

namespace krugovid {

std::string headless_summary(const FineImageProducer& fip, const RunRecord& record,
                             const std::filesystem::path& folder) {
  const auto count = [](const Circle& circle) { return std::to_string(circle.members.size()); };
  const auto where = [&folder](const char* file) {
    return std::filesystem::absolute(folder / file).lexically_normal().string();
  };
  const Changes& c = record.changes;
  std::string out = "Итог:\n";
  out += "  друзей: " + std::to_string(fip.my_friends.size()) + " (кафедра " +
         count(fip.dept_circle) + ", факультет " + count(fip.fac_circle) + ", университет " +
         count(fip.univ_circle) + ", остальные " + count(fip.others_circle) + ")\n";
  out += "  страница не прочитана: " + std::to_string(fip.unread_profiles.size()) + "\n";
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
  out += "  отчёт: " + where("result.html") + "\n";
  out += "  граф: " + where(kGraphmlFile) + ", " + where(kGexfFile) + "\n";
  out += "  список изменений: " + where(kChangesFile) + "\n";
  for (const std::string& note : companion_notes(record)) out += "  " + note + "\n";
  return out;
}

}  // namespace krugovid
