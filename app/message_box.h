// Modal message boxes behind a small hook, so that tests can answer a box instead of
// racing a timer against a modal loop.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>

namespace krugovid {

class MessageBox {
 public:
  struct Shown {
    QMessageBox::Icon icon;
    QString title;
    QString text;
  };

  /// Shows a modal warning box with an OK button and returns once it has been closed.
  static void warning(QWidget* parent, const QString& title, const QString& text);

  /// Shows a modal box with an OK button, as warning() does, with the information icon.
  static void information(QWidget* parent, const QString& title, const QString& text);

  /// Asks a modal question whose answer is `yes_text` or «Отмена» (the default, which Esc
  /// and closing the box also give); true for `yes_text`.
  static bool question(QWidget* parent, const QString& title, const QString& text,
                       const QString& yes_text);

  /// The box that question() shows, not yet shown, for pictures of it.
  static std::unique_ptr<QMessageBox> new_question(QWidget* parent, const QString& title,
                                                   const QString& text, const QString& yes_text);

  /// Tests: the next box is answered with `answer` at once instead of waiting for the user;
  /// answers given one after another go to the boxes in turn.
  static void set_next_answer(QMessageBox::StandardButton answer);

  /// Tests: the last box that was shown or answered, if any; clear_shown() forgets it.
  static std::optional<Shown> last_shown();
  /// Tests: forgets the last box and any answer not yet taken.
  static void clear_shown();
};

}  // namespace krugovid
