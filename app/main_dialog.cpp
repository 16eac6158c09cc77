#include "app/main_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QUrl>
#include <exception>
#include <filesystem>

#include "access/account_record.h"
#include "access/error_log.h"
#include "app/about.h"
#include "app/message_box.h"
#include "app/pause_forecast.h"
#include "app/status_text.h"

namespace krugovid {
namespace {

QString text_of(const std::string& text) { return QString::fromStdString(text); }

// Whether the e-mail logged in in `folder` before, so that its stored pages can make a report.
bool logged_in_before(const OutputFolder& folder, const QString& email) {
  if (email.trimmed().isEmpty()) return false;
  try {
    return remembered_account(folder.path(kAccountsFile).string(), email.toStdString()).has_value();
  } catch (const std::exception&) {
    return false;  // an unreadable record: the button would only fail
  }
}

}  // namespace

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
  // of a run.
  connect(run_panel->open_report, &QPushButton::clicked, this,
          [this] { open(run_panel->report(), false); });
  connect(run_panel->open_folder, &QPushButton::clicked, this,
          [this] { open(run_panel->report().parent_path(), true); });
  connect(e1, &QLineEdit::textChanged, this, &MainDialog::update_buttons);
  connect(this, &MainDialog::status_arrived, this, &MainDialog::show_status, Qt::QueuedConnection);
  connect(
      this, &MainDialog::stage_reached, this,
      [this](int stage) {
        if (busy_) set_message(text_of(stage_text(static_cast<StartStage>(stage))));
      },
      Qt::QueuedConnection);
  connect(this, &MainDialog::run_began, this, &MainDialog::show_start, Qt::QueuedConnection);
  connect(this, &MainDialog::worker_ended, this, &MainDialog::show_end, Qt::QueuedConnection);
  window->installEventFilter(this);
}

MainDialog::~MainDialog() {
  // The program is ending: a run left going would only keep it waiting.
  if (mt) mt->exit();
  wait_for_worker();
}

void MainDialog::ok() {
  // One run at a time: a second run would share the cache, the cookies and the output files.
  if (busy_) return;
  RunChoices choices{e1->text().toStdString(), e2->text().toStdString(), reload() == 1,
                     upload() == 1};
  if (choices.reload) {
    const StoredPages stored = count_stored_pages(context_.data_holder.folder());
    if (stored.total() > 0 &&
        !MessageBox::question(
            window, QStringLiteral("Перезагрузить все страницы"),
            text_of(reload_question_text(stored.total(),
                                         stored.seconds(context_.session.settings().pause_scale))),
            QStringLiteral("Удалить и загрузить заново")))
      return;
  }
  const StatusCallback status = status_callback();
  std::unique_ptr<MainThread> worker = new_worker(context_.session.settings());
  worker->set_start(
      [context = context_, choices = std::move(choices), status, this] {
        return start_run(context, choices, status,
                         [this](StartStage stage) { emit stage_reached(static_cast<int>(stage)); });
      },
      status);
  from_cache_ = false;
  before_run_ = message();
  set_message(QString::fromUtf8(kLoggingInText));
  launch(std::move(worker));
}

void MainDialog::from_cache() {
  if (busy_) return;
  const std::string email = e1->text().toStdString();
  const StatusCallback status = status_callback();
  // Nothing is asked of any server: the header page is the built-in one, nothing uploaded.
  Settings settings = context_.session.settings();
  settings.cache_only = true;
  std::unique_ptr<MainThread> worker = new_worker(settings);
  worker->set_start(
      [context = context_, email, status] { return start_cache_only_run(context, email, status); },
      status);
  from_cache_ = true;
  before_run_ = message();
  set_message(QString::fromUtf8(kFromCacheText));
  launch(std::move(worker));
}

StatusCallback MainDialog::status_callback() {
  return [this](int num, int total, bool error) { callback(num, total, error); };
}

std::unique_ptr<MainThread> MainDialog::new_worker(const Settings& settings) {
  // Each is emitted on the worker's thread; MainThread has marked itself ended before the
  // last.
  auto worker = std::make_unique<MainThread>(
      settings, context_.folder, open_file_,
      [this](WorkerEnd end) { emit worker_ended(static_cast<int>(end)); });
  worker->set_on_begin([this] { emit run_began(); });
  return worker;
}

void MainDialog::launch(std::unique_ptr<MainThread> worker) {
  mt = std::move(worker);
  busy_ = true;
  try {
    mt->start();
  } catch (const std::exception& failure) {
    // Nothing may escape into the event loop: no thread, no run.
    write_error_log(context_.folder, failure, "ok");
    mt.reset();
    busy_ = false;
    set_message(text_of(start_failure_text(StartProblem::other, context_.session.settings(),
                                           context_.folder.absolute())));
  }
  update_buttons();
}

void MainDialog::cancel() {
  if (mt) mt->exit();
  quit_();
}

void MainDialog::about() {
  MessageBox::information(window, QStringLiteral("О программе"),
                          text_of(about_text(context_.folder.absolute(), readme_file())));
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window && event->type() == QEvent::Close && mt) mt->exit();
  return MyDialog::eventFilter(watched, event);
}

void MainDialog::callback(int num, int total, bool error) {
  emit status_arrived(num, total, error);
}

void MainDialog::show_status(int num, int total, bool error) {
  set_message(text_of(error ? error_text(context_.session.settings()) : progress_text(num, total)));
  if (!error && mt && mt->begun() && mt->start_outcome().forecast)
    run_panel->progress(num, total, mt->start_outcome().forecast->seconds_after(num));
}

void MainDialog::show_start() {
  if (!mt || !mt->begun()) return;
  const PauseForecast& forecast = *mt->start_outcome().forecast;
  const std::string estimate =
      from_cache_
          ? cache_only_estimate_text(forecast.pages())
          : load_estimate_text(forecast.pages(), forecast.total_pages(), forecast.seconds());
  run_panel->begin(text_of(estimate), forecast.friends(), forecast.seconds(), !from_cache_);
}

void MainDialog::show_end(int end) {
  if (!mt || mt->running()) return;
  busy_ = false;
  update_buttons();
  switch (static_cast<WorkerEnd>(end)) {
    case WorkerEnd::completed: {
      run_panel->done(std::filesystem::absolute(context_.folder.path(kReportPage)),
                      mt->record().report_address);
      // The report is whole; what the companion server could not do is told here.
      const std::string notes = companion_notes_text(mt->record());
      if (!notes.empty()) set_message(text_of(notes));
      break;
    }
    case WorkerEnd::wrong_password:
      set_message(before_run_);
      MessageBox::warning(window, QString::fromUtf8(kWrongPasswordTitle),
                          QString::fromUtf8(kWrongPasswordText));
      break;
    case WorkerEnd::start_failed:
      set_message(text_of(start_failure_text(
          mt->start_outcome().problem, context_.session.settings(), context_.folder.absolute())));
      break;
    case WorkerEnd::stopped:
    case WorkerEnd::failed:
      // A stop ends the program; a failed build has told its error text already.
      break;
  }
}

void MainDialog::update_buttons() {
  ok_button->setEnabled(!busy_);
  from_cache_button->setEnabled(!busy_ && logged_in_before(context_.folder, e1->text()));
}

void MainDialog::open(const std::filesystem::path& target, bool folder) {
  if (!open_file_(target)) set_message(text_of(open_failed_text(target, folder)));
}

void MainDialog::wait_for_worker() {
  if (mt) mt->join();
}

}  // namespace krugovid
