// krugovid: the login window, or with --headless one run without a window.
#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "access/data_holder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "app/command_line.h"
#include "app/headless.h"
#include "app/main_dialog.h"
#include "app/tk_gui.h"
#include "app/work_folder.h"

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int run_window(char* program, const krugovid::Settings& settings) {
  using namespace krugovid;
  if (!has_display()) {
    std::cerr << "krugovid: no display for the window; use --headless (see --help)\n";
    return 1;
  }
  // Our own options are read already; Qt gets none of them.
  int qt_argc = 1;
  char* qt_argv[] = {program, nullptr};
  QApplication application(qt_argc, qt_argv);
  // Lets the desktop match the window to the menu's entry; the installed icon, when found.
  const QString desktop_id = "io.github.krugovid.Krugovid";
  QGuiApplication::setDesktopFileName(desktop_id);
  QApplication::setWindowIcon(QIcon::fromTheme(desktop_id));

  Session session(settings);
  Sleeper sleeper(settings.pause_scale);
  DataHolder data_holder("data/", session, sleeper);
  sleeper.pause(1);

  const std::unique_ptr<QWidget> window = new_main_window();
  MainDialog dialog(window.get(), RunContext{session, data_holder, sleeper});
  window->show();
  application.exec();
  // The event loop has ended (Exit or the close control); a running build finishes first.
  dialog.wait_for_worker();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace krugovid;
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  try {
    line = parse_command_line(args);
  } catch (const UsageError& error) {
    std::cerr << "krugovid: " << error.what() << "\nTry \"krugovid --help\".\n";
    return kUsageExitStatus;
  }
  // The window never reads it: out it goes, before any child can inherit it.
  if (!line.headless) (void)take_password_from_environment();
  if (line.help) {
    std::cout << usage_text("krugovid");
    return 0;
  }
  try {
    // The menu starts programs in the home folder, which krugovid's files must not litter.
    if (line.from_menu) enter_work_folder(menu_work_folder(std::getenv("HOME")));
    if (line.headless) return run_headless(line);
    return run_window(argv[0], line.settings);
  } catch (const std::exception& failure) {
    std::cerr << "krugovid: " << failure.what() << "\n";
    return 1;
  }
}
