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

}  // namespace krugovid
