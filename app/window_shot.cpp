// Draws the login window with the default settings into PNG files, for the README: an e-mail
// and a password typed in, then the window in the middle of a run, at its end, after a start
// that could not reach the site, and the question before a reload deletes the stored pages.
#include <QApplication>
#include <iostream>

#include "access/settings.h"
#include "app/message_box.h"
#include "app/pause_forecast.h"
#include "app/status_text.h"
#include "app/tk_gui.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: krugovid_window_shot DURING.png DONE.png FAILED.png CONFIRM.png\n";
    return 64;
  }
  using namespace krugovid;
  QApplication application(argc, argv);
  const std::unique_ptr<QWidget> window = new_main_window();
  MyDialog dialog(window.get(), Settings{});
  const auto shot = [&](QWidget& widget, const char* file) {
    widget.adjustSize();
    application.processEvents();
    return widget.grab().save(QString::fromLocal8Bit(file));
  };
  dialog.e1->setText(QStringLiteral("ivan@example.org"));
  dialog.e2->setText(QStringLiteral("secret"));
  window->show();

  // A first run of 1,706 friends, 412 of them read.
  const int total = 1706;
  const double seconds = 1706 * 4.0;
  dialog.run_panel->begin(QString::fromStdString(load_estimate_text(2 * total, 2 * total, seconds)),
                          total, seconds);
  dialog.ok_button->setEnabled(false);  // as during every run
  dialog.set_message(QString::fromStdString(progress_text(412, total)));
  dialog.run_panel->progress(412, total, (total - 412) * 4.0);
  if (!shot(*window, argv[1])) return 1;

  dialog.ok_button->setEnabled(true);
  dialog.from_cache_button->setEnabled(true);  // the e-mail has logged in here now
  dialog.set_message(QString::fromStdString(progress_text(total, total)));
  dialog.run_panel->progress(total, total, 0);
  dialog.run_panel->done("/home/ivan/krugovid/result.html",
                         Settings{}.companion_base + "/reports/100");
  if (!shot(*window, argv[2])) return 1;

  // A later start while the site is down.
  dialog.run_panel->hide();
  dialog.set_message(QString::fromStdString(
      start_failure_text(StartProblem::no_connection, Settings{}, "/home/ivan/krugovid")));
  if (!shot(*window, argv[3])) return 1;

  // The reload box ticked over the pages of that first run.
  dialog.reload_box->setChecked(true);
  const std::unique_ptr<QMessageBox> question = MessageBox::new_question(
      window.get(), QStringLiteral("Перезагрузить все страницы"),
      QString::fromStdString(reload_question_text(2 * total, 2 * total * 2.0)),
      QStringLiteral("Удалить и загрузить заново"));
  question->show();
  return shot(*question, argv[4]) ? 0 : 1;
}
