// The login window's layout: the form (e-mail, password, the reload and upload boxes, OK
// and Exit) and the status line below it. The behaviour lives in MainDialog.
#pragma once

#include <QCheckBox>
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

  /// The reload box: 1 when ticked.
  int reload() const { return reload_box->isChecked() ? 1 : 0; }
  /// The upload box: 1 when ticked.
  int upload() const { return upload_box->isChecked() ? 1 : 0; }

  /// The status text, which the status line `info` shows.
  const QString& message() const { return message_; }
  void set_message(const QString& text);

  QWidget* window;
  QWidget* frame;
  QLabel* instruction;
  QLineEdit* e1;
  QLineEdit* e2;
  QCheckBox* reload_box;
  QCheckBox* upload_box;
  QPushButton* ok_button;
  QPushButton* exit_button;
  QLabel* info;
  RunPanel* run_panel;

 private:
  QString message_;
};

}  // namespace krugovid
