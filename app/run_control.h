// The road of one run, shared by the window and the headless mode: the start on the
// caller's thread (login, the user's own pages, the builder) and the worker's body (the
// build, the report, the browser). Nothing here knows about Qt.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "access/cached_pages.h"
#include "access/data_holder.h"
#include "access/output_folder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "app/pause_forecast.h"
#include "map/friend_map.h"
#include "report/report.h"

namespace krugovid {

/// What the user chose for one run: the window's entries and boxes, or the headless options.
struct RunChoices {
  std::string email;
  std::string password;
  bool reload = false;
  bool upload = true;
};

/// The program-wide objects a run works with.
struct RunContext {
  /// The folder the run works in: the page cache's (`data_holder` is made on it), the error
  /// log's, accounts.txt's and the report's.
  OutputFolder folder;
  const Session& session;
  DataHolder& data_holder;
  Sleeper& sleeper;
};

/// The status callback: progress (num of total) or, with `error`, the failure of the run.
using StatusCallback = std::function<void(int num, int total, bool error)>;

/// Asks the desktop to show a local file (given as an absolute path) in the web browser;
/// false when the request could not be made.
using OpenFile = std::function<bool(const std::filesystem::path& file)>;

/// Where a run's start has got to, for the status line.
enum class StartStage { logging_in, reading_own_pages };

/// Called on the thread of the start as it passes each stage.
using StageCallback = std::function<void(StartStage)>;

/// What kept a run from starting, as the user is told it.
enum class StartProblem {
  none,
  no_connection,  // the site's host is unknown or refuses the connection
  timed_out,      // the site does not answer in time
  certificate,    // the site's certificate does not verify
  login_answer,   // the login's answer is no profile, or an error status
  own_pages,      // the user's own profile or friend list cannot be had
  files,          // a file or folder of the cache or the working folder failed
  query,          // the e-mail or password holds a character the login cannot carry
  not_in_cache,   // a start from the cache alone finds none of the account's pages
  other,
};

struct RunStart {
  enum class Result { started, wrong_password, failed, stopped };
  Result result = Result::failed;
  /// For failed: what the user is told.
  StartProblem problem = StartProblem::none;
  /// For a run from the cache alone: the pages the builder reads; declared before `fip`,
  /// which refers to them, so that it goes first.
  std::unique_ptr<CachedPages> cached;
  /// The builder, handed to the worker; set only when started.
  std::unique_ptr<FineImageProducer> fip;
  /// For started: the pages the friends still lack and their pauses.
  std::optional<PauseForecast> forecast;
  /// For failed: the description that went to the error log; for not_in_cache the message,
  /// which names the folder looked in (the error log is not written).
  std::string description;
};

/// Starts a run: checks that the login query can carry the e-mail and password, logs in,
/// reads the user's record, pauses 3 s, empties the cache when `reload` (only now, so that a
/// failed login costs no stored page), records in the folder's accounts.txt which account the
/// e-mail logged in as (for a later run from the cache alone, passed over when it cannot be
/// written) and constructs the builder with `callback` as its progress callback. `stage` hears
/// of the login and of the user's own pages as they begin. A wrong password writes nothing; a
/// stop (access/stop.h) ends it as stopped, writing nothing; any other failure rewrites the
/// folder's error log. Never throws.
RunStart start_run(const RunContext& context, const RunChoices& choices, StatusCallback callback,
                   StageCallback stage = nullptr);

/// Starts a run from the page cache of the context's data holder alone, with no request: the
/// account's id as the last login with `email` in the context's folder recorded it, the
/// user's own pages from the cache, and a builder with no upload. When the cache holds no
/// pages of the account, or accounts.txt cannot be read (not a regular file, over 1 MiB) or
/// records no account id, the result is failed with not_in_cache and a description naming the
/// folder or file looked in (an id from the file quoted cut short); any other failure rewrites
/// the error log. Never throws.
RunStart start_cache_only_run(const RunContext& context, const std::string& email,
                              StatusCallback callback);

/// How a worker ended: the build's three ends, and the two of a start that made no builder.
enum class WorkerEnd { completed, stopped, failed, wrong_password, start_failed };

/// Where the worker writes the description of a failure; unset means stderr.
using FailureNote = std::function<void(const std::string& description)>;

/// The worker's body: draw_circle in `folder` (filling `record` when given), then `open_file`
/// with the absolute path of its "result.html". A failure (an exception, or `open_file` giving
/// false) rewrites the folder's error log, writes the description to stderr and calls
/// `callback` with the error mark. A friend's page that could not be read
/// (FineImageProducer::unreadable_pages) and a request to the companion server that failed,
/// neither failing the run, rewrite the error log with one line each. A stop, which the
/// builder's flag asks for, ends a page request or a pause at once (access/stop.h) and does
/// nothing more.
WorkerEnd run_worker(FineImageProducer& fip, const Settings& settings, const OutputFolder& folder,
                     const OpenFile& open_file, const StatusCallback& callback,
                     const FailureNote& note = nullptr, RunRecord* record = nullptr);

}  // namespace krugovid
