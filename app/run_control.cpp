#include "app/run_control.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "access/account_record.h"
#include "access/error_log.h"
#include "access/file_error.h"
#include "access/stop.h"
#include "app/command_line.h"
#include "app/status_text.h"
#include "pages/profile_reader.h"
#include "pages/text.h"
#include "report/report.h"

namespace krugovid {
namespace {

constexpr const char* kStartWhere = "ok";
constexpr const char* kWorkerWhere = "MainThread.run";

// The builder's progress reaches the status callback without the error mark.
ProgressCallback progress_of(StatusCallback callback) {
  if (!callback) return nullptr;
  return [callback](int num, int total) { callback(num, total, false); };
}

// Where a later run from the cache alone looks for the account of the e-mail.
void remember_login(const std::string& email, const std::string& id) {
  try {
    remember_account(kAccountsFile, email, id);
  } catch (const std::exception&) {
    // This run needs it not: only a later --cache-only does, and says then what it lacks.
  }
}

std::unique_ptr<FineImageProducer> start_or_throw(const RunContext& context,
                                                  const RunChoices& choices,
                                                  StatusCallback callback) {
  // A query that cannot carry the e-mail or password must fail before the cache is touched.
  build_query({{"email", choices.email}, {"pass", choices.password}});
  if (choices.reload) context.data_holder.delete_all();
  const std::string answer = context.session.login(choices.email, choices.password);
  const std::unique_ptr<PersonData> me = parse_personal_page(answer);
  context.sleeper.pause(3);
  if (!me) throw std::runtime_error("the answer to the login holds no profile");
  context.data_holder.begin_run(me->idnum);
  remember_login(choices.email, me->idnum);
  return std::make_unique<FineImageProducer>(context.data_holder, me->idnum, choices.upload ? 1 : 0,
                                             1200, 650, progress_of(std::move(callback)));
}

// Starts with `make`: a wrong password writes nothing, any other failure the error log.
template <typename Make>
RunStart guarded_start(Make make) {
  RunStart start;
  try {
    start.fip = make();
    start.result = RunStart::Result::started;
  } catch (const WrongPassword&) {
    start.result = RunStart::Result::wrong_password;
  } catch (const std::exception& failure) {
    start.result = RunStart::Result::failed;
    start.description = describe_failure(failure, kStartWhere);
    write_error_log(failure, kStartWhere);
  } catch (...) {
    start.result = RunStart::Result::failed;
    const std::runtime_error failure("a failure of unknown kind");
    start.description = describe_failure(failure, kStartWhere);
    write_error_log(failure, kStartWhere);
  }
  return start;
}

}  // namespace

RunStart start_run(const RunContext& context, const RunChoices& choices, StatusCallback callback) {
  return guarded_start([&] { return start_or_throw(context, choices, std::move(callback)); });
}

RunStart start_cache_only_run(CachedPages& pages, const std::string& email,
                              StatusCallback callback) {
  namespace fs = std::filesystem;
  std::optional<std::string> id;
  try {
    id = remembered_account(kAccountsFile, email);
  } catch (const FileError& failure) {
    // The folder is the user's to mend, as when no login is recorded at all.
    throw UsageError("--cache-only: " + std::string(failure.what()));
  }
  const fs::path cache = fs::absolute(pages.folder());
  if (!id) {
    throw UsageError("--cache-only: no page cache of this account in " + cache.string() +
                     ": no run in " + fs::current_path().string() +
                     " has logged in with this e-mail (" + kAccountsFile +
                     " lists those that did)");
  }
  // The id is the file's to choose: quoted short.
  const std::string shown_id = cut_short(*id, 40);
  bool has_pages = false;
  try {
    has_pages = pages.has_pages(*id);
  } catch (const std::invalid_argument&) {
    throw UsageError("--cache-only: " + std::string(kAccountsFile) + " records \"" +
                     blank_controls(shown_id) + "\" for this e-mail, which is no account id");
  }
  if (!has_pages) {
    throw UsageError("--cache-only: no page cache of this account in " +
                     (cache / blank_controls(shown_id)).string() +
                     "/: its profile.html and friend.html are not there");
  }
  return guarded_start([&] {
    return std::make_unique<FineImageProducer>(pages, *id, 0, 1200, 650,
                                               progress_of(std::move(callback)));
  });
}

WorkerEnd run_worker(FineImageProducer& fip, const Settings& settings, const OpenFile& open_file,
                     const StatusCallback& callback, const FailureNote& note, RunRecord* record) {
  RunRecord own_record;
  if (record == nullptr) record = &own_record;
  // A stop ends a page on its way and a pause at once, not only between friends.
  const StopWatch stop_watch(fip.exit);
  const auto fail = [&](const std::exception& failure) {
    write_error_log(failure, kWorkerWhere);
    const std::string description = describe_failure(failure, kWorkerWhere);
    if (note)
      note(description);
    else
      std::cerr << description << std::flush;
    if (callback) callback(0, 0, true);
    return WorkerEnd::failed;
  };
  try {
    if (draw_circle(fip, settings, record) == BuildOutcome::stopped) return WorkerEnd::stopped;
    // What went wrong without failing the run, in one log: the pages left unread, then the
    // companion's requests.
    std::string notes;
    for (const std::string& page : fip.unreadable_pages) notes += page + "\n";
    notes += companion_notes_text(*record);
    while (notes.ends_with('\n')) notes.pop_back();
    if (!notes.empty())
      write_error_log(
          fip.unreadable_pages.empty() ? "krugovid::RequestError" : "krugovid::UnreadablePage",
          notes, kWorkerWhere);
    const std::filesystem::path report = std::filesystem::absolute(kReportPage);
    if (!open_file || !open_file(report))
      throw std::runtime_error("the desktop could not be asked to show " + report.string());
    return WorkerEnd::completed;
  } catch (const Stopped&) {
    return WorkerEnd::stopped;
  } catch (const std::exception& failure) {
    return fail(failure);
  } catch (...) {
    return fail(std::runtime_error("a failure of unknown kind"));
  }
}

}  // namespace krugovid
