#include "companion/companion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "access/file_error.h"
#include "access/settings.h"
#include "report/upload.h"
#include "testing/local_server.h"
#include "testing/temp_dir.h"

namespace krugovid::companion {
namespace {

using namespace std::string_literals;

struct Part {
  std::string name;
  std::string value;
  bool file = false;
};

const char kBoundary[] = "krugovid.boundary-42_x";
const std::string kMultipart = std::string("multipart/form-data; boundary=") + kBoundary;

// The form exactly as krugovid sends it, the file part's own Content-Length included.
std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += std::string("--") + kBoundary + "\r\n";
    if (p.file) {
      body += "Content-Disposition: form-data; name=\"" + p.name + "\"; filename=\"tmp\"\r\n" +
              "Content-Type: application/octet-stream\r\n" +
              "Content-Length: " + std::to_string(p.value.size()) + "\r\n\r\n";
    } else {
      body += "Content-Disposition: form-data; name=\"" + p.name + "\"\r\n\r\n";
    }
    body += p.value + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n\r\n";
}

std::vector<Part> krugovid_form(const std::string& name, const std::string& id,
                                const std::string& report) {
  return {{"username", name}, {"idnum", id}, {"submit", "true"}, {"upload_file", report, true}};
}

// The companion on 127.0.0.1 and a free port, with the test certificate.
class Companion : public ::testing::Test {
 protected:
  // A server that refuses a body may close the connection under the client still sending.
  Companion() { ::signal(SIGPIPE, SIG_IGN); }
  void start(CompanionOptions options = {}) { start(store_, options); }
  void start(ReportStore& store, CompanionOptions options = {}) {
    ServerOptions server;
    server.cert_pem = testing::read_file(testing::test_certificates().server_cert);
    server.key_pem = testing::read_file(testing::test_certificates().server_key);
    server_ = std::make_unique<HttpServer>(server, companion_router(store, options));
  }
  std::string get(const std::string& path) {
    auto res = client()->Get(path);
    return res && res->status == 200 ? res->body : "failed";
  }
  // "localhost" or "127.0.0.1": the certificate names both.
  std::unique_ptr<httplib::SSLClient> client(const std::string& host = "localhost") {
    auto c = std::make_unique<httplib::SSLClient>(host, server_->port());
    c->set_ca_cert_path(testing::test_certificates().ca_cert.c_str());
    c->enable_server_certificate_verification(true);
    return c;
  }
  int upload(const std::string& body, const std::string& type = kMultipart) {
    auto res = client()->Post("/upload.cgi", body, type.c_str());
    return res ? res->status : -1;
  }

  testing::TempDir temp_;
  ReportStore store_{temp_.path() / "reports"};
  std::unique_ptr<HttpServer> server_;
};

TEST_F(Companion, StoresAnUploadAndServesItInASandbox) {
  start();
  // Bytes that could trip a careless multipart reader: CRLF, a line opening with "--".
  const std::string report = "my_name='Имя';\npersons={'dummy':'dummy'\n};</script>\r\n--B\r\n\0x"s;
  ASSERT_EQ(upload(form(krugovid_form("Имя <b>Фамилия</b>", "101", report))), 200);
  EXPECT_EQ(store_.body("101"), report);

  auto list = client()->Get("/reports/");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_NE(list->body.find("<a href=\"101\">101</a>"), std::string::npos);
  EXPECT_NE(list->body.find("Имя &lt;b&gt;Фамилия&lt;/b&gt;"), std::string::npos);

  auto page = client()->Get("/reports/101");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
            "sandbox allow-scripts allow-downloads allow-popups allow-popups-to-escape-sandbox");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body, std::string(head_page()) + report);

  // A second upload for the id replaces the first and leaves no temporary file behind.
  ASSERT_EQ(upload(form(krugovid_form("Имя Фамилия", "101", "second"))), 200);
  EXPECT_EQ(store_.body("101"), "second");
  EXPECT_EQ(testing::names_in(store_.folder()), (std::set<std::string>{"101.html"}));
  ASSERT_EQ(store_.list().size(), 1u);
  EXPECT_EQ(store_.list()[0].username, "Имя Фамилия");
}

// krugovid does not read the answer to its upload: it tells the report's address from the id,
// and this server must serve the report there.
TEST_F(Companion, ServesKrugovidsUploadAtTheAddressKrugovidTells) {
  start();
  Settings settings;
  settings.companion_base = "https://localhost:" + std::to_string(server_->port());
  settings.ca_file = testing::test_certificates().ca_cert;
  for (const std::string id : {"101", "0"}) {
    SCOPED_TRACE(id);
    const std::string report = "my_name='Имя';\npersons={'dummy':'dummy'\n};</script>" + id;
    const std::string address = upload_form(settings, "Имя Фамилия", id, "tmp", report);
    ASSERT_TRUE(address.starts_with(settings.companion_base + "/")) << address;
    auto page = client()->Get(address.substr(settings.companion_base.size()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, std::string(head_page()) + report);
  }
}

TEST_F(Companion, RefusesBadUploadsAndStoresNothing) {
  start(CompanionOptions{100});
  const std::string report(100, 'r');
  const struct {
    const char* what;
    std::string body;
    std::string type = kMultipart;
  } cases[] = {
      {"no username", form({{"idnum", "1"}, {"submit", "true"}, {"upload_file", report, true}})},
      {"no idnum", form({{"username", "A"}, {"submit", "true"}, {"upload_file", report, true}})},
      {"no file", form({{"username", "A"}, {"idnum", "1"}, {"submit", "true"}})},
      {"empty id", form(krugovid_form("A", "", report))},
      {"letters in id", form(krugovid_form("A", "12a", report))},
      {"path in id", form(krugovid_form("A", "../1", report))},
      {"negative id", form(krugovid_form("A", "-1", report))},
      {"21 digits", form(krugovid_form("A", std::string(21, '1'), report))},
      {"long name", form(krugovid_form(std::string(1025, 'n'), "1", report))},
      {"not multipart", "username=A&idnum=1&upload_file=x", "application/x-www-form-urlencoded"},
      {"field given twice",
       form({{"username", "A"}, {"idnum", "1"}, {"idnum", "2"}, {"upload_file", report, true}})},
      {"no closing boundary", form(krugovid_form("A", "1", report)).substr(0, 300)},
      {"no boundary at all", "just some bytes\r\n\r\n"},
      {"header line without an end",
       std::string("--") + kBoundary + "\r\nContent-Disposition: " + std::string(20000, 'h')},
      {"boundary missing from the type", form(krugovid_form("A", "1", report)),
       "multipart/form-data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(upload(c.body, c.type), 400);
    EXPECT_TRUE(testing::names_in(store_.folder()).empty());
  }
  // Just over, and so far over (past the form's megabyte of slack) that the announced length
  // alone tells.
  for (const size_t size : {report.size() + 1, report.size() + (size_t{1} << 20)}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(upload(form(krugovid_form("A", "1", std::string(size, 'r')))), 413);
    EXPECT_TRUE(testing::names_in(store_.folder()).empty());
  }
  // At the limit, without "submit": accepted.
  EXPECT_EQ(upload(form({{"username", "A"}, {"idnum", "1"}, {"upload_file", report, true}})), 200);
  EXPECT_EQ(store_.body("1"), report);
}

TEST_F(Companion, DefaultLimitIsTwentyMegabytes) {
  start();
  const std::string over(kMaxReportBytes + 1, 'r');
  EXPECT_EQ(upload(form(krugovid_form("A", "7", over))), 413);
  EXPECT_TRUE(testing::names_in(store_.folder()).empty());
  EXPECT_EQ(upload(form(krugovid_form("A", "7", over.substr(1)))), 200);
  EXPECT_EQ(store_.body("7")->size(), kMaxReportBytes);
}

// Sent chunked, so that no length announces the size: the server must count as it reads.
TEST_F(Companion, ChunkedUploadsAreCappedAsTheyArrive) {
  start(CompanionOptions{1000});
  const std::string head = form(krugovid_form("A", "5", "")).substr(0, 300);
  const std::string opening = head.substr(0, head.rfind("\r\n--"));
  constexpr size_t kOffered = size_t{200} << 20;
  std::atomic<size_t> offered{0};
  auto res = client()->Post(
      "/upload.cgi",
      [&](size_t, httplib::DataSink& sink) {
        if (offered == 0) {
          offered += opening.size();
          return sink.write(opening.data(), opening.size());
        }
        if (offered >= kOffered) {
          sink.done();
          return true;
        }
        const std::string piece(64 * 1024, 'r');
        offered += piece.size();
        return sink.write(piece.data(), piece.size());
      },
      kMultipart.c_str());
  // The answer is 413, or the connection is closed under the sender's feet; either way the
  // server stopped reading long before the end, and stored nothing.
  if (res) {
    EXPECT_EQ(res->status, 413);
  }
  EXPECT_LT(offered.load(), kOffered / 4);
  EXPECT_TRUE(testing::names_in(store_.folder()).empty());
}

// Each report counts in blocks of 4 KiB, as a disk keeps it, so that many small uploads
// cannot pass the quota either.
TEST_F(Companion, UploadsPastTheQuotaGet507AndNothingStoredIsLost) {
  ReportStore small(temp_.path() / "small", 3 * 4096);
  start(small);
  const std::string block(4000, 'b');
  EXPECT_EQ(upload(form(krugovid_form("A", "1", "one"))), 200);
  EXPECT_EQ(upload(form(krugovid_form("B", "2", "two"))), 200);
  EXPECT_EQ(upload(form(krugovid_form("C", "3", "three"))), 200);
  EXPECT_EQ(small.used(), 3u * 4096);
  // A fourth report, and one that grows a stored one past a block, find no room.
  EXPECT_EQ(upload(form(krugovid_form("D", "4", "four"))), 507);
  EXPECT_EQ(upload(form(krugovid_form("A", "1", block + block))), 507);
  EXPECT_EQ(small.body("1"), "one");
  EXPECT_FALSE(small.body("4"));
  EXPECT_EQ(testing::names_in(small.folder()),
            (std::set<std::string>{"1.html", "2.html", "3.html"}));
  // Replacing one with another as large needs no more room.
  EXPECT_EQ(upload(form(krugovid_form("A", "1", block))), 200);
  EXPECT_EQ(small.body("1"), block);
  EXPECT_EQ(small.used(), 3u * 4096);
}

TEST_F(Companion, ReportListComesInPages) {
  start(CompanionOptions{kMaxReportBytes, 2});
  EXPECT_NE(get("/reports/").find("<p>Отчётов пока нет.</p>"), std::string::npos);
  for (int id = 1; id <= 5; ++id)
    ASSERT_EQ(upload(form(krugovid_form("N" + std::to_string(id), std::to_string(id), "r"))), 200);
  const auto rows = [](const std::string& page) {
    std::vector<std::string> ids;
    for (size_t at = page.find("<a href=\""); at != std::string::npos;
         at = page.find("<a href=\"", at + 1))
      ids.push_back(page.substr(at + 9, page.find('"', at + 9) - at - 9));
    return ids;
  };
  const struct {
    std::string path;
    std::vector<std::string> links;  // the rows' ids, then the page links
    std::string says;
  } cases[] = {
      {"/reports/", {"1", "2", "?page=2"}, "Отчётов: 5, страница 1 из 3."},
      {"/reports/?page=2", {"3", "4", "?page=1", "?page=3"}, "страница 2 из 3."},
      {"/reports/?page=3", {"5", "?page=2"}, "страница 3 из 3."},
      {"/reports/?page=99", {"5", "?page=2"}, "страница 3 из 3."},
      {"/reports/?page=0", {"1", "2", "?page=2"}, "страница 1 из 3."},
      {"/reports/?page=two", {"1", "2", "?page=2"}, "страница 1 из 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string page = get(c.path);
    EXPECT_EQ(rows(page), c.links);
    EXPECT_NE(page.find(c.says), std::string::npos) << page;
  }
}

TEST_F(Companion, HeadPageEndsInsideAnOpenScript) {
  start();
  auto res = client()->Get("/head.html");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& head = res->body;
  EXPECT_EQ(head, head_page());
  EXPECT_NE(head.find("<meta charset=\"utf-8\">"), std::string::npos);
  // The bundled script hands the body a global Person; the browser tests run it.
  EXPECT_NE(head.find("window.Person="), std::string::npos);
  const auto open = head.rfind("<script>");
  ASSERT_NE(open, std::string::npos);
  EXPECT_TRUE(head.find("</script>", open) == std::string::npos);
  EXPECT_EQ(head.find_first_not_of(" \n", open + 8), std::string::npos);
  for (int i = 0; i < 7; ++i) {
    EXPECT_NE(head.find("id=\"show" + std::to_string(i) + "\""), std::string::npos) << i;
  }
}

TEST_F(Companion, UnknownReportsAreNotFound) {
  start();
  for (const char* path : {"/reports/999", "/reports/abc", "/reports/..%2F101"}) {
    SCOPED_TRACE(path);
    auto res = client()->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
  }
}

// Every answer tells browsers to keep to HTTPS and not to guess types; the pages that are
// not reports are never framed, and whatever is gzipped on request says so to caches.
TEST_F(Companion, EveryAnswerCarriesItsSecurityHeaders) {
  start(CompanionOptions{100});
  ASSERT_EQ(upload(form(krugovid_form("A", "3", "report"))), 200);
  const std::string too_large = form(krugovid_form("A", "4", std::string(101, 'r')));
  const struct {
    std::string method, path;
    int status;
    const char* policy;  // Content-Security-Policy, when one is due
    bool varies;         // Vary: Accept-Encoding
  } cases[] = {
      {"GET", "/head.html", 200, "frame-ancestors 'none'", true},
      {"GET", "/reports/", 200, "frame-ancestors 'none'", true},
      {"GET", "/reports/3", 200, kReportPolicy, true},
      {"HEAD", "/reports/3", 200, kReportPolicy, true},
      {"GET", "/reports/9", 404, nullptr, false},
      {"GET", "/", 302, nullptr, false},
      {"GET", "/nothing", 404, nullptr, false},
      {"DELETE", "/reports/3", 404, nullptr, false},
      {"POST", "/upload.cgi", 200, nullptr, false},
      {"POST", "/upload.cgi", 413, nullptr, false},
  };
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(host + " " + c.method + " " + c.path + " " + std::to_string(c.status));
      httplib::Request req;
      req.method = c.method;
      req.path = c.path;
      req.set_header("Accept-Encoding", "gzip");
      if (c.method == "POST") {
        req.body = c.status == 413 ? too_large : form(krugovid_form("A", "3", "report"));
        req.set_header("Content-Type", kMultipart);
      }
      const auto res = client(host)->send(req);
      ASSERT_TRUE(res) << httplib::to_string(res.error());
      EXPECT_EQ(res->status, c.status);
      EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
      // A browser that kept "localhost" to HTTPS would do so for every local server.
      EXPECT_EQ(res->get_header_value("Strict-Transport-Security"),
                host == "localhost" ? "" : kStrictTransport);
      const std::string policy = res->get_header_value("Content-Security-Policy");
      if (c.policy == nullptr) {
        EXPECT_EQ(policy, "");
      } else if (c.policy == kReportPolicy) {
        EXPECT_EQ(policy, kReportPolicy);
      } else {
        EXPECT_NE(policy.find(c.policy), std::string::npos) << policy;
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
      }
      EXPECT_EQ(res->get_header_value("Vary"), c.varies ? "Accept-Encoding" : "");
      EXPECT_EQ(res->get_header_value("Content-Encoding"), c.varies ? "gzip" : "");
    }
  }
}

// A report of several megabytes, as it goes out with or without gzip, and its tag.
TEST_F(Companion, ServesReportsWholeInBothEncodingsWithATag) {
  start();
  std::string report;
  for (unsigned i = 0; report.size() < (5u << 20); ++i)
    report += std::to_string(i * 2654435761u) + ";";
  ASSERT_EQ(upload(form(krugovid_form("Имя", "77", report))), 200);
  const std::string page = std::string(head_page()) + report;
  std::string tags[2];
  for (const bool gz : {false, true}) {
    SCOPED_TRACE(gz ? "gzip" : "identity");
    auto c = client();
    const httplib::Headers asked = {{"Accept-Encoding", gz ? "gzip" : "identity"}};
    const auto res = c->Get("/reports/77", asked);  // httplib takes the gzip off
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), gz ? "gzip" : "");
    EXPECT_TRUE(res->body == page) << res->body.size() << " bytes, not " << page.size();
    std::string& tag = tags[gz];
    tag = res->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    // Asked again with the tag: nothing new.
    httplib::Headers again = asked;
    again.emplace("If-None-Match", "\"other\", " + tag);
    const auto same = c->Get("/reports/77", again);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(same->body, "");
  }
  EXPECT_NE(tags[0], tags[1]) << "two encodings, one tag";
  // A new upload under the id is a new page.
  ASSERT_EQ(upload(form(krugovid_form("Имя", "77", "new"))), 200);
  const auto res = client()->Get("/reports/77", {{"If-None-Match", tags[0]}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, std::string(head_page()) + "new");
}

// The report goes out from the file it had when asked for, however long the reader takes:
// an upload that replaces it meanwhile spoils nothing.
TEST_F(Companion, AReportReplacedWhileItIsReadGoesOutWhole) {
  start();
  const std::string old_report(8u << 20, 'o');
  ASSERT_EQ(upload(form(krugovid_form("A", "8", old_report))), 200);
  std::string got;
  bool replaced = false;
  const auto res = client()->Get("/reports/8", [&](const char* data, size_t size) {
    got.append(data, size);
    if (!replaced) {
      replaced = true;
      EXPECT_EQ(upload(form(krugovid_form("B", "8", "new"))), 200);
    }
    return true;
  });
  ASSERT_TRUE(res);
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(got == std::string(head_page()) + old_report) << got.size();
  EXPECT_EQ(store_.body("8"), "new");
}

// Forms that other clients make: the id after the report, and a part without a name (which
// the post processor hands over with no name at all).
TEST_F(Companion, StoresAnUploadWhoseIdComesAfterItsReport) {
  start();
  const std::string report = "my_name='Имя';\r\n--not-the-boundary\r\n" + std::string(300000, 'z');
  const std::string nameless =
      std::string("--") + kBoundary + "\r\nContent-Disposition: form-data\r\n\r\nwhat\r\n";
  ASSERT_EQ(upload(nameless +
                   form({{"upload_file", report, true}, {"idnum", "12"}, {"username", "Имя"}})),
            200);
  const auto stored = store_.load("12");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->username, "Имя");
  EXPECT_TRUE(stored->body == report);
  EXPECT_EQ(testing::names_in(store_.folder()), (std::set<std::string>{"12.html"}));
}

TEST_F(Companion, KeepsTheConnectionForTheNextRequest) {
  start();
  auto c = client();
  c->set_keep_alive(true);
  for (const char* path : {"/head.html", "/reports/", "/reports/5", "/head.html"}) {
    SCOPED_TRACE(path);
    const auto res = c->Get(path);
    ASSERT_TRUE(res);
    EXPECT_NE(res->get_header_value("Connection"), "close");
  }
  const auto stored =
      c->Post("/upload.cgi", form(krugovid_form("A", "1", "r")), kMultipart.c_str());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_NE(stored->get_header_value("Connection"), "close");
}

}  // namespace
}  // namespace krugovid::companion
