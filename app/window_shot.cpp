// Draws the login window with the default settings into a PNG file, for the README: an
// e-mail and a password typed in, and the status line in the middle of a run.
#include <QApplication>
#include <iostream>

#include "access/settings.h"
#include "app/status_text.h"
#include "app/tk_gui.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: krugovid_window_shot OUT.png\n";
    return 64;
  }
  QApplication application(argc, argv);
  const std::unique_ptr<QWidget> window = krugovid::new_main_window();
  krugovid::MyDialog dialog(window.get(), krugovid::Settings{});
  dialog.e1->setText(QStringLiteral("ivan@example.org"));
  dialog.e2->setText(QStringLiteral("secret"));
  dialog.set_message(QString::fromStdString(krugovid::progress_text(12, 40)));
  window->show();
  application.processEvents();
  return window->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
