// The login window on the offscreen platform: layout, texts, masking, the status line and
// whole runs against the fake site and companion.
#include "app/main_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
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

// A window with a MainDialog wired to the fake servers, working in a temporary folder.
struct Harness {
  // The pauses are never waited; `pause_scale` is what the window's forecasts count with.
  // `adjust` changes the settings before anything uses them.
  explicit Harness(int friends = 3, double pause_scale = 0, const std::string& companion_base = "",
                   const std::function<void(Settings&)>& adjust = nullptr)
      : site(testing::small_network(friends), "100", "ivan@example.org", "secret") {
    settings.network_base = site.base();
    settings.companion_base = companion_base.empty() ? companion.base() : companion_base;
    settings.ca_file = FakeCompanion::ca_file();
    settings.bug_report = "bugs@example.org";
    settings.pause_scale = pause_scale;
    if (adjust) adjust(settings);
    session.emplace(settings);
    data_holder.emplace(folder, *session, sleeper);
    window = new_main_window();
    dialog.emplace(
        window.get(), RunContext{folder, *session, *data_holder, sleeper},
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
  // The worker has ended and the window has taken in all it said: OK is back.
  bool run_shown() const { return worker_ended() && dialog->ok_button->isEnabled(); }

  // The path of a file in the run's folder: file("error.log").
  std::string file(const std::string& name) const { return dir.file(name); }

  // Types the e-mail alone, as a user does before the cache button.
  void type_email(const QString& email) {
    dialog->e1->clear();
    QTest::keyClicks(dialog->e1, email);
  }

  testing::TempDir dir;
  OutputFolder folder{dir.path()};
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
    // Below OK and Exit: the report from the stored pages (for an e-mail that has logged in
    // here) and «О программе».
    QCOMPARE(form->itemAtPosition(7, 0)->widget(), d.from_cache_button);
    QCOMPARE(form->itemAtPosition(7, 1)->widget(), d.about_button);
    QCOMPARE(d.from_cache_button->text(), QStringLiteral("Отчёт из сохранённых страниц"));
    QCOMPARE(d.about_button->text(), QStringLiteral("О программе"));
    QVERIFY(!d.from_cache_button->isEnabled());
    QVERIFY(d.about_button->isEnabled());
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
    MainDialog dialog(window.get(), RunContext{h.folder, session, *h.data_holder, h.sleeper});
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

  void enterInEitherEntryPressesOk() {
    Harness h;
    QTest::keyClicks(h.dialog->e1, QStringLiteral("ivan@example.org"));
    QTest::keyClicks(h.dialog->e2, QStringLiteral("secret"));
    // On a button Enter does nothing: only the entries take it.
    h.dialog->exit_button->setFocus();
    QTest::keyClick(h.dialog->exit_button, Qt::Key_Return);
    QCOMPARE(h.quits, 0);
    QVERIFY(!h.dialog->mt);

    const struct {
      QLineEdit* entry;
      Qt::Key key;
    } cases[] = {{h.dialog->e2, Qt::Key_Return}, {h.dialog->e1, Qt::Key_Enter}};
    int logins = 0;
    for (const auto& c : cases) {
      c.entry->setFocus();
      QTest::keyClick(c.entry, c.key);
      QVERIFY(h.dialog->mt);
      QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
      QCOMPARE(h.site.logins(), ++logins);
    }
    QCOMPARE(h.opened.size(), size_t{2});
  }

  void wrongPasswordShowsTheWarningBoxAndKeepsTheStoredPages() {
    Harness h;
    testing::write_file(h.file("data/7/profile.html"), "old page");
    h.dialog->reload_box->setChecked(true);
    MessageBox::set_next_answer(QMessageBox::Yes);  // delete them: but only after a login
    MessageBox::set_next_answer(QMessageBox::Ok);
    h.log_in(QStringLiteral("wrong"));
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    const auto shown = MessageBox::last_shown();
    QVERIFY(shown);
    QCOMPARE(shown->icon, QMessageBox::Warning);
    QCOMPARE(shown->title, QStringLiteral("Ошибка при авторизации"));
    QCOMPARE(shown->text, QStringLiteral("Проверьте, пожалуйста, email и пароль."));
    QVERIFY(!h.dialog->mt->fip());
    QCOMPARE(testing::read_file(h.file("data/7/profile.html")), std::string("old page"));
    QVERIFY(!fs::exists(h.file("error.log")));
    QCOMPARE(h.dialog->e1->text(), QStringLiteral("ivan@example.org"));
    QCOMPARE(h.dialog->e2->text(), QStringLiteral("wrong"));
    QCOMPARE(h.dialog->reload(), 1);
    // The start's own text goes: a wrong password is told by the box alone.
    QCOMPARE(h.dialog->info->text(), QStringLiteral("   "));
  }

  void everyFailedStartIsToldWithTheAddressAndTheLog() {
    const std::string closed = testing::closed_https_base();
    const struct {
      const char* name;
      std::function<void(Settings&)> adjust;
      bool no_profile;
      QString first_line;  // with %1 for the site's address
    } cases[] = {
        {"nothing listens", [&](Settings& s) { s.network_base = closed; }, false,
         QStringLiteral("Не удалось связаться с сайтом %1: адрес не найден или не принимает "
                        "соединения")},
        // The companion posing as the site, its certificate's CA not trusted.
        {"certificate",
         [](Settings& s) {
           s.network_base = s.companion_base;
           s.ca_file.clear();
         },
         false,
         QStringLiteral("Сертификат сайта %1 не прошёл проверку: соединение с ним небезопасно")},
        {"no profile in the login's answer", nullptr, true,
         QStringLiteral("Не удалось прочитать ответ сайта %1 на вход")},
    };
    for (const auto& c : cases) {
      qInfo() << c.name;
      Harness h(3, 0, "", c.adjust);
      if (c.no_profile) h.site.answer_login_without_profile();
      h.log_in();
      QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
      const QStringList lines = h.dialog->message().split('\n');
      QCOMPARE(lines.size(), 2);
      QCOMPARE(lines[0], c.first_line.arg(QString::fromStdString(h.settings.network_base)));
      QCOMPARE(lines[1], QStringLiteral("Подробная информация в файле ") +
                             QString::fromStdString(fs::absolute(h.file("error.log")).string()));
      QVERIFY(fs::exists(h.file("error.log")));
      QVERIFY(!MessageBox::last_shown());
      QVERIFY(!h.dialog->run_panel->isVisible());
    }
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
    QCOMPARE(h.opened, std::vector<fs::path>{fs::absolute(h.file("result.html"))});
    QCOMPARE(h.companion.uploads(), 1);
    QVERIFY(fs::exists(h.file("icqnumbers.clb")));
    QTRY_VERIFY(h.dialog->ok_button->isEnabled());

    // A second OK logs in afresh with a new worker; the entries kept their values.
    MainThread* first = h.dialog->mt.get();
    QTest::mouseClick(h.dialog->ok_button, Qt::LeftButton);
    QVERIFY(h.dialog->mt.get() != first);
    QTRY_COMPARE_WITH_TIMEOUT(h.site.logins(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QCOMPARE(h.opened.size(), size_t{2});
  }

  void runShowsTheEstimateTheBarAndAtTheEndTheReportWithItsButtons() {
    Harness h(3, 1.0);
    RunPanel& panel = *h.dialog->run_panel;
    QStringList bar_texts;
    QObject::connect(panel.bar, &QProgressBar::valueChanged,
                     [&] { bar_texts << panel.bar->text(); });
    // The run waits at its first friend, so that the window is seen as it is during a run.
    h.site.hold_friend_profile(1);
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.site.holding(), 30000);
    QTRY_VERIFY(panel.isVisible());
    // Three friends, none in the cache: 3 x (3 s + 1 s) of pauses.
    QCOMPARE(panel.estimate->text(),
             QStringLiteral("Нужно загрузить 6 страниц, это меньше минуты"));
    QVERIFY(panel.kept->isVisible());
    QVERIFY(panel.kept->text().startsWith(QStringLiteral("Прочитанные страницы сохраняются")));
    for (QWidget* w :
         {static_cast<QWidget*>(panel.done_line), static_cast<QWidget*>(panel.open_report),
          static_cast<QWidget*>(panel.open_folder)})
      QVERIFY(w->isHidden());
    h.site.release();

    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_VERIFY(panel.done_line->isVisible());
    QCOMPARE(bar_texts, (QStringList{"0 из 3, осталось ~0:12", "1 из 3, осталось ~0:08",
                                     "2 из 3, осталось ~0:04", "3 из 3, осталось ~0:00"}));
    QCOMPARE(panel.bar->value(), panel.bar->maximum());
    // The status line keeps its own text; the estimate stands below it.
    QCOMPARE(h.dialog->info->text(), QStringLiteral("Загружаются страницы друзей: 3 из 3"));
    const fs::path report = fs::absolute(h.file("result.html"));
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
    QCOMPARE(report.parent_path(), fs::absolute(h.dir.path()));
    // A desktop that cannot start a program for them is told.
    h.open_answer = false;
    QTest::mouseClick(panel.open_report, Qt::LeftButton);
    QCOMPARE(h.dialog->message(),
             QStringLiteral("Не удалось запустить программу, чтобы открыть отчёт ") +
                 QString::fromStdString(report.string()));
    QTest::mouseClick(panel.open_folder, Qt::LeftButton);
    QCOMPARE(h.dialog->message(),
             QStringLiteral("Не удалось запустить программу, чтобы открыть папку ") +
                 QString::fromStdString(report.parent_path().string()));
    h.open_answer = true;

    // A run without the upload, now from the cache: no pages to load, no address to claim.
    h.dialog->upload_box->setChecked(false);
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    QVERIFY(panel.done_line->isVisible());
    QCOMPARE(panel.estimate->text(), QStringLiteral("Страницы всех друзей уже в кэше"));
    QCOMPARE(panel.done_line->text(),
             QStringLiteral("Готово. Отчёт: ") + QString::fromStdString(report.string()));

    // A run that stopped half-way goes on: what is stored already is told.
    fs::remove_all(h.file("data/101"));
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    QVERIFY(panel.done_line->isVisible());
    QCOMPARE(panel.estimate->text(),
             QStringLiteral("Уже сохранены 4 страницы из 6: осталось загрузить 2, это меньше "
                            "минуты"));
  }

  void failedRunShowsTheErrorText() {
    Harness h;
    h.open_answer = false;
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_COMPARE(h.dialog->info->text(), QString::fromStdString(error_text(h.settings)));
    QVERIFY(fs::exists(h.file("result.html")));
    QVERIFY(fs::exists(h.file("error.log")));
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
    QVERIFY(!fs::exists(h.file("result.html")));
    QVERIFY(!fs::exists(h.file("error.log")));
    QVERIFY(h.opened.empty());
    QCOMPARE(h.companion.head_requests(), 0);
  }

  void companionThatCannotBeReachedCostsNothingLocal() {
    Harness h(3, 0, testing::closed_https_base());
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QTRY_VERIFY(h.dialog->ok_button->isEnabled());
    // The status text; the line shows it wrapped to the window's width.
    const QStringList lines = h.dialog->message().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(
        lines[0].startsWith(QStringLiteral(
            "Заголовок отчёта взят из встроенной копии: с localhost его получить не удалось: ")),
        qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(
                 QStringLiteral("Отчёт готов, но выложить его на localhost не удалось: ")),
             qPrintable(lines[1]));
    QCOMPARE(h.opened, std::vector<fs::path>{fs::absolute(h.file("result.html"))});
    QVERIFY(fs::exists(h.file("icqnumbers.clb")));
  }

  void closingTheWindowStopsTheRunAsExitDoes() {
    Harness h(4);
    h.site.hold_friend_profile(2);
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.site.holding(), 30000);
    h.window->close();
    // The held page is never let go: only the stop can end its request.
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QCOMPARE(h.quits, 0);  // the close control ends the event loop by itself
    QCOMPARE(h.site.friend_profile_requests(), 2);
    QVERIFY(!fs::exists(h.file("result.html")));
    QVERIFY(h.opened.empty());
  }

  void hangingLoginKeepsTheWindowAliveAndExitEndsIt() {
    // Only a stop can end the login: the site never answers and no time-out comes first.
    Harness h(3, 0, "", [](Settings& s) {
      s.stall_timeout = 3600;
      s.request_deadline = 3600;
    });
    h.site.hold_login();
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.site.holding(), 30000);
    QCOMPARE(h.dialog->message(), QStringLiteral("Входим на сайт…"));
    QVERIFY(!h.dialog->ok_button->isEnabled());
    QVERIFY(!h.dialog->from_cache_button->isEnabled());

    // The event loop goes on while the login waits.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 30000);
    QVERIFY(h.site.holding());
    QVERIFY(h.dialog->mt->running());

    QTest::mouseClick(h.dialog->exit_button, Qt::LeftButton);
    QCOMPARE(h.quits, 1);
    QTRY_VERIFY_WITH_TIMEOUT(h.worker_ended(), 30000);
    QVERIFY(h.site.holding());  // still unanswered: the stop ended the request
    QVERIFY(!h.dialog->mt->fip());
    QVERIFY(!fs::exists(h.file("error.log")));
  }

  void reloadAsksBeforeDeletingAnything() {
    Harness h(3, 1.0);
    // Nothing stored yet: nothing to ask.
    h.dialog->reload_box->setChecked(true);
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    QVERIFY(!MessageBox::last_shown());
    QVERIFY(fs::exists(h.file("data/101/profile.html")));
    const std::string stored = testing::read_file(h.file("data/101/profile.html"));
    testing::write_file(h.file("data/101/profile.html"), "an older page");

    // Cancel starts nothing and deletes nothing.
    MessageBox::set_next_answer(QMessageBox::Cancel);
    h.log_in();
    const auto asked = MessageBox::last_shown();
    QVERIFY(asked);
    QCOMPARE(asked->icon, QMessageBox::Question);
    // The user's two pages and the friends' six, each 3 s (profiles) or 1 s (lists).
    QCOMPARE(asked->text, QStringLiteral("Удалить 8 сохранённых страниц и загрузить всё заново? "
                                         "Это займёт меньше минуты"));
    QCOMPARE(h.site.logins(), 1);
    QVERIFY(!h.dialog->mt->running());
    QCOMPARE(testing::read_file(h.file("data/101/profile.html")), std::string("an older page"));

    // Yes: the pages go once the login has worked, and come anew.
    MessageBox::set_next_answer(QMessageBox::Yes);
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    QCOMPARE(h.site.logins(), 2);
    QCOMPARE(testing::read_file(h.file("data/101/profile.html")), stored);
  }

  void cacheButtonMakesTheReportWithNoRequest() {
    Harness h;
    QVERIFY(!h.dialog->from_cache_button->isEnabled());
    h.log_in();
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    QCOMPARE(testing::read_file(h.file("result.html")).rfind(FakeCompanion::head(), 0), size_t{0});
    fs::remove(h.file("result.html"));
    // Enabled for an e-mail that has logged in here, as the site takes it: in any case.
    const struct {
      QString email;
      bool enabled;
    } cases[] = {{"ivan@example.org", true},
                 {"someone@example.org", false},
                 {"", false},
                 {"Ivan@Example.org", true}};
    for (const auto& c : cases) {
      h.type_email(c.email);
      QCOMPARE(h.dialog->from_cache_button->isEnabled(), c.enabled);
    }

    h.dialog->e2->clear();  // no password is needed
    const int logins = h.site.logins();
    const int profiles = h.site.friend_profile_requests();
    const int heads = h.companion.head_requests();
    QTest::mouseClick(h.dialog->from_cache_button, Qt::LeftButton);
    QVERIFY(!h.dialog->ok_button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    QCOMPARE(h.site.logins(), logins);
    QCOMPARE(h.site.friend_profile_requests(), profiles);
    QCOMPARE(h.companion.head_requests(), heads);
    QCOMPARE(h.companion.uploads(), 1);  // the first run's alone
    QVERIFY(fs::exists(h.file("result.html")));
    // Headed by the built-in header page, not the companion's.
    QVERIFY(testing::read_file(h.file("result.html")).rfind(FakeCompanion::head(), 0) != 0);
    const fs::path report = fs::absolute(h.file("result.html"));
    QCOMPARE(h.dialog->run_panel->done_line->text(),
             QStringLiteral("Готово. Отчёт: ") + QString::fromStdString(report.string()));
    QVERIFY(h.dialog->run_panel->open_report->isVisible());
    QCOMPARE(h.opened.back(), report);
    QCOMPARE(h.dialog->run_panel->estimate->text(),
             QStringLiteral("Страницы всех друзей уже в кэше"));

    // Pages that went missing meanwhile are told, not asked for.
    fs::remove_all(h.file("data"));
    QTest::mouseClick(h.dialog->from_cache_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.run_shown(), 30000);
    QVERIFY2(h.dialog->message().startsWith(
                 QStringLiteral("В папке ") +
                 QString::fromStdString(fs::absolute(h.file("data")).string()) +
                 QStringLiteral(" нет сохранённых страниц этого аккаунта")),
             qPrintable(h.dialog->message()));
    QCOMPARE(h.site.logins(), logins);
  }

  void longTextsWrapAndTheWindowKeepsItsWidth() {
    Harness h;
    h.window->adjustSize();
    QCoreApplication::processEvents();
    const int width = h.window->width();
    QVERIFY(width <= h.window->screen()->availableGeometry().width());
    const QString path = QStringLiteral("/home/ivan/") + QString(300, QLatin1Char('x')) +
                         QStringLiteral("/error.log");
    const QString sentence = QStringLiteral(
        "Отчёт готов, но выложить его на localhost не удалось: "
        "Couldn't connect to server (Failed to connect) ");
    const QString text = sentence.repeated(12) + QStringLiteral("\n") + path;
    h.dialog->set_message(text);
    h.window->adjustSize();
    QCoreApplication::processEvents();
    QCOMPARE(h.window->width(), width);
    QCOMPARE(h.dialog->message(), text);
    const QStringList lines = h.dialog->info->text().split('\n');
    QVERIFY(lines.size() > 12);
    for (const QString& line : lines)
      QVERIFY2(h.dialog->info->fontMetrics().horizontalAdvance(line) <= h.dialog->text_width(),
               qPrintable(line));
    // Nothing is lost: the same words, the path cut where a line is full.
    QString joined = h.dialog->info->text();
    joined.replace('\n', ' ');
    QCOMPARE(joined.simplified().remove(' '), text.simplified().remove(' '));

    // The lines a run shows as it goes are never wrapped.
    h.dialog->callback(0, 0, true);
    QTRY_COMPARE(h.dialog->info->text(), QString::fromStdString(error_text(h.settings)));
  }

  void aboutTellsTheVersionTheFolderAndTheReadme() {
    Harness h;
    MessageBox::set_next_answer(QMessageBox::Ok);
    QTest::mouseClick(h.dialog->about_button, Qt::LeftButton);
    const auto shown = MessageBox::last_shown();
    QVERIFY(shown);
    QCOMPARE(shown->title, QStringLiteral("О программе"));
    const QStringList lines = shown->text.split('\n');
    QVERIFY(lines[0].startsWith(QStringLiteral("krugovid ")));
    QVERIFY(QRegularExpression(QStringLiteral("^krugovid \\d+\\.\\d+\\.\\d+$"))
                .match(lines[0])
                .hasMatch());
    QVERIFY(lines.contains(QStringLiteral("Рабочая папка: ") +
                           QString::fromStdString(fs::absolute(h.dir.path()).string())));
    // The tests run from the build tree, whose README is the source tree's.
    const fs::path readme =
        fs::path(qEnvironmentVariable("KRUGOVID_SOURCE_DIR").toStdString()) / "README.md";
    QVERIFY(lines.contains(QStringLiteral("Описание: ") +
                           QString::fromStdString(fs::canonical(readme).string())));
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
