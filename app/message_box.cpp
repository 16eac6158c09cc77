#include "app/message_box.h"

#include <QPushButton>
#include <deque>

namespace krugovid {
namespace {

// Boxes come up on the window's thread only, so these need no lock.
std::deque<QMessageBox::StandardButton> next_answers;
std::optional<MessageBox::Shown> shown;

// Shows `box` and returns the button that closed it, or the test's next answer at once.
QMessageBox::StandardButton answer(QMessageBox& box) {
  shown = MessageBox::Shown{box.icon(), box.windowTitle(), box.text()};
  if (!next_answers.empty()) {
    const QMessageBox::StandardButton given = next_answers.front();
    next_answers.pop_front();
    return given;
  }
  box.exec();
  return box.standardButton(box.clickedButton());
}

}  // namespace

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  answer(box);
}

void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
  // The folder and the README's path are there to be copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  answer(box);
}

std::unique_ptr<QMessageBox> MessageBox::new_question(QWidget* parent, const QString& title,
                                                      const QString& text,
                                                      const QString& yes_text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title, text,
                                           QMessageBox::Yes | QMessageBox::Cancel, parent);
  box->button(QMessageBox::Yes)->setText(yes_text);
  box->button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
  // Deleting is never what a stray Enter should do.
  box->setDefaultButton(QMessageBox::Cancel);
  box->setEscapeButton(QMessageBox::Cancel);
  return box;
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text,
                          const QString& yes_text) {
  const std::unique_ptr<QMessageBox> box = new_question(parent, title, text, yes_text);
  return answer(*box) == QMessageBox::Yes;
}

void MessageBox::set_next_answer(QMessageBox::StandardButton answer) {
  next_answers.push_back(answer);
}

std::optional<MessageBox::Shown> MessageBox::last_shown() { return shown; }

void MessageBox::clear_shown() {
  shown.reset();
  next_answers.clear();
}

}  // namespace krugovid
