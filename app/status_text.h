// The texts that tell the user how a run goes: the progress line, the error text of a
// failed run and the wrong-password warning. Shared by the window and the headless mode.
#pragma once

#include <string>
#include <vector>

#include "access/settings.h"
#include "report/report.h"

namespace krugovid {

inline constexpr const char* kWrongPasswordTitle = "Ошибка при авторизации";
inline constexpr const char* kWrongPasswordText = "Проверьте, пожалуйста, email и пароль.";

/// "Загружаются страницы друзей: 3 из 40" for num 3 and total 40.
std::string progress_text(int num, int total);

/// What becomes of the pages read when a run stops or fails: the window shows it during a run.
inline constexpr const char* kKeptPagesText =
    "Прочитанные страницы сохраняются: если остановить загрузку,\n"
    "следующий запуск продолжит с того места, где она остановилась";

/// The note after a stopped headless run, naming the cache folder.
std::string stopped_run_note(const std::string& cache_folder);

/// The six lines shown after a failed run, with the hosts and the bug-report address of
/// `settings`, joined by line feeds with none after the last.
std::string error_text(const Settings& settings);

/// One line for each request to the companion server that failed without failing the run,
/// e.g. "Отчёт готов, но выложить его на localhost не удалось: " + the reason; none when
/// every request went well.
std::vector<std::string> companion_notes(const RunRecord& record);

/// The lines of companion_notes joined by line feeds, with none after the last.
std::string companion_notes_text(const RunRecord& record);

}  // namespace krugovid
