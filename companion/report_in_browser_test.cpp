// A report of friends whose names, communities, interests and home pages carry markup, script
// end tags, comment openers, quotes and line separators, behind the companion's own header
// page, in headless Chromium: it draws, keeps its structure, and runs no script of theirs,
// neither in the page nor in the statistics text that a user copies out of its text area.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "companion/companion.h"
#include "report/report.h"
#include "testing/local_server.h"
#include "testing/temp_dir.h"
#include "testing/test_world.h"

extern char** environ;

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A text as a JavaScript string literal that is safe inside a script element and as JSON.
std::string js_string(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char escape[16];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'') {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c == 0xE2 && i + 2 < utf8.size() && utf8[i + 1] == '\x80' &&
               (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
      out += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Names reach the report whole only through friend lists (a profile's title cannot hold "<"),
// so these friends show no profile and keep the names their friend list entries give, which
// the page writer escapes as JavaScript text.
const std::vector<std::string> kHostileNames = {
    "<img src=x onerror=\"parent.postMessage('pwned:img','*')\"> Картинка",
    "</script><script>parent.postMessage('pwned:script','*')</script> Скрипт",
    "<!-- <script> Комментарий",
    "'\";parent.postMessage('pwned:quote','*');// Кавычки",
    "Строка\u2028parent.postMessage('pwned:ls','*')\u2029Абзац Разрыв",
    "\\');parent.postMessage('pwned:slash','*');// Слеш",
    "</textarea><img src=x onerror=\"parent.postMessage('pwned:area','*')\"> Текст",
};

// Finds Chromium's answer within two minutes; "" when it could not be run.
std::string dump_dom(const std::string& chromium, const fs::path& page, const fs::path& dir) {
  const std::string out = (dir / "dom.html").string();
  const std::vector<std::string> args = {chromium,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--window-size=1540,1300",
                                         "--virtual-time-budget=10000",
                                         "--user-data-dir=" + (dir / "profile").string(),
                                         "--dump-dom",
                                         "file://" + page.string()};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, chromium.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return "";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return read_file(out);
}

TEST(ReportInBrowser, HostileTextsDrawAndRunNoScriptOfTheirs) {
  const char* chromium_env = std::getenv("CHROMIUM");
  const std::string chromium = chromium_env ? chromium_env : "/usr/bin/chromium";
  if (!fs::exists(chromium)) {
    if (std::getenv("CI")) FAIL() << chromium << " is missing; scripts/install-deps installs it";
    GTEST_SKIP() << chromium << " is not installed";
  }

  testing::LocalServer companion(testing::test_certificates().server_cert,
                                 testing::test_certificates().server_key);
  companion.server().Get("/head.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(companion::head_page()), "text/html; charset=utf-8");
  });
  companion.start();

  testing::ReportWorld world;
  std::vector<std::string> everyone;
  std::map<std::string, std::string> expected;
  // Readable friends first: their communities, interests and home pages are hostile too.
  for (int i = 0; i < 4; ++i) {
    const std::string id = std::to_string(201 + i);
    everyone.push_back(id);
    expected[id] = "Читаемый" + std::to_string(i) + " Друг";
  }
  for (size_t i = 0; i < kHostileNames.size(); ++i) {
    const std::string id = std::to_string(101 + i);
    everyone.push_back(id);
    expected[id] = kHostileNames[i];
  }
  const std::string my_name = "Д'Артаньян Мушкетёр";
  world.site.add(testing::department_member("1", my_name, everyone));
  for (const auto& [id, name] : expected) {
    // Everyone knows everyone, and the stranger 900, who has a hostile name of his own.
    std::vector<std::string> friends = everyone;
    friends.push_back("1");
    friends.push_back("900");
    testing::FakeProfile p = testing::department_member(id, name, friends);
    if (id[0] == '1') {
      p.no_record = true;
      p.name = "Скрытый Друг";
      p.listed_name = name;
    }
    p.groups = {{"5", "&lt;img src=x onerror=parent.postMessage('pwned:club','*')&gt; \"'"}};
    p.interests = {"'\"javascript:parent.postMessage('pwned:interest','*')"};
    p.homepage = id == "201" ? "javascript:parent.postMessage('pwned:home','*')"
                             : "http://127.0.0.1/'onmouseover='parent.postMessage(1)";
    world.site.add(p);
  }
  world.site.add(testing::department_member(
      "900", "<svg onload=\"parent.postMessage('pwned:svg','*')\"> Незнакомец", {}));

  Settings settings = world.settings;
  settings.companion_base = companion.base();
  settings.ca_file = testing::test_certificates().ca_cert;
  auto fip = world.builder("1", /*upload=*/0);
  ASSERT_EQ(draw_circle(*fip, settings, world.folder), BuildOutcome::completed);

  // The page with an error catcher first and the probe with what it must find at the end.
  std::string page = read_file(world.file("result.html"));
  const std::string catcher =
      "<script>window.__probeErrors=[];window.addEventListener('error',function(e){"
      "window.__probeErrors.push(e.message+' (line '+e.lineno+')');});</script>";
  const size_t head = page.find("<head>");
  page.insert(head == std::string::npos ? 0 : head + 6, catcher);
  std::string expectation =
      "\n<script>\nvar expectedMyName = " + js_string(my_name) + ";\nvar expected = {";
  for (const auto& [id, name] : expected)
    expectation += js_string(id) + ":" + js_string(name) + ",";
  expectation += "};\n";
  const char* source = std::getenv("KRUGOVID_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  expectation +=
      read_file(fs::path(source) / "companion/testdata/hostile_probe.js") + "</script>\n";
  const fs::path probe = world.dir.path() / "probe.html";
  write_file(probe, page + expectation);

  const std::string dom = dump_dom(chromium, probe, world.dir.path());
  const size_t start = dom.find("<pre id=\"probe-result\">");
  ASSERT_NE(start, std::string::npos) << "the probe did not finish:\n" << dom.substr(0, 2000);
  const std::string result = dom.substr(start + 23, dom.find("</pre>", start) - start - 23);
  EXPECT_EQ(result, "probe: ok");
}

}  // namespace
}  // namespace krugovid
