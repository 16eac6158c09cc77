// The login window's layout: the form (e-mail, password, the reload and upload boxes, OK
// and Exit, the report from the stored pages and «О программе») and the status line below
// it. The behaviour lives in MainDialog.
#pragma once

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>

#include "access/settings.h"
#include "app/run_panel.h"

namespace krugovid {

/// A label in the window's font (Tahoma 10) that shows its text as plain text.
QLabel* new_label(const QString& text, QWidget* parent);

/// `text` with line breaks added so that no line is wider than `width` pixels in `metrics`:
/// at blanks where it can, inside a word too long for a line of its own. A line that fits is
/// kept as it is. "Сайт http://x не отвечает" at the width of "Сайт http://x" ->
/// "Сайт http://x\nне отвечает".
QString wrap_text(const QString& text, const QFontMetrics& metrics, int width);

/// The program's one window, titled "krugovid", still empty.
std::unique_ptr<QWidget> new_main_window();

class MyDialog : public QObject {
  Q_OBJECT

 public:
  /// Builds the layout in `window`; the site texts take their host names from `settings`.
  MyDialog(QWidget* window, const Settings& settings);

  /// The OK button's handler; does nothing here.
  virtual void ok() {}
  /// The Exit button's handler; does nothing here.
  virtual void cancel() {}
  /// The handler of «Отчёт из сохранённых страниц»; does nothing here.
  virtual void from_cache() {}
  /// The handler of «О программе»; does nothing here.
  virtual void about() {}

  /// The reload box: 1 when ticked.
  int reload() const { return reload_box->isChecked() ? 1 : 0; }
  /// The upload box: 1 when ticked.
  int upload() const { return upload_box->isChecked() ? 1 : 0; }

  /// The status text, which the status line `info` shows.
  const QString& message() const { return message_; }
  /// Shows `text` in the status line, its long lines wrapped to text_width().
  void set_message(const QString& text);

  /// The width of the status line and of the lines below it: enough for the form and the
  /// texts of a run, never more than the screen has room for, the same whatever they show.
  int text_width() const { return text_width_; }

  QWidget* window;
  QWidget* frame;
  QLabel* instruction;
  QLineEdit* e1;
  QLineEdit* e2;
  QCheckBox* reload_box;
  QCheckBox* upload_box;
  QPushButton* ok_button;
  QPushButton* exit_button;
  QPushButton* from_cache_button;
  QPushButton* about_button;
  QLabel* info;
  RunPanel* run_panel;

 private:
  QString message_;
  int text_width_ = 0;
};

}  // namespace krugovid
