// Draws the login window with the default settings into PNG files, for the README: an e-mail
// and a password typed in, then the window in the middle of a run and at its end.
#include <QApplication>
#include <iostream>

#include "access/settings.h"
#include "app/pause_forecast.h"
#include "app/status_text.h"
#include "app/tk_gui.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: krugovid_window_shot DURING.png DONE.png\n";
    return 64;
  }
  using namespace krugovid;
  QApplication application(argc, argv);
  const std::unique_ptr<QWidget> window = new_main_window();
  MyDialog dialog(window.get(), Settings{});
  const auto shot = [&](const char* file) {
    window->adjustSize();
    application.processEvents();
    return window->grab().save(QString::fromLocal8Bit(file));
  };
  dialog.e1->setText(QStringLiteral("ivan@example.org"));
  dialog.e2->setText(QStringLiteral("secret"));
  window->show();

  // A first run of 1,706 friends, 412 of them read.
  const int total = 1706;
  const double seconds = 1706 * 4.0;
  dialog.run_panel->begin(QString::fromStdString(load_estimate_text(2 * total, seconds)), total,
                          seconds);
  dialog.ok_button->setEnabled(false);  // as during every run
  dialog.set_message(QString::fromStdString(progress_text(412, total)));
  dialog.run_panel->progress(412, total, (total - 412) * 4.0);
  if (!shot(argv[1])) return 1;

  dialog.ok_button->setEnabled(true);
  dialog.set_message(QString::fromStdString(progress_text(total, total)));
  dialog.run_panel->progress(total, total, 0);
  dialog.run_panel->done("/home/ivan/krugovid/result.html",
                         Settings{}.companion_base + "/reports/100");
  return shot(argv[2]) ? 0 : 1;
}
