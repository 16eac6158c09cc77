// The texts that tell the user how a run goes: its start, the progress line, the error text
// of a failed run and the wrong-password warning. Shared by the window and the headless mode.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "access/settings.h"
#include "app/run_control.h"
#include "report/report.h"

namespace krugovid {

inline constexpr const char* kWrongPasswordTitle = "Ошибка при авторизации";
inline constexpr const char* kWrongPasswordText = "Проверьте, пожалуйста, email и пароль.";

/// The status line while a run starts, as it logs in and reads the user's own pages.
inline constexpr const char* kLoggingInText = "Входим на сайт…";
inline constexpr const char* kReadingOwnPagesText = "Читаем вашу страницу и список друзей…";
/// The status line while a report is made from the stored pages alone.
inline constexpr const char* kFromCacheText = "Строим отчёт из сохранённых страниц…";

/// The status text of a start stage.
std::string stage_text(StartStage stage);

/// What the status line says when a run could not start: the problem in words, naming the
/// site's address (the network base of `settings`) or the folder, then, when the error log
/// was written, where it is. `work_folder` is the absolute working folder.
std::string start_failure_text(StartProblem problem, const Settings& settings,
                               const std::filesystem::path& work_folder);

/// The estimate line of a report from the stored pages alone: what the cache lacks is left
/// unread.
std::string cache_only_estimate_text(int missing_pages);

/// The status line when the desktop could not start a program to show `target`, the report
/// or (with `folder`) its folder.
std::string open_failed_text(const std::filesystem::path& target, bool folder);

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
