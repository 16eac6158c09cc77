// krugovid: one run without a window (--headless), or the login window, which is a program of
// its own so that a headless run never loads the window's libraries.
#include "app/program.h"

int main(int argc, char** argv) {
  return krugovid::run_program(argc, argv, [argv](char*, const krugovid::Settings&) {
    // Said here, before the window's program would load Qt only to find no display.
    if (!krugovid::has_display()) return 1;
    return krugovid::exec_window_program(argv);
  });
}
