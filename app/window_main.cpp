// krugovid-window: the login window, started by krugovid with its own command line.
#include <QApplication>
#include <QIcon>

#include "access/data_holder.h"
#include "access/output_folder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "app/main_dialog.h"
#include "app/program.h"
#include "app/tk_gui.h"

namespace {

int run_window(char* program, const krugovid::Settings& settings) {
  using namespace krugovid;
  if (!has_display()) return 1;
  // Our own options are read already; Qt gets none of them.
  int qt_argc = 1;
  char* qt_argv[] = {program, nullptr};
  QApplication application(qt_argc, qt_argv);
  // Lets the desktop match the window to the menu's entry; the installed icon, when found.
  const QString desktop_id = "io.github.krugovid.Krugovid";
  QGuiApplication::setDesktopFileName(desktop_id);
  QApplication::setWindowIcon(QIcon::fromTheme(desktop_id));

  // The working directory: the one krugovid started in, or the menu's work folder.
  const OutputFolder folder;
  Session session(settings);
  Sleeper sleeper(settings.pause_scale);
  DataHolder data_holder(folder, session, sleeper);
  sleeper.pause(1);

  const std::unique_ptr<QWidget> window = new_main_window();
  MainDialog dialog(window.get(), RunContext{folder, session, data_holder, sleeper});
  window->show();
  application.exec();
  // The event loop has ended (Exit or the close control); a running build finishes first.
  dialog.wait_for_worker();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return krugovid::run_program(argc, argv, run_window); }
