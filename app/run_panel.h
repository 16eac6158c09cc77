// The part of the login window below the status line that follows a long run: the pages still
// to load and their time, a progress bar with the time left, a note that the pages read are
// kept, and at the end where the report is, with buttons that open it and its folder.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <string>

namespace krugovid {

class RunPanel : public QWidget {
 public:
  /// Hidden until a run begins.
  explicit RunPanel(QWidget* parent);

  /// Its lines are wrapped to `width` pixels, which it keeps.
  void set_text_width(int width);

  /// A run begins: `estimate` (the pages to load and their time), the bar at 0 of `total`
  /// with `seconds_left`, and, when it loads pages (`loads`), the note on kept pages.
  void begin(const QString& estimate, int total, double seconds_left, bool loads = true);

  /// `num` of `total` friends are read.
  void progress(int num, int total, double seconds_left);

  /// The run completed: the done line with the report's path and, unless empty, the uploaded
  /// report's address, and the buttons that open the report and its folder, in place of the
  /// estimate and the note on kept pages.
  void done(const std::filesystem::path& report, const std::string& address);

  /// The report and folder of the last completed run; empty before.
  const std::filesystem::path& report() const { return report_; }

  QLabel* estimate;
  QProgressBar* bar;
  QLabel* kept;
  QLabel* done_line;
  QPushButton* open_report;
  QPushButton* open_folder;

 private:
  // Shows `text` in `label`, wrapped to the panel's width.
  void set_wrapped(QLabel* label, const QString& text);

  std::filesystem::path report_;
  int text_width_ = 0;
};

}  // namespace krugovid
