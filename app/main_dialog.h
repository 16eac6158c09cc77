// The login window's behaviour: OK (or Enter) starts a run whose start and build go on the
// worker's thread, the worker's news reach the status line on the window's thread, Exit and
// the close control stop the worker and end the event loop.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/main_thread.h"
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
  /// Stops a running worker and waits for it.
  ~MainDialog() override;

  /// Starts a run on a new worker in `mt`: asks first when the reload box would delete
  /// stored pages, then logs in, reads the user's pages and builds, all on the worker's
  /// thread, while the status line tells how far the start has got. Does nothing while a
  /// worker runs. A wrong password shows the warning box; any other failure of the start is
  /// told in the status line.
  void ok() override;

  /// Sends the stop request to the worker in `mt`, if any, and ends the event loop.
  void cancel() override;

  /// Makes the report from the stored pages alone, with no request (as --cache-only does),
  /// for the e-mail typed in.
  void from_cache() override;

  /// Shows the version, the working folder and where the README is.
  void about() override;

  /// The status callback, callable from any thread: progress "num of total", or the error
  /// text with `error`. The status line changes on the window's thread, in call order.
  void callback(int num, int total, bool error = false);

  /// Waits until the worker in `mt`, if any, has ended.
  void wait_for_worker();

  /// The current worker, or none; kept after it ends until a later run replaces it.
  std::unique_ptr<MainThread> mt;

 signals:
  // The worker's news, emitted on its thread and taken up on the window's: a queued signal
  // has Qt copy its arguments, so nothing the worker built is read by the window's thread
  // before the worker says it is there.
  void status_arrived(int num, int total, bool error);
  void stage_reached(int stage);
  void run_began();
  void worker_ended(int end);

 protected:
  // The close control stops a running worker as Exit does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The status line and the progress bar after a callback.
  void show_status(int num, int total, bool error);
  // The window once a worker has ended (a WorkerEnd).
  void show_end(int end);
  // The pages to load, their time and the progress bar of a run whose builder is there.
  void show_start();
  // `callback` for the builder and the worker.
  StatusCallback status_callback();
  // A worker whose news reach the window.
  std::unique_ptr<MainThread> new_worker(const Settings& settings);
  // Records `worker` in `mt` and starts it.
  void launch(std::unique_ptr<MainThread> worker);
  // OK and the cache button as the e-mail and a running worker allow.
  void update_buttons();
  // The button opens `target` (the report, or with `folder` its folder), telling a failure.
  void open(const std::filesystem::path& target, bool folder);

  RunContext context_;
  OpenFile open_file_;
  std::function<void()> quit_;
  QString before_run_;       // the status text before the run, for a start that shows nothing
  bool from_cache_ = false;  // the current run makes the report from the stored pages
  // From the start of a run until the window has taken in its end: OK waits for both.
  bool busy_ = false;
};

}  // namespace krugovid
