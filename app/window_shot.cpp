// Draws the login window with the default settings into a PNG file, for the README.
#include <QApplication>
#include <iostream>

#include "access/settings.h"
#include "app/tk_gui.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: krugovid_window_shot OUT.png\n";
    return 64;
  }
  QApplication application(argc, argv);
  const std::unique_ptr<QWidget> window = krugovid::new_main_window();
  krugovid::MyDialog dialog(window.get(), krugovid::Settings{});
  window->show();
  application.processEvents();
  return window->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
