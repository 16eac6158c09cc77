#include "app/run_control.h"

#include <iostream>
#include <stdexcept>

#include "access/error_log.h"
#include "access/stop.h"
#include "app/status_text.h"
#include "pages/profile_reader.h"
#include "report/report.h"

namespace krugovid {
namespace {

constexpr const char* kStartWhere = "ok";
constexpr const char* kWorkerWhere = "MainThread.run";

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
  ProgressCallback progress;
  if (callback) progress = [callback](int num, int total) { callback(num, total, false); };
  return std::make_unique<FineImageProducer>(context.data_holder, me->idnum, choices.upload ? 1 : 0,
                                             1200, 650, std::move(progress));
}

}  // namespace

RunStart start_run(const RunContext& context, const RunChoices& choices, StatusCallback callback) {
  RunStart start;
  try {
    start.fip = start_or_throw(context, choices, std::move(callback));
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
    if (const std::string notes = companion_notes_text(*record); !notes.empty())
      write_error_log("krugovid::RequestError", notes, kWorkerWhere);
    const std::filesystem::path report = std::filesystem::absolute("result.html");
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
