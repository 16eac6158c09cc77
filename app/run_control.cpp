#include "app/run_control.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "access/account_record.h"
#include "access/cache_folder.h"
#include "access/error_log.h"
#include "access/file_error.h"
#include "access/stop.h"
#include "app/status_text.h"
#include "pages/profile_reader.h"
#include "pages/text.h"
#include "report/report.h"

namespace krugovid {
namespace {

constexpr const char* kStartWhere = "ok";
constexpr const char* kWorkerWhere = "MainThread.run";

// The step of the start that a failure arises in tells what the user is told of it.
enum class StartStep { other, login, answer, own_pages };

// The builder's progress reaches the status callback without the error mark.
ProgressCallback progress_of(StatusCallback callback) {
  if (!callback) return nullptr;
  return [callback](int num, int total) { callback(num, total, false); };
}

// Where a later run from the cache alone looks for the account of the e-mail.
void remember_login(const OutputFolder& folder, const std::string& email, const std::string& id) {
  try {
    remember_account(folder.path(kAccountsFile).string(), email, id);
  } catch (const std::exception&) {
    // This run needs it not: only a later --cache-only does, and says then what it lacks.
  }
}

// The friends in the order in which the build visits them, with what the cache lacks of them.
PauseForecast forecast_of(const FineImageProducer& fip, const std::string& cache_folder,
                          double scale) {
  std::vector<std::string> friend_ids;
  for (const auto& [id, person] : fip.my_friends) friend_ids.push_back(id);
  return PauseForecast(cache_folder, friend_ids, scale);
}

// Which problem a failure of the start is, by the step it arose in.
StartProblem problem_of(const std::exception_ptr& failure, StartStep step) {
  try {
    std::rethrow_exception(failure);
  } catch (const QueryError&) {
    return StartProblem::query;
  } catch (const FileError&) {
    return StartProblem::files;
  } catch (const RequestError& error) {
    if (step != StartStep::login) return StartProblem::other;
    switch (error.problem()) {
      case RequestProblem::no_connection:
        return StartProblem::no_connection;
      case RequestProblem::timed_out:
        return StartProblem::timed_out;
      case RequestProblem::certificate:
        return StartProblem::certificate;
      case RequestProblem::status:
      case RequestProblem::other:
        return StartProblem::login_answer;
    }
  } catch (...) {
  }
  switch (step) {
    case StartStep::login:
    case StartStep::answer:
      return StartProblem::login_answer;
    case StartStep::own_pages:
      return StartProblem::own_pages;
    case StartStep::other:
      break;
  }
  return StartProblem::other;
}

RunStart make_run(const RunContext& context, const RunChoices& choices, StatusCallback callback,
                  const StageCallback& stage, StartStep& step) {
  // A query that cannot carry the e-mail or password must fail before anything is asked.
  build_query({{"email", choices.email}, {"pass", choices.password}});
  step = StartStep::login;
  if (stage) stage(StartStage::logging_in);
  const std::string answer = context.session.login(choices.email, choices.password);
  step = StartStep::answer;
  const std::unique_ptr<PersonData> me = parse_personal_page(answer);
  context.sleeper.pause(3);
  if (!me) throw std::runtime_error("the answer to the login holds no profile");
  // Only a login that worked may cost the stored pages: a typo or a site that is down
  // leaves every one of them.
  step = StartStep::other;
  stop_if_requested();
  if (choices.reload) context.data_holder.delete_all();
  context.data_holder.begin_run(me->idnum);
  remember_login(context.folder, choices.email, me->idnum);
  step = StartStep::own_pages;
  if (stage) stage(StartStage::reading_own_pages);
  RunStart start;
  start.fip =
      std::make_unique<FineImageProducer>(context.data_holder, me->idnum, choices.upload ? 1 : 0,
                                          1200, 650, progress_of(std::move(callback)));
  step = StartStep::other;
  start.forecast.emplace(forecast_of(*start.fip, context.data_holder.folder(),
                                     context.session.settings().pause_scale));
  return start;
}

// Starts with `make`: a wrong password and a stop write nothing, any other failure the error
// log of `folder`.
template <typename Make>
RunStart guarded_start(const OutputFolder& folder, Make make) {
  StartStep step = StartStep::other;
  RunStart start;
  // `start` is as made when `make` throws: it is assigned only once `make` has returned.
  const auto fail = [&](const std::exception& failure) {
    start.result = RunStart::Result::failed;
    start.problem = problem_of(std::current_exception(), step);
    start.description = describe_failure(failure, kStartWhere);
    write_error_log(folder, failure, kStartWhere);
  };
  try {
    start = make(step);
    start.result = RunStart::Result::started;
  } catch (const WrongPassword&) {
    start.result = RunStart::Result::wrong_password;
  } catch (const Stopped&) {
    start.result = RunStart::Result::stopped;
  } catch (const std::exception& failure) {
    fail(failure);
  } catch (...) {
    fail(std::runtime_error("a failure of unknown kind"));
  }
  return start;
}

}  // namespace

RunStart start_run(const RunContext& context, const RunChoices& choices, StatusCallback callback,
                   StageCallback stage) {
  return guarded_start(context.folder, [&](StartStep& step) {
    return make_run(context, choices, std::move(callback), stage, step);
  });
}

RunStart start_cache_only_run(const RunContext& context, const std::string& email,
                              StatusCallback callback) {
  namespace fs = std::filesystem;
  const DataHolder& cache = context.data_holder;
  const fs::path cache_folder = fs::absolute(cache.folder());
  std::string missing;  // why the cache cannot serve, when it cannot
  RunStart start = guarded_start(context.folder, [&](StartStep& step) -> RunStart {
    std::optional<std::string> id;
    try {
      id = remembered_account(context.folder.path(kAccountsFile).string(), email);
    } catch (const FileError& failure) {
      // The folder is the user's to mend, as when no login is recorded at all.
      missing = "--cache-only: " + std::string(failure.what());
      return {};
    }
    if (!id) {
      missing = "--cache-only: no page cache of this account in " + cache_folder.string() +
                ": no run in " + context.folder.absolute().string() +
                " has logged in with this e-mail (" + kAccountsFile + " lists those that did)";
      return {};
    }
    // The id is the file's to choose: quoted short.
    const std::string shown_id = blank_controls(cut_short(*id, 40));
    auto pages = std::make_unique<CachedPages>(cache);
    bool has_pages = false;
    try {
      has_pages = pages->has_pages(*id);
    } catch (const std::invalid_argument&) {
      missing = "--cache-only: " + std::string(kAccountsFile) + " records \"" + shown_id +
                "\" for this e-mail, which is no account id";
      return {};
    }
    if (!has_pages) {
      missing = "--cache-only: no page cache of this account in " +
                (cache_folder / shown_id).string() + "/: its " +
                page_file_name(kProfilePage.cache_name) + " and " +
                page_file_name(kFriendListPage.cache_name) + " are not there";
      return {};
    }
    step = StartStep::own_pages;
    RunStart made;
    made.fip = std::make_unique<FineImageProducer>(*pages, *id, 0, 1200, 650,
                                                   progress_of(std::move(callback)));
    // Nothing is loaded, so nothing pauses: the forecast counts only what is missing.
    made.forecast.emplace(forecast_of(*made.fip, cache.folder(), 0));
    made.cached = std::move(pages);
    return made;
  });
  if (!missing.empty()) {
    start = RunStart{};
    start.result = RunStart::Result::failed;
    start.problem = StartProblem::not_in_cache;
    start.description = std::move(missing);
  }
  return start;
}

WorkerEnd run_worker(FineImageProducer& fip, const Settings& settings, const OutputFolder& folder,
                     const OpenFile& open_file, const StatusCallback& callback,
                     const FailureNote& note, RunRecord* record) {
  RunRecord own_record;
  if (record == nullptr) record = &own_record;
  // A stop ends a page on its way and a pause at once, not only between friends.
  const StopWatch stop_watch(fip.exit);
  const auto fail = [&](const std::exception& failure) {
    write_error_log(folder, failure, kWorkerWhere);
    const std::string description = describe_failure(failure, kWorkerWhere);
    if (note)
      note(description);
    else
      std::cerr << description << std::flush;
    if (callback) callback(0, 0, true);
    return WorkerEnd::failed;
  };
  try {
    if (draw_circle(fip, settings, folder, record) == BuildOutcome::stopped)
      return WorkerEnd::stopped;
    // What went wrong without failing the run, in one log: the pages left unread, then the
    // companion's requests.
    std::string notes;
    for (const std::string& page : fip.unreadable_pages) notes += page + "\n";
    notes += companion_notes_text(*record);
    while (notes.ends_with('\n')) notes.pop_back();
    if (!notes.empty())
      write_error_log(
          folder,
          fip.unreadable_pages.empty() ? "krugovid::RequestError" : "krugovid::UnreadablePage",
          notes, kWorkerWhere);
    const std::filesystem::path report = std::filesystem::absolute(folder.path(kReportPage));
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
