#include "app/main_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>
#include <exception>

#include "access/error_log.h"
#include "app/message_box.h"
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

    auto worker = std::make_unique<MainThread>(
        context_.session.settings(), open_file_, [this](WorkerEnd end) {
          QMetaObject::invokeMethod(
              this,
              [this, end] {
                if (mt && !mt->running() && end == WorkerEnd::completed) {
                  // The report is whole; what the companion server could not do is told here.
                  const std::string notes = companion_notes_text(mt->record());
                  if (!notes.empty()) set_message(QString::fromStdString(notes));
                }
                if (!mt || !mt->running()) ok_button->setEnabled(true);
              },
              Qt::QueuedConnection);
        });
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
  const QString text = QString::fromStdString(error ? error_text(context_.session.settings())
                                                    : progress_text(num, total));
  QMetaObject::invokeMethod(
      this, [this, text] { set_message(text); }, Qt::QueuedConnection);
}

void MainDialog::wait_for_worker() {
  if (mt) mt->join();
}

}  // namespace krugovid
