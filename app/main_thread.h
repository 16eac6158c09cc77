// The worker of one run: a thread of its own that carries the run from the start (the login
// and the user's own pages, or the cache alone) through the build to the report in the
// browser. The program waits for it; it is never abandoned half-way.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "access/output_folder.h"
#include "access/settings.h"
#include "app/run_control.h"
#include "map/friend_map.h"

namespace krugovid {

class MainThread {
 public:
  /// What makes the run's builder on the worker's thread: start_run or start_cache_only_run.
  using Starter = std::function<RunStart()>;

  /// The run works in `folder`; `on_end` runs on the worker's thread once the run has ended,
  /// whatever the end.
  MainThread(Settings settings, OutputFolder folder, OpenFile open_file,
             std::function<void(WorkerEnd)> on_end = nullptr);
  /// Waits for the worker.
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  /// Hands over the run's builder and the status callback; once, before start().
  void set_param(std::unique_ptr<FineImageProducer> fip, StatusCallback callback);

  /// Instead of a builder: the start that makes one on the worker's thread, so that the
  /// login and its pauses keep no other thread waiting, and the status callback; once,
  /// before start(). A start that makes no builder ends the worker with wrong_password,
  /// start_failed or stopped, and start_outcome() tells why.
  void set_start(Starter starter, StatusCallback callback);

  /// Runs on the worker's thread once the builder is there, before the build; before start().
  void set_on_begin(std::function<void()> on_begin) { on_begin_ = std::move(on_begin); }

  /// Where a failure's description goes instead of stderr; before start().
  void set_failure_note(FailureNote note) { note_ = std::move(note); }

  /// Starts the worker's thread, which calls run(); once.
  void start();

  /// The worker's body: the start when one was set, run_worker, then `on_end`.
  void run();

  /// The stop request: the start or the build ends within a tenth of a second (the builder
  /// after the friend being read when no page is on its way). Returns at once; uses only
  /// lock-free atomics, so a signal handler may call it.
  void exit() noexcept;

  /// Waits until the worker's thread has ended (at once when it never started).
  void join();

  /// True from start() until the run has ended.
  bool running() const { return running_; }

  /// True once the run has its builder, with the start's forecast in start_outcome().
  bool begun() const { return begun_; }

  /// The builder; none before begun().
  FineImageProducer* fip() const { return start_.fip.get(); }

  /// What the start found (the forecast once begun(); the problem once a start that made no
  /// builder has ended). The builder and the pages it reads stay in it for the run.
  const RunStart& start_outcome() const { return start_; }

  /// What the run recorded; complete once a run has ended completed.
  const RunRecord& record() const { return record_; }

 private:
  // The end of the run: no longer running, then `on_end`.
  void finish(WorkerEnd end);

  Settings settings_;
  OutputFolder folder_;
  OpenFile open_file_;
  std::function<void(WorkerEnd)> on_end_;
  Starter starter_;
  std::function<void()> on_begin_;
  RunStart start_;
  StatusCallback callback_;
  FailureNote note_;
  RunRecord record_;
  std::atomic<bool> stop_{false};
  // The builder once there, for exit(): set on the worker's thread, read on any.
  std::atomic<FineImageProducer*> live_fip_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> begun_{false};
  std::thread thread_;
};

}  // namespace krugovid
