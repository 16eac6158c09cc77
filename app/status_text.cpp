#include "app/status_text.h"

namespace krugovid {

std::string progress_text(int num, int total) {
  return "Загружаются страницы друзей: " + std::to_string(num) + " из " + std::to_string(total);
}

std::string stopped_run_note(const std::string& cache_folder) {
  return "Прочитанные страницы сохранены в " + cache_folder +
         ": следующий запуск продолжит с них, а с --cache-only отчёт строится из них сразу";
}

std::string error_text(const Settings& settings) {
  const std::string network = host_of(settings.network_base);
  const std::string companion = host_of(settings.companion_base);
  return "Возникла ошибка при загрузке страниц с " + network + "\n" +
         "Если вы уверены, что ошибка именно в программе,\n" + "а не вызвана падением сайтов " +
         network + " или " + companion + ",\n" + "отправьте, пожалуйста, баг-репорт:\n" +
         settings.bug_report + "\n" + "Подробная информация в файле error.log";
}

std::vector<std::string> companion_notes(const RunRecord& record) {
  std::vector<std::string> notes;
  if (const auto& header = record.header_failure)
    notes.push_back("Заголовок отчёта взят из встроенной копии: с " + header->server +
                    " его получить не удалось: " + header->reason);
  if (const auto& upload = record.upload_failure)
    notes.push_back("Отчёт готов, но выложить его на " + upload->server +
                    " не удалось: " + upload->reason);
  return notes;
}

std::string companion_notes_text(const RunRecord& record) {
  std::string text;
  for (const std::string& note : companion_notes(record)) {
    if (!text.empty()) text += '\n';
    text += note;
  }
  return text;
}

}  // namespace krugovid
