// The road of one run, shared by the window and the headless mode: the start on the
// caller's thread (login, the user's own pages, the builder) and the worker's body (the
// build, the report, the browser). Nothing here knows about Qt.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "access/cached_pages.h"
#include "access/data_holder.h"
#include "access/session.h"
#include "access/sleeper.h"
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
  const Session& session;
  DataHolder& data_holder;
  Sleeper& sleeper;
};

/// The status callback: progress (num of total) or, with `error`, the failure of the run.
using StatusCallback = std::function<void(int num, int total, bool error)>;

/// Asks the desktop to show a local file (given as an absolute path) in the web browser;
/// false when the request could not be made.
using OpenFile = std::function<bool(const std::filesystem::path& file)>;

struct RunStart {
  enum class Result { started, wrong_password, failed };
  Result result = Result::failed;
  /// The builder, handed to the worker; set only when started.
  std::unique_ptr<FineImageProducer> fip;
  /// For failed: the description that went to the error log.
  std::string description;
};

/// Starts a run: checks that the login query can carry the e-mail and password, empties the
/// cache when `reload`, logs in, reads the user's record, pauses 3 s, records which account
/// the e-mail logged in as (for a later run from the cache alone, passed over when it cannot
/// be written) and constructs the builder with `callback` as its progress callback. A wrong
/// password writes nothing; any other failure rewrites the error log. Never throws.
RunStart start_run(const RunContext& context, const RunChoices& choices, StatusCallback callback);

/// Starts a run from the page cache alone, with no request: the account's id as the last
/// login with `email` in this folder recorded it, the user's own pages from the cache, and a
/// builder with no upload. Throws UsageError, naming the folder looked in, when the cache
/// holds no pages of the account, and naming the file when accounts.txt cannot be read (not a
/// regular file, over 1 MiB); an id from the file is quoted cut short. Any other failure
/// rewrites the error log.
RunStart start_cache_only_run(CachedPages& pages, const std::string& email,
                              StatusCallback callback);

/// How a worker ended.
enum class WorkerEnd { completed, stopped, failed };

/// Where the worker writes the description of a failure; unset means stderr.
using FailureNote = std::function<void(const std::string& description)>;

/// The worker's body: draw_circle (filling `record` when given), then `open_file` with the
/// absolute path of "result.html". A failure (an exception, or `open_file` giving false)
/// rewrites the error log, writes the description to stderr and calls `callback` with the
/// error mark. A friend's page that could not be read (FineImageProducer::unreadable_pages) and
/// a request to the companion server that failed, neither failing the run, rewrite the error
/// log with one line each. A stop, which the builder's flag asks for,
/// ends a page request or a pause at once (access/stop.h) and does nothing more.
WorkerEnd run_worker(FineImageProducer& fip, const Settings& settings, const OpenFile& open_file,
                     const StatusCallback& callback, const FailureNote& note = nullptr,
                     RunRecord* record = nullptr);

}  // namespace krugovid
