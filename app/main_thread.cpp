#include "app/main_thread.h"

#include <stdexcept>

namespace krugovid {

MainThread::MainThread(Settings settings, OpenFile open_file, std::function<void(WorkerEnd)> on_end)
    : settings_(std::move(settings)),
      open_file_(std::move(open_file)),
      on_end_(std::move(on_end)) {}

MainThread::~MainThread() { join(); }

void MainThread::set_param(std::unique_ptr<FineImageProducer> fip, StatusCallback callback) {
  fip_ = std::move(fip);
  callback_ = std::move(callback);
}

void MainThread::start() {
  if (!fip_) throw std::logic_error("MainThread::start without a builder");
  if (thread_.joinable()) throw std::logic_error("MainThread::start called twice");
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void MainThread::run() {
  const WorkerEnd end = run_worker(*fip_, settings_, open_file_, callback_, note_, &record_);
  running_ = false;
  if (on_end_) on_end_(end);
}

void MainThread::exit() {
  if (fip_) fip_->exit = true;
}

void MainThread::join() {
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

}  // namespace krugovid
