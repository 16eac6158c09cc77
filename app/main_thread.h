// The worker of one run: a thread of its own that carries the build from the builder to
// the report in the browser. The program waits for it; it is never abandoned half-way.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "access/settings.h"
#include "app/run_control.h"
#include "map/friend_map.h"

namespace krugovid {

class MainThread {
 public:
  /// `on_end` runs on the worker's thread once the run has ended, whatever the end.
  MainThread(Settings settings, OpenFile open_file,
             std::function<void(WorkerEnd)> on_end = nullptr);
  /// Waits for the worker.
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  /// Hands over the run's builder and the status callback; once, before start().
  void set_param(std::unique_ptr<FineImageProducer> fip, StatusCallback callback);

  /// Where a failure's description goes instead of stderr; before start().
  void set_failure_note(FailureNote note) { note_ = std::move(note); }

  /// Starts the worker's thread, which calls run(); once.
  void start();

  /// The worker's body: run_worker, then `on_end`.
  void run();

  /// The stop request: sets the builder's stop flag and returns at once.
  void exit();

  /// Waits until the worker's thread has ended (at once when it never started).
  void join();

  /// True from start() until the run has ended.
  bool running() const { return running_; }

  FineImageProducer* fip() const { return fip_.get(); }

  /// What the run recorded; complete once a run has ended completed.
  const RunRecord& record() const { return record_; }

 private:
  Settings settings_;
  OpenFile open_file_;
  std::function<void(WorkerEnd)> on_end_;
  std::unique_ptr<FineImageProducer> fip_;
  StatusCallback callback_;
  FailureNote note_;
  RunRecord record_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace krugovid
