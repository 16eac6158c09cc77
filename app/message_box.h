// Modal message boxes behind a small hook, so that tests can answer a box instead of
// racing a timer against a modal loop.
#pragma once

#include <QMessageBox>
#include <QString>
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

  /// Tests: the next box is answered with `answer` at once instead of waiting for the user.
  static void set_next_answer(QMessageBox::StandardButton answer);

  /// Tests: the last box that was shown or answered, if any; clear_shown() forgets it.
  static std::optional<Shown> last_shown();
  static void clear_shown();
};

}  // namespace krugovid
