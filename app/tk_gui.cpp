/*
 * Builds the login window: the form with its entries, boxes and buttons, the status line under it,
 * and the panel that follows a run. The constructor first creates the widgets, then measures the
 * longest lines a run can show to fix one text width, and connects the buttons last. Status texts
 * go through set_message(), which wraps them to that width, and the panel wraps its own lines with
 * the same wrap_text(). A long message therefore makes the window taller, not wider.
 */
#include "app/tk_gui.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "app/pause_forecast.h"
#include "app/status_text.h"

namespace krugovid {
namespace {

// A button as wide as ten characters of its font, plus the style's own margins.
void set_width_in_characters(QPushButton* button, int characters) {
  const QFontMetrics metrics(button->font());
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  // Measures a row of zeros in place of the button's own text, so OK and Exit come out equally
  // wide. The style then adds its frame and margins to this size.
  const QSize text(metrics.horizontalAdvance(QString(characters, QLatin1Char('0'))),
                   metrics.height());
  button->setFixedWidth(
      button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width());
}

// Enter presses OK from the entries alone: on a focused button Return and Enter do nothing.
class SwallowReturn : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true drops the event before the button sees it. Press and release are both dropped,
  // while other keys, Space among them, still work the button.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// Fills each line with as many words as fit and keeps the line breaks already in the text. With
// room for five equal characters, "ab cd efghijk" becomes "ab cd", "efghi" and "jk". A paragraph
// that fits is kept exactly, leading spaces included; one that is split loses its extra spaces.
QString wrap_text(const QString& text, const QFontMetrics& metrics, int width) {
  const auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    if (fits(paragraph)) {
      lines << paragraph;
      continue;
    }
    QString line;
    for (QString word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (fits(longer)) {
        line = longer;
        continue;
      }
      if (!line.isEmpty()) lines << line;
      // A path or an address longer than a line is cut where the line is full.
      while (word.size() > 1 && !fits(word)) {
        qsizetype cut = 1;
        while (cut + 1 < word.size() && fits(word.left(cut + 1))) ++cut;
        lines << word.left(cut);
        word = word.mid(cut);
      }
      // The rest of a cut word opens the next line, and the words after it may still join it
      // there.
      line = word;
    }
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

QLabel* new_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(QFont(QStringLiteral("Tahoma"), 10));
  // Messages carry paths and addresses, and by default a QLabel would render text that looks like
  // HTML as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The window has no parent, so the returned pointer owns it, and through it the widgets later
// placed inside.
std::unique_ptr<QWidget> new_main_window() {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(QStringLiteral("krugovid"));
  return window;
}

// The window is made the QObject parent and deletes this object with itself. An instance must
// therefore live on the heap or be destroyed before the window.
MyDialog::MyDialog(QWidget* parent_window, const Settings& settings)
    : QObject(parent_window), window(parent_window) {
  const QString network = QString::fromStdString(host_of(settings.network_base));
  const QString companion = QString::fromStdString(host_of(settings.companion_base));

  frame = new QWidget(window);
  frame->setObjectName(QStringLiteral("frame"));
  auto* form = new QGridLayout(frame);

  instruction = new_label(QStringLiteral("Введите свой email и пароль,\n"
                                         " которые вы используете на сайте\n") +
                              QStringLiteral(" ") + network +
                              QStringLiteral(", чтобы построить карту друзей"),
                          frame);
  instruction->setObjectName(QStringLiteral("instruction"));
  instruction->setAlignment(Qt::AlignCenter);
  form->addWidget(instruction, 0, 0, 1, 2, Qt::AlignCenter);

  // Puts a caption and its field side by side in one row. The row number also names the caption,
  // from label1 to label4.
  const auto add_row = [&](int row, const QString& text, QWidget* field) {
    QLabel* label = new_label(text, frame);
    label->setObjectName(QStringLiteral("label%1").arg(row));
    form->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    form->addWidget(field, row, 1, Qt::AlignCenter);
  };

  e1 = new QLineEdit(frame);
  e1->setObjectName(QStringLiteral("e1"));
  add_row(1, QStringLiteral("Email:"), e1);

  e2 = new QLineEdit(frame);
  e2->setObjectName(QStringLiteral("e2"));
  e2->setEchoMode(QLineEdit::Password);
  // 42 is the character code of the asterisk, shown for each character typed.
  e2->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  add_row(2, QStringLiteral("Пароль:"), e2);

  reload_box = new QCheckBox(frame);
  reload_box->setObjectName(QStringLiteral("reload"));
  reload_box->setChecked(false);
  add_row(3, QStringLiteral("Перезагрузить все страницы"), reload_box);

  upload_box = new QCheckBox(frame);
  upload_box->setObjectName(QStringLiteral("upload"));
  upload_box->setChecked(true);
  add_row(4, QStringLiteral("Выложить результаты на ") + companion, upload_box);

  auto* swallow_return = new SwallowReturn(this);
  // The filter is one object shared by all four buttons; it belongs to the dialog and so lives as
  // long as it does.
  ok_button = new QPushButton(QStringLiteral("OK"), frame);
  ok_button->setObjectName(QStringLiteral("ok"));
  ok_button->setDefault(true);  // Enter in either entry presses it
  ok_button->setAutoDefault(false);
  ok_button->installEventFilter(swallow_return);
  set_width_in_characters(ok_button, 10);
  form->addWidget(ok_button, 6, 0, Qt::AlignCenter);

  exit_button = new QPushButton(QStringLiteral("Exit"), frame);
  exit_button->setObjectName(QStringLiteral("exit"));
  exit_button->setAutoDefault(false);
  exit_button->installEventFilter(swallow_return);
  set_width_in_characters(exit_button, 10);
  form->addWidget(exit_button, 6, 1, Qt::AlignCenter);

  // Enabled by MainDialog when the e-mail has logged in here before.
  from_cache_button = new QPushButton(QStringLiteral("Отчёт из сохранённых страниц"), frame);
  from_cache_button->setObjectName(QStringLiteral("from_cache"));
  from_cache_button->setAutoDefault(false);
  from_cache_button->setEnabled(false);
  from_cache_button->installEventFilter(swallow_return);
  form->addWidget(from_cache_button, 7, 0, Qt::AlignCenter);

  about_button = new QPushButton(QStringLiteral("О программе"), frame);
  about_button->setObjectName(QStringLiteral("about"));
  about_button->setAutoDefault(false);
  about_button->installEventFilter(swallow_return);
  form->addWidget(about_button, 7, 1, Qt::AlignCenter);

  info = new_label(QString(), window);
  info->setObjectName(QStringLiteral("info"));
  info->setAlignment(Qt::AlignCenter);

  // Below the status line, and hidden until a run begins.
  run_panel = new RunPanel(window);
  run_panel->setObjectName(QStringLiteral("run_panel"));

  auto* grid = new QGridLayout(window);
  grid->addWidget(frame, 0, 0);
  grid->addWidget(info, 5, 0, 1, 2, Qt::AlignCenter);
  grid->addWidget(run_panel, 6, 0, 1, 2);

  // Wide enough for the form and for every line a run shows as it goes, so that those are
  // never wrapped; anything longer is, and the window keeps its width.
  const QFontMetrics metrics(info->font());
  int widest = frame->sizeHint().width();
  QStringList lines = QString::fromStdString(error_text(settings)).split(QLatin1Char('\n'));
  lines << QString::fromUtf8(kKeptPagesText).split(QLatin1Char('\n'));
  // A stopped first run of some 1,700 friends, going on.
  lines << QString::fromStdString(load_estimate_text(1762, 3402, 7048));
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // Without a screen to ask, the limit equals the wish and cuts nothing.
  int room = widest;
  if (const QScreen* screen = window->screen()) {
    const QMargins margins = grid->contentsMargins();
    // The window's frame takes some of the screen too.
    room = screen->availableGeometry().width() - margins.left() - margins.right() - 40;
  }
  // The screen may narrow the text, but never below the form. With a form of 300 pixels and a
  // longest line of 500, room for 400 gives 400, and room for 250 gives 300.
  text_width_ = std::max(std::min(widest, room), frame->sizeHint().width());
  info->setFixedWidth(text_width_);
  run_panel->set_text_width(text_width_);

  // Has to wait until the width is known, because set_message() wraps to it. The spaces stay as
  // they are, since a line that fits is not split.
  set_message(QStringLiteral("   "));

  // Passing this as the context ends the connection when the dialog is destroyed, so the lambda
  // cannot run on a dead object.
  connect(ok_button, &QPushButton::clicked, this, [this] { this->ok(); });
  connect(exit_button, &QPushButton::clicked, this, [this] { this->cancel(); });
  connect(from_cache_button, &QPushButton::clicked, this, [this] { this->from_cache(); });
  connect(about_button, &QPushButton::clicked, this, [this] { this->about(); });
  for (QLineEdit* entry : {e1, e2}) {
    connect(entry, &QLineEdit::returnPressed, this, [this] {
      // Return in an entry arrives whatever the state of the button. Without this check, Enter
      // would call ok() even while the button is disabled.
      if (ok_button->isEnabled()) this->ok();
    });
  }
}

void MyDialog::set_message(const QString& text) {
  // Keeps the text as it was given. The label holds the wrapped form, whose added line breaks are
  // not part of the message.
  message_ = text;
  info->setText(wrap_text(message_, info->fontMetrics(), text_width_));
}

}  // namespace krugovid
