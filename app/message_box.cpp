#include "app/message_box.h"

namespace krugovid {
namespace {

// Boxes come up on the window's thread only, so these need no lock.
std::optional<QMessageBox::StandardButton> next_answer;
std::optional<MessageBox::Shown> shown;

}  // namespace

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  shown = Shown{box.icon(), box.windowTitle(), box.text()};
  if (next_answer) {
    next_answer.reset();
    return;
  }
  box.exec();
}

void MessageBox::set_next_answer(QMessageBox::StandardButton answer) { next_answer = answer; }

std::optional<MessageBox::Shown> MessageBox::last_shown() { return shown; }

void MessageBox::clear_shown() { shown.reset(); }

}  // namespace krugovid
