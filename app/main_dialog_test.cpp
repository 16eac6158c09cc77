// The login window on the offscreen platform: layout, texts, masking, the status line and
// whole runs against the fake site and companion.
#include "app/main_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/message_box.h"
#include "app/status_text.h"
#include "testing/fake_site.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::FakeCompanion;
using testing::FakeSite;

// A window with a MainDialog wired to the fake servers, in a temporary working folder.
struct Harness {
  // The pauses are never waited; `pause_scale` is what the window's forecasts count with.
  explicit Harness(int friends = 3, double pause_scale = 0, const std::string& companion_base = "")
      : site(testing::small_network(friends), "100", "ivan@example.org", "secret") {
    settings.network_base = site.base();
    settings.companion_base = companion_base.empty() ? companion.base() : companion_base;
    settings.ca_file = FakeCompanion::ca_file();
    settings.bug_report = "bugs@example.org";
    settings.pause_scale = pause_scale;
    session.emplace(settings);
    data_holder.emplace("data/", *session, sleeper);
    window = new_main_window();
    dialog.emplace(
        window.get(), RunContext{*session, *data_holder, sleeper},
        [this](const fs::path& file) {
          opened.push_back(file);
          return open_answer;
        },
        [this] { ++quits; });
    window->show();
  }

  void log_in(const QString& password = QStringLiteral("secret")) {
    dialog->e1->clear();
    dialog->e2->clear();
    QTest::keyClicks(dialog->e1, QStringLiteral("ivan@example.org"));
    QTest::keyClicks(dialog->e2, password);
    QTest::mouseClick(dialog->ok_button, Qt::LeftButton);
  }

  bool worker_ended() const { return dialog->mt && !dialog->mt->running(); }

  testing::TempDir dir;
  testing::ScopedCwd cwd{dir.path()};
  FakeSite site;
  FakeCompanion companion;
  Settings settings;
  std::optional<Session> session;
  Sleeper sleeper{0};
  std::optional<DataHolder> data_holder;
  std::vector<fs::path> opened;
  bool open_answer = true;
  int quits = 0;
  std::unique_ptr<QWidget> window;
  std::optional<MainDialog> dialog;  // destroyed first: it waits for the worker
};

class MainDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { MessageBox::clear_shown(); }

  void layoutShowsEveryTextAndTheInitialValues() {
    Harness h;
    MainDialog& d = *h.dialog;
    QCOMPARE(h.window->windowTitle(), QStringLiteral("krugovid"));
    QCOMPARE(d.instruction->text(), QStringLiteral("Введите свой email и пароль,\n"
                                                   " которые вы используете на сайте\n"
                                                   " 127.0.0.1, чтобы построить карту друзей"));
    auto* form = qobject_cast<QGridLayout*>(d.frame->layout());
    QVERIFY(form);
    const auto label_at = [&](int row) {
      return qobject_cast<QLabel*>(form->itemAtPosition(row, 0)->widget());
    };
    QCOMPARE(label_at(1)->text(), QStringLiteral("Email:"));
    QCOMPARE(label_at(2)->text(), QStringLiteral("Пароль:"));
    QCOMPARE(label_at(3)->text(), QStringLiteral("Перезагрузить все страницы"));
    QCOMPARE(label_at(4)->text(), QStringLiteral("Выложить результаты на localhost"));
    for (int row = 1; row <= 4; ++row)
      QCOMPARE(form->itemAtPosition(row, 0)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(form->itemAtPosition(1, 1)->widget(), d.e1);
    QCOMPARE(form->itemAtPosition(2, 1)->widget(), d.e2);
    QCOMPARE(form->itemAtPosition(3, 1)->widget(), d.reload_box);
    QCOMPARE(form->itemAtPosition(4, 1)->widget(), d.upload_box);
    QCOMPARE(form->itemAtPosition(5, 0), nullptr);
    QCOMPARE(form->itemAtPosition(6, 0)->widget(), d.ok_button);
    QCOMPARE(form->itemAtPosition(6, 1)->widget(), d.exit_button);
    int row, column, rows, columns;
    form->getItemPosition(form->indexOf(d.instruction), &row, &column, &rows, &columns);
    QCOMPARE(columns, 2);

    auto* grid = qobject_cast<QGridLayout*>(h.window->layout());
    QVERIFY(grid);
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), d.frame);
    grid->getItemPosition(grid->indexOf(d.info), &row, &column, &rows, &columns);
    QCOMPARE(row, 5);
    QCOMPARE(column, 0);
    QCOMPARE(columns, 2);
    QCOMPARE(d.info->alignment(), Qt::AlignCenter);

    QCOMPARE(d.ok_button->text(), QStringLiteral("OK"));
    QCOMPARE(d.exit_button->text(), QStringLiteral("Exit"));
    QVERIFY(d.ok_button->isDefault());
    QCOMPARE(d.ok_button->width(), d.exit_button->width());
    QVERIFY(d.ok_button->width() >=
            d.ok_button->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));

    for (QLabel* label : h.window->findChildren<QLabel*>()) {
      QCOMPARE(label->font().family(), QStringLiteral("Tahoma"));
      QCOMPARE(label->font().pointSize(), 10);
    }
    QVERIFY(d.e1->font().family() != QStringLiteral("Tahoma"));

    QCOMPARE(d.e1->text(), QString());
    QCOMPARE(d.e2->text(), QString());
    QCOMPARE(d.reload(), 0);
    QCOMPARE(d.upload(), 1);
    QCOMPARE(d.reload_box->text(), QString());
    QCOMPARE(d.upload_box->text(), QString());
    QCOMPARE(d.message(), QStringLiteral("   "));
    QCOMPARE(d.info->text(), QStringLiteral("   "));
    QVERIFY(!d.mt);

    // What follows a run lies below the status line, hidden until a run begins.
    grid->getItemPosition(grid->indexOf(d.run_panel), &row, &column, &rows, &columns);
    QCOMPARE(row, 6);
    QCOMPARE(columns, 2);
    QVERIFY(d.run_panel->isHidden());
  }

  void passwordIsShownAsStars() {
    Harness h;
    QTest::keyClicks(h.dialog->e2, QStringLiteral("s3cr et"));
    for (const QChar c : QStringLiteral("жё"))
      QTest::sendKeyEvent(QTest::Click, h.dialog->e2, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(h.dialog->e2->text(), QStringLiteral("s3cr etжё"));
    QCOMPARE(h.dialog->e2->displayText(), QStringLiteral("*********"));
    QTest::keyClicks(h.dialog->e1, QStringLiteral("a@b"));
    QCOMPARE(h.dialog->e1->displayText(), QStringLiteral("a@b"));
  }

  void progressReachesTheStatusLineQueuedFromAnotherThread() {
    Harness h;
    std::thread worker([&] { h.dialog->callback(3, 40); });
    worker.join();
    // The change waits for the window's thread.
    QCOMPARE(h.dialog->info->text(), QStringLiteral("   "));
    QTRY_COMPARE(h.dialog->info->text(), QStringLiteral("Загружаются страницы друзей: 3 из 40"));
    QCOMPARE(h.dialog->message(), h.dialog->info->text());
  }

  void statusChangesKeepTheirOrder() {
    Harness h;
    std::thread worker([&] {
      for (int i = 1; i <= 50; ++i) h.dialog->callback(i, 50);
      h.dialog->callback(0, 0, true);
      h.dialog->callback(7, 9);
    });
    worker.join();
    QTRY_COMPARE(h.dialog->info->text(), QStringLiteral("Загружаются страницы друзей: 7 из 9"));
  }

  void errorTextHasSixLinesWithTheSettingsHosts() {
    Harness h;
    h.settings.network_base = "http://site.example:8080";
    h.settings.companion_base = "https://companion.example";
    h.settings.bug_report = "bugs@krugovid.example";
    Session session(h.settings);
    auto window = new_main_window();
    MainDialog dialog(window.get(), RunContext{session, *h.data_holder, h.sleeper});
    dialog.callback(5, 9, true);
    const QString expected = QStringLiteral(
        "Возникла ошибка при загрузке страниц с site.example\n"
        "Если вы уверены, что ошибка именно в программе,\n"
        "а не вызвана падением сайтов site.example или companion.example,\n"
        "отправьте, пожалуйста, баг-репорт:\n"
        "bugs@krugovid.example\n"
        "Подробная информация в файле error.log");
    QTRY_COMPARE(dialog.info->text(), expected);
    QCOMPARE(QString::fromStdString(error_text(h.settings)), expected);
  }

  void returnKeyDoesNothing() {
    Harness h;
    QTest::keyClicks(h.dialog->e1, QStringLiteral("ivan@example.org"));
    QTest::keyClicks(h.dialog->e2, QStringLiteral("secret"));
    for (QWidget* target :
         {static_cast<QWidget*>(h.dialog->e1), static_cast<QWidget*>(h.dialog->e2),
          static_cast<QWidget*>(h.dialog->ok_button)}) {
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Enter);
    }
    QCOMPARE(h.site.logins(), 0);
    QVERIFY(!h.dialog->mt);
  }

  void wrongPasswordShowsTheWarningBoxAndStartsNothing() {
    Harness h;
    testing::write_file("data/7/profile.html", "old page");
    h.dialog->reload_box->setChecked(true);
    MessageBox::set_next_answer(QMessageBox::Ok);
    h.log_in(QStringLiteral("wrong"));
    const auto shown = MessageBox::last_shown();
    QVERIFY(shown);
    QCOMPARE(shown->icon, QMessageBox::Warning);
    QCOMPARE(shown->title, QStringLiteral("Ошибка при авторизации"));
    QCOMPARE(shown->text, QStringLiteral("Проверьте, пожалуйста, email и пароль."));
    QVERIFY(!h.dialog->mt);
    QVERIFY(fs::is_empty("data"));
    QVERIFY(!fs::exists("error.log"));
    QCOMPARE(h.dialog->e1->text(), QStringLiteral("ivan@example.org"));
    QCOMPARE(h.dialog->e2->text(), QStringLiteral("wrong"));
    QCOMPARE(h.dialog->reload(), 1);
    QCOMPARE(h.dialog->info->text(), QStringLiteral("   "));
  }

  void failedStartShowsNothingAndLogs() {
    Harness h;
    h.site.answer_login_without_profile();
    h.log_in();
    QVERIFY(!h.dialog->mt);
    QVERIFY(!MessageBox::last_shown());
    QVERIFY(fs::exists("error.log"));
    QCoreApplication::processEvents();
    QCOMPARE(h.dialog->info->text(), QStringLiteral("   "));
  }

  void exitWithoutWorkerEndsTheLoop() {
    Harness h;
    QTest::mouseClick(h.dialog->exit_button, Qt::LeftButton);
    QCOMPARE(h.quits, 1);
    QVERIFY(!h.dialog->mt);
  }

  void wholeRunShowsProgressAndOpensTheReport() {
    Harness h;
    h.log_in();
    QVERIFY(h.dialog->mt);
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_COMPARE(h.dialog->info->text(), QStringLiteral("Загружаются страницы друзей: 3 из 3"));
    QCOMPARE(h.opened, std::vector<fs::path>{fs::absolute("result.html")});
    QCOMPARE(h.companion.uploads(), 1);
    QVERIFY(fs::exists("icqnumbers.clb"));
    QTRY_VERIFY(h.dialog->ok_button->isEnabled());

    // A second OK logs in afresh with a new worker; the entries kept their values.
    MainThread* first = h.dialog->mt.get();
    QTest::mouseClick(h.dialog->ok_button, Qt::LeftButton);
    QCOMPARE(h.site.logins(), 2);
    QVERIFY(h.dialog->mt.get() != first);
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QCOMPARE(h.opened.size(), size_t{2});
  }

  void runShowsTheEstimateTheBarAndAtTheEndTheReportWithItsButtons() {
    Harness h(3, 1.0);
    RunPanel& panel = *h.dialog->run_panel;
    QStringList bar_texts;
    QObject::connect(panel.bar, &QProgressBar::valueChanged,
                     [&] { bar_texts << panel.bar->text(); });
    h.log_in();
    QVERIFY(panel.isVisible());
    // Three friends, none in the cache: 3 x (3 s + 1 s) of pauses.
    QCOMPARE(panel.estimate->text(),
             QStringLiteral("Нужно загрузить 6 страниц, это меньше минуты"));
    QVERIFY(panel.kept->isVisible());
    QVERIFY(panel.kept->text().startsWith(QStringLiteral("Прочитанные страницы сохраняются")));
    for (QWidget* w :
         {static_cast<QWidget*>(panel.done_line), static_cast<QWidget*>(panel.open_report),
          static_cast<QWidget*>(panel.open_folder)})
      QVERIFY(w->isHidden());

    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_VERIFY(panel.done_line->isVisible());
    QCOMPARE(bar_texts, (QStringList{"0 из 3, осталось ~0:12", "1 из 3, осталось ~0:08",
                                     "2 из 3, осталось ~0:04", "3 из 3, осталось ~0:00"}));
    QCOMPARE(panel.bar->value(), panel.bar->maximum());
    // The status line keeps its own text; the estimate stands below it.
    QCOMPARE(h.dialog->info->text(), QStringLiteral("Загружаются страницы друзей: 3 из 3"));
    const fs::path report = fs::absolute("result.html");
    QCOMPARE(panel.done_line->text(),
             QStringLiteral("Готово. Отчёт: ") + QString::fromStdString(report.string()) +
                 QStringLiteral("\nОтчёт на сервере: ") +
                 QString::fromStdString(h.companion.base() + "/reports/100"));
    QVERIFY(panel.kept->isHidden());
    QVERIFY(panel.estimate->isHidden());

    // The buttons ask the same opener as the end of the run did.
    QCOMPARE(h.opened, std::vector<fs::path>{report});
    QCOMPARE(panel.open_report->text(), QStringLiteral("Открыть отчёт"));
    QCOMPARE(panel.open_folder->text(), QStringLiteral("Открыть папку"));
    QTest::mouseClick(panel.open_report, Qt::LeftButton);
    QTest::mouseClick(panel.open_folder, Qt::LeftButton);
    QCOMPARE(h.opened, (std::vector<fs::path>{report, report, report.parent_path()}));
    QCOMPARE(report.parent_path(), fs::current_path());

    // A run without the upload, now from the cache: no pages to load, no address to claim.
    h.dialog->upload_box->setChecked(false);
    h.log_in();
    QCOMPARE(panel.estimate->text(), QStringLiteral("Страницы всех друзей уже в кэше"));
    QVERIFY(panel.estimate->isVisible());
    QVERIFY(panel.done_line->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_VERIFY(panel.done_line->isVisible());
    QCOMPARE(panel.done_line->text(),
             QStringLiteral("Готово. Отчёт: ") + QString::fromStdString(report.string()));
  }

  void failedRunShowsTheErrorText() {
    Harness h;
    h.open_answer = false;
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_COMPARE(h.dialog->info->text(), QString::fromStdString(error_text(h.settings)));
    QVERIFY(fs::exists("result.html"));
    QVERIFY(fs::exists("error.log"));
  }

  void exitDuringTheFriendLoopEndsTheRunWithoutWaitingForThePage() {
    Harness h(4);
    h.site.hold_friend_profile(2);
    h.log_in();
    QVERIFY(h.dialog->mt);
    QTRY_VERIFY_WITH_TIMEOUT(h.site.holding(), 30000);
    QTest::mouseClick(h.dialog->exit_button, Qt::LeftButton);
    QCOMPARE(h.quits, 1);
    // The page held at the site is never let go: the stop ends its request.
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_COMPARE(h.dialog->info->text(), QStringLiteral("Загружаются страницы друзей: 1 из 4"));
    QCOMPARE(h.site.friend_profile_requests(), 2);
    QVERIFY(!fs::exists("result.html"));
    QVERIFY(!fs::exists("error.log"));
    QVERIFY(h.opened.empty());
    QCOMPARE(h.companion.head_requests(), 0);
  }

  void companionThatCannotBeReachedCostsNothingLocal() {
    Harness h(3, 0, testing::closed_https_base());
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_VERIFY(h.dialog->ok_button->isEnabled());
    const QStringList lines = h.dialog->info->text().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(
        lines[0].startsWith(QStringLiteral(
            "Заголовок отчёта взят из встроенной копии: с localhost его получить не удалось: ")),
        qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(
                 QStringLiteral("Отчёт готов, но выложить его на localhost не удалось: ")),
             qPrintable(lines[1]));
    QCOMPARE(h.opened, std::vector<fs::path>{fs::absolute("result.html")});
    QVERIFY(fs::exists("icqnumbers.clb"));
  }

  void closingTheWindowLetsTheRunFinishAndTheEndWaitsForIt() {
    Harness h;
    h.site.hold_friend_profile(2);
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.site.holding(), 30000);
    h.window->close();
    // The friend is let go only after the program's end has begun, so the run is still going
    // on then; an end that did not wait for the worker would be over long before.
    std::atomic<bool> ending{false};
    std::atomic<bool> ended{false};
    bool end_waited = false;
    std::thread releaser([&] {
      while (!ending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      end_waited = !ended;
      h.site.release();
    });
    ending = true;
    h.dialog.reset();  // the program's end: waits for the worker, which was not stopped
    ended = true;
    releaser.join();
    QVERIFY(end_waited);
    QCOMPARE(h.quits, 0);
    QCOMPARE(h.site.friend_profile_requests(), 3);
    QCOMPARE(h.opened.size(), size_t{1});
    QVERIFY(fs::exists("icqnumbers.clb"));
  }

  void okIsIgnoredWhileARunGoesOn() {
    Harness h;
    h.site.hold_friend_profile(1);
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.site.holding(), 30000);
    QVERIFY(!h.dialog->ok_button->isEnabled());
    MainThread* running = h.dialog->mt.get();
    QTest::mouseClick(h.dialog->ok_button, Qt::LeftButton);
    h.dialog->ok();  // even when called past the disabled button
    QCOMPARE(h.site.logins(), 1);
    QCOMPARE(h.dialog->mt.get(), running);
    h.site.release();
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_VERIFY(h.dialog->ok_button->isEnabled());
    QCOMPARE(h.opened.size(), size_t{1});
  }
};

}  // namespace
}  // namespace krugovid

QTEST_MAIN(krugovid::MainDialogTest)
#include "main_dialog_test.moc"
