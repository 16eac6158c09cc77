/*
 * Shows a long run in the login window, from the estimate through the progress bar to the finished
 * report. The panel starts hidden; begin() lays out the running state, progress() moves the bar,
 * and done() swaps the estimate and the note for the report line and its buttons. set_text_width()
 * has to come before begin() and done(), because both wrap their text to the stored width as they
 * set it.
 */
#include "app/run_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/pause_forecast.h"
#include "app/status_text.h"
#include "app/tk_gui.h"

namespace krugovid {
namespace {

// Gives, for 3 of 40, a text that begins "3 из 40". The time goes in last, so nothing in it can be
// taken for one of the numbered places.
QString bar_text(int num, int total, double seconds_left) {
  return QStringLiteral("%1 из %2, осталось ~%3")
      .arg(num)
      .arg(total)
      .arg(QString::fromStdString(time_left_text(seconds_left)));
}

}  // namespace

RunPanel::RunPanel(QWidget* parent) : QWidget(parent) {
  estimate = new_label(QString(), this);
  estimate->setObjectName(QStringLiteral("estimate"));
  bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("progress"));
  bar->setTextVisible(true);
  kept = new_label(QString::fromUtf8(kKeptPagesText), this);
  kept->setObjectName(QStringLiteral("kept"));
  done_line = new_label(QString(), this);
  done_line->setObjectName(QStringLiteral("done"));
  // The path and the address are there to be copied.
  done_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  open_report = new QPushButton(QStringLiteral("Открыть отчёт"), this);
  open_report->setObjectName(QStringLiteral("open_report"));
  open_report->setAutoDefault(false);
  open_folder = new QPushButton(QStringLiteral("Открыть папку"), this);
  open_folder->setObjectName(QStringLiteral("open_folder"));
  open_folder->setAutoDefault(false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  for (QLabel* label : {estimate, kept, done_line}) {
    label->setAlignment(Qt::AlignCenter);
    // The line breaks are put in by set_wrapped(), so the label must not add its own.
    label->setWordWrap(false);
  }
  column->addWidget(estimate);
  column->addWidget(bar);
  column->addWidget(kept);
  column->addWidget(done_line);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(open_report);
  buttons->addWidget(open_folder);
  buttons->addStretch();
  column->addLayout(buttons);
  // A child hidden explicitly stays hidden when its window is shown, until begin() or done() shows
  // it.
  hide();
}

void RunPanel::set_text_width(int width) {
  text_width_ = width;
  setFixedWidth(width);
  // The constructor set this text while no width was known. The other two lines get theirs later
  // and need no second pass.
  set_wrapped(kept, QString::fromUtf8(kKeptPagesText));
}

// Until a width is set, text_width_ is 0 and the text goes in as it is.
void RunPanel::set_wrapped(QLabel* label, const QString& text) {
  label->setText(text_width_ > 0 ? wrap_text(text, label->fontMetrics(), text_width_) : text);
}

void RunPanel::begin(const QString& estimate_text, int total, double seconds_left, bool loads) {
  set_wrapped(estimate, estimate_text);
  estimate->show();
  kept->setVisible(loads);
  done_line->hide();
  open_report->hide();
  open_folder->hide();
  // Resets the bar before it is shown, so a second run does not open with the state of the first.
  progress(0, total, seconds_left);
  bar->show();
  show();
}

void RunPanel::progress(int num, int total, double seconds_left) {
  // A run without friends is complete from the start; a range of 0 to 0 would make the bar
  // wait for ever.
  bar->setFormat(bar_text(num, total, seconds_left));
  bar->setRange(0, std::max(total, 1));
  // With no friends the bar stands at 1 of 1, which is full; with 0 of 3 read it stands at 0 of 3.
  bar->setValue(total > 0 ? num : 1);
}

// Leaves the bar as the last progress() call set it. The path is kept in report_ for whoever
// handles the two buttons.
void RunPanel::done(const std::filesystem::path& report, const std::string& address) {
  report_ = report;
  QString text = QStringLiteral("Готово. Отчёт: ") + QString::fromStdString(report.string());
  if (!address.empty())
    text += QStringLiteral("\nОтчёт на сервере: ") + QString::fromStdString(address);
  set_wrapped(done_line, text);
  // What was to be loaded and kept is behind us: the report takes their place.
  estimate->hide();
  kept->hide();
  done_line->show();
  open_report->show();
  open_folder->show();
  show();
}

}  // namespace krugovid
