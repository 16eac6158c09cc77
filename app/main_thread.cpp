/*
 * Runs one build on a thread of its own. The builder is either handed over ready or made by a
 * starter as the thread's first step, and both paths report their outcome through finish(). The
 * worker fills start_ and record_ without a lock, so other threads go by the atomics begun_ and
 * running_.
 */
#include "app/main_thread.h"

#include <stdexcept>

#include "access/stop.h"

namespace krugovid {

MainThread::MainThread(Settings settings, OutputFolder folder, OpenFile open_file,
                       std::function<void(WorkerEnd)> on_end)
    : settings_(std::move(settings)),
      folder_(std::move(folder)),
      open_file_(std::move(open_file)),
      on_end_(std::move(on_end)) {}

MainThread::~MainThread() { join(); }

void MainThread::set_param(std::unique_ptr<FineImageProducer> fip, StatusCallback callback) {
  start_.fip = std::move(fip);
  start_.result = RunStart::Result::started;
  // Published already here, so an exit() before start() reaches the builder; run() checks stop_
  // only after a starter.
  live_fip_ = start_.fip.get();
  callback_ = std::move(callback);
}

void MainThread::set_start(Starter starter, StatusCallback callback) {
  starter_ = std::move(starter);
  callback_ = std::move(callback);
}

void MainThread::start() {
  if (!start_.fip && !starter_) throw std::logic_error("MainThread::start without a builder");
  if (thread_.joinable()) throw std::logic_error("MainThread::start called twice");
  // Set before the thread exists, or a run that ends at once could have its false overwritten.
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void MainThread::run() {
  if (starter_) {
    {
      // The login, the pauses and the user's pages end at once on a stop.
      const StopWatch stop_watch(stop_);
      start_ = starter_();
    }
    switch (start_.result) {
      case RunStart::Result::started:
        break;
      case RunStart::Result::wrong_password:
        return finish(WorkerEnd::wrong_password);
      case RunStart::Result::failed:
        return finish(WorkerEnd::start_failed);
      case RunStart::Result::stopped:
        return finish(WorkerEnd::stopped);
    }
    // Either exit() sees the builder or this sees the stop: both flags are sequentially
    // consistent atomics.
    live_fip_ = start_.fip.get();
    if (stop_) start_.fip->exit = true;
  }
  begun_ = true;
  if (on_begin_) on_begin_();
  finish(run_worker(*start_.fip, settings_, folder_, open_file_, callback_, note_, &record_));
}

void MainThread::finish(WorkerEnd end) {
  running_ = false;
  if (on_end_) on_end_(end);
}

void MainThread::exit() noexcept {
  // Set before live_fip_ is read, while run() stores live_fip_ before reading stop_; reversing
  // either order could lose a stop.
  stop_ = true;
  if (FineImageProducer* fip = live_fip_.load()) fip->exit = true;
}

void MainThread::join() {
  // A thread cannot join itself, so a call from on_end returns at once.
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

}  // namespace krugovid
