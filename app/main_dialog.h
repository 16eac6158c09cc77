// The login window's behaviour: OK starts a run, the worker's progress and failure reach
// the status line on the window's thread, Exit stops the worker and ends the event loop.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "app/main_thread.h"
#include "app/pause_forecast.h"
#include "app/run_control.h"
#include "app/tk_gui.h"

namespace krugovid {

/// Shows a local file in the web browser through the desktop (QDesktopServices); false when
/// the desktop could not be asked.
bool desktop_open_file(const std::filesystem::path& file);

class MainDialog : public MyDialog {
  Q_OBJECT

 public:
  /// `quit` ends the event loop (QCoreApplication::exit by default).
  MainDialog(QWidget* window, RunContext context, OpenFile open_file = desktop_open_file,
             std::function<void()> quit = nullptr);
  /// Waits for a running worker.
  ~MainDialog() override;

  /// Starts a run: login, the user's pages, the builder, then a new worker in `mt`. Does
  /// nothing while a worker runs. A wrong password shows the warning box; other failures go
  /// to the error log only. A run that completes with a request to the companion server
  /// failed ends with companion_notes in the status line.
  void ok() override;

  /// Sends the stop request to the worker in `mt`, if any, and ends the event loop.
  void cancel() override;

  /// The status callback, callable from any thread: progress "num of total", or the error
  /// text with `error`. The status line changes on the window's thread, in call order.
  void callback(int num, int total, bool error = false);

  /// Waits until the worker in `mt`, if any, has ended.
  void wait_for_worker();

  /// The current worker, or none; kept after it ends until a later run replaces it.
  std::unique_ptr<MainThread> mt;

 signals:
  // The worker's news, emitted on its thread and taken up on the window's: a queued signal
  // has Qt copy its arguments, so nothing the worker built is read by the window's thread.
  void status_arrived(int num, int total, bool error);
  void worker_ended(int end);

 private:
  // The status line and the progress bar after a callback.
  void show_status(int num, int total, bool error);
  // The window once a worker has ended (a WorkerEnd).
  void show_end(int end);
  // The pages to load, their time and the progress bar of a run that starts.
  void show_start(const FineImageProducer& fip);

  RunContext context_;
  std::optional<PauseForecast> forecast_;  // of the current run; the window's thread only
  OpenFile open_file_;
  std::function<void()> quit_;
};

}  // namespace krugovid
