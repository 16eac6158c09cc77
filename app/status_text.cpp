/*
 * Puts the states and failures of a run into the Russian sentences that the window and the
 * headless mode show. The functions keep no state: each builds its text from its arguments, with
 * addresses and folders taken from the settings or the caller. Line feeds inside a text are part
 * of its layout, since the window keeps them when it wraps and measures the error text line by
 * line.
 */
#include "app/status_text.h"

#include "access/cache_folder.h"
#include "access/output_folder.h"

namespace krugovid {

// Anything other than logging_in gets the text on the user's own pages, so a further stage would
// need a case of its own here.
std::string stage_text(StartStage stage) {
  return stage == StartStage::logging_in ? kLoggingInText : kReadingOwnPagesText;
}

std::string start_failure_text(StartProblem problem, const Settings& settings,
                               const std::filesystem::path& work_folder) {
  const std::string site = settings.network_base;
  std::string text;
  // A case that breaks goes on to the last line, which adds the path of the error log;
  // not_in_cache returns before it. There is no default, so a problem added to the enum without a
  // case would show an empty first line, though compilers can warn of it.
  switch (problem) {
    case StartProblem::no_connection:
      text = "Не удалось связаться с сайтом " + site +
             ": адрес не найден или не принимает "
             "соединения";
      break;
    case StartProblem::timed_out:
      text = "Сайт " + site + " не отвечает";
      break;
    case StartProblem::certificate:
      text = "Сертификат сайта " + site + " не прошёл проверку: соединение с ним небезопасно";
      break;
    case StartProblem::login_answer:
      text = "Не удалось прочитать ответ сайта " + site + " на вход";
      break;
    case StartProblem::own_pages:
      text = "Не удалось загрузить с сайта " + site + " вашу страницу или список друзей";
      break;
    case StartProblem::files:
      text = "Не удалось прочитать, записать или удалить файлы в папке " + work_folder.string();
      break;
    case StartProblem::query:
      text = "Email и пароль могут содержать только латинские буквы, цифры и знаки ASCII";
      break;
    case StartProblem::not_in_cache:
      // Nothing went wrong, so nothing went to the error log.
      return "В папке " + (work_folder / kCacheRoot).parent_path().string() +
             " нет сохранённых страниц этого аккаунта: войдите с паролем, чтобы их загрузить";
    // Shares the general wording, so a start that names no problem still gets a sentence.
    case StartProblem::none:
    case StartProblem::other:
      text = "Не удалось начать загрузку";
      break;
  }
  return text + "\nПодробная информация в файле " + (work_folder / kErrorLog).string();
}

std::string cache_only_estimate_text(int missing_pages) {
  // Zero and below both count as nothing missing.
  if (missing_pages <= 0) return "Страницы всех друзей уже в кэше";
  return "Без запросов к сайту. Нет в кэше страниц: " + std::to_string(missing_pages) +
         " — эти друзья останутся непрочитанными";
}

std::string open_failed_text(const std::filesystem::path& target, bool folder) {
  // The std::string has to come first: two plain literals cannot be joined with +.
  return std::string("Не удалось запустить программу, чтобы открыть ") +
         (folder ? "папку " : "отчёт ") + target.string();
}

std::string progress_text(int num, int total) {
  return "Загружаются страницы друзей: " + std::to_string(num) + " из " + std::to_string(total);
}

std::string stopped_run_note(const std::string& cache_folder) {
  return "Прочитанные страницы сохранены в " + cache_folder +
         ": следующий запуск продолжит с них, а с --cache-only отчёт строится из них сразу";
}

// MyDialog measures these lines to choose the width of its window, so a longer line here can make
// the window wider.
std::string error_text(const Settings& settings) {
  const std::string network = host_of(settings.network_base);
  const std::string companion = host_of(settings.companion_base);
  return "Возникла ошибка при загрузке страниц с " + network + "\n" +
         "Если вы уверены, что ошибка именно в программе,\n" + "а не вызвана падением сайтов " +
         network + " или " + companion + ",\n" + "отправьте, пожалуйста, баг-репорт:\n" +
         settings.bug_report + "\n" + "Подробная информация в файле error.log";
}

// The two failures are independent, so there are none, one or two notes, the header's always ahead
// of the upload's.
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
    // The separator goes in before each note but the first. No note is empty, as both begin with
    // fixed words, so an empty text means that none was added yet.
    if (!text.empty()) text += '\n';
    text += note;
  }
  return text;
}

}  // namespace krugovid
