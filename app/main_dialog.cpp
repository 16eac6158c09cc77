#include "app/main_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <exception>

#include "access/error_log.h"
#include "app/message_box.h"
#include "app/pause_forecast.h"
#include "app/status_text.h"

namespace krugovid {

bool desktop_open_file(const std::filesystem::path& file) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

MainDialog::MainDialog(QWidget* parent_window, RunContext context, OpenFile open_file,
                       std::function<void()> quit)
    : MyDialog(parent_window, context.session.settings()),
      context_(context),
      open_file_(std::move(open_file)),
      quit_(std::move(quit)) {
  if (!quit_) quit_ = [] { QCoreApplication::exit(0); };
  // The report of the last completed run and its folder, through the same opener as the end
  // of a run; a desktop that cannot be asked leaves nothing to tell.
  connect(run_panel->open_report, &QPushButton::clicked, this,
          [this] { open_file_(run_panel->report()); });
  connect(run_panel->open_folder, &QPushButton::clicked, this,
          [this] { open_file_(run_panel->report().parent_path()); });
  connect(this, &MainDialog::status_arrived, this, &MainDialog::show_status, Qt::QueuedConnection);
  connect(this, &MainDialog::worker_ended, this, &MainDialog::show_end, Qt::QueuedConnection);
}

MainDialog::~MainDialog() { wait_for_worker(); }

void MainDialog::ok() {
  // One run at a time: a second run would share the cache, the cookies and the output files.
  if (mt && mt->running()) return;
  try {
    const RunChoices choices{e1->text().toStdString(), e2->text().toStdString(), reload() == 1,
                             upload() == 1};
    const StatusCallback status = [this](int num, int total, bool error) {
      callback(num, total, error);
    };
    RunStart start = start_run(context_, choices, status);
    if (start.result == RunStart::Result::wrong_password) {
      MessageBox::warning(window, QString::fromUtf8(kWrongPasswordTitle),
                          QString::fromUtf8(kWrongPasswordText));
      return;
    }
    if (start.result != RunStart::Result::started) return;

    show_start(*start.fip);
    auto worker = std::make_unique<MainThread>(
        context_.session.settings(), open_file_,
        [this](WorkerEnd end) { emit worker_ended(static_cast<int>(end)); });
    worker->set_param(std::move(start.fip), status);
    mt = std::move(worker);
    ok_button->setEnabled(false);
    mt->start();
  } catch (const std::exception& failure) {
    // Nothing may escape into the event loop.
    write_error_log(failure, "ok");
  }
}

void MainDialog::cancel() {
  if (mt) mt->exit();
  quit_();
}

void MainDialog::callback(int num, int total, bool error) {
  emit status_arrived(num, total, error);
}

void MainDialog::show_status(int num, int total, bool error) {
  set_message(QString::fromStdString(error ? error_text(context_.session.settings())
                                           : progress_text(num, total)));
  if (!error && forecast_) run_panel->progress(num, total, forecast_->seconds_after(num));
}

void MainDialog::show_end(int end) {
  if (mt && mt->running()) return;
  ok_button->setEnabled(true);
  if (mt && static_cast<WorkerEnd>(end) == WorkerEnd::completed) {
    run_panel->done(std::filesystem::absolute(kReportPage), mt->record().report_address);
    // The report is whole; what the companion server could not do is told here.
    const std::string notes = companion_notes_text(mt->record());
    if (!notes.empty()) set_message(QString::fromStdString(notes));
  }
}

void MainDialog::show_start(const FineImageProducer& fip) {
  std::vector<std::string> friend_ids;
  // In the order in which the build visits them.
  for (const auto& [id, person] : fip.my_friends) friend_ids.push_back(id);
  forecast_.emplace(context_.data_holder.folder(), friend_ids,
                    context_.session.settings().pause_scale);
  run_panel->begin(
      QString::fromStdString(load_estimate_text(forecast_->pages(), forecast_->seconds())),
      forecast_->friends(), forecast_->seconds());
}

void MainDialog::wait_for_worker() {
  if (mt) mt->join();
}

}  // namespace krugovid
