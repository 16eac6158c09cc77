#include "companion/companion.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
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

namespace fs = std::filesystem;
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

std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
  return names;
}

class Companion : public ::testing::Test {
 protected:
  void start(CompanionOptions options = {}) { start(store_, options); }
  void start(ReportStore& store, CompanionOptions options = {}) {
    install_companion(server_.server(), store, options);
    server_.start();
  }
  std::string get(const std::string& path) {
    auto res = client()->Get(path);
    return res && res->status == 200 ? res->body : "failed";
  }
  std::unique_ptr<httplib::SSLClient> client() {
    auto c = std::make_unique<httplib::SSLClient>("localhost", server_.port());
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
  testing::LocalServer server_{testing::test_certificates().server_cert,
                               testing::test_certificates().server_key};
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
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "sandbox allow-scripts");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body, std::string(head_page()) + report);

  // A second upload for the id replaces the first and leaves no temporary file behind.
  ASSERT_EQ(upload(form(krugovid_form("Имя Фамилия", "101", "second"))), 200);
  EXPECT_EQ(store_.body("101"), "second");
  EXPECT_EQ(files_in(store_.folder()), (std::set<std::string>{"101.html"}));
  ASSERT_EQ(store_.list().size(), 1u);
  EXPECT_EQ(store_.list()[0].username, "Имя Фамилия");
}

// krugovid does not read the answer to its upload: it tells the report's address from the id,
// and this server must serve the report there.
TEST_F(Companion, ServesKrugovidsUploadAtTheAddressKrugovidTells) {
  start();
  Settings settings;
  settings.companion_base = "https://localhost:" + std::to_string(server_.port());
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
    EXPECT_TRUE(files_in(store_.folder()).empty());
  }
  // Just over, and so far over (past the form's megabyte of slack) that the announced length
  // alone tells.
  for (const size_t size : {report.size() + 1, report.size() + (size_t{1} << 20)}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(upload(form(krugovid_form("A", "1", std::string(size, 'r')))), 413);
    EXPECT_TRUE(files_in(store_.folder()).empty());
  }
  // At the limit, without "submit": accepted.
  EXPECT_EQ(upload(form({{"username", "A"}, {"idnum", "1"}, {"upload_file", report, true}})), 200);
  EXPECT_EQ(store_.body("1"), report);
}

TEST_F(Companion, DefaultLimitIsTwentyMegabytes) {
  start();
  const std::string over(kMaxReportBytes + 1, 'r');
  EXPECT_EQ(upload(form(krugovid_form("A", "7", over))), 413);
  EXPECT_TRUE(files_in(store_.folder()).empty());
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
  EXPECT_TRUE(files_in(store_.folder()).empty());
}

TEST(ReportStore, ConcurrentUploadsToOneIdNeverMix) {
  testing::TempDir temp;
  ReportStore store(temp.path() / "reports");
  constexpr int kWriters = 8;
  constexpr int kRounds = 40;
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  auto check = [&] {
    const auto entries = store.list();
    for (const auto& e : entries) {
      if (e.size != std::string("report of " + e.username).size()) ++mixed;
    }
  };
  std::thread reader([&] {
    while (!done) check();
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&store, w] {
      for (int round = 0; round < kRounds; ++round) {
        // Names of different lengths, so that a body of one with the name of another shows.
        const std::string name = "user" + std::string(static_cast<size_t>(w), '-');
        store.save(Upload{name, "42", "report of " + name});
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  check();
  EXPECT_EQ(mixed.load(), 0);
  const auto stored = store.load("42");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, "report of " + stored->username);
  EXPECT_EQ(files_in(store.folder()), (std::set<std::string>{"42.html"}));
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
  EXPECT_EQ(files_in(small.folder()), (std::set<std::string>{"1.html", "2.html", "3.html"}));
  // Replacing one with another as large needs no more room.
  EXPECT_EQ(upload(form(krugovid_form("A", "1", block))), 200);
  EXPECT_EQ(small.body("1"), block);
  EXPECT_EQ(small.used(), 3u * 4096);
}

TEST(ReportStore, KeepsAnIndexThatListingsReadAndRebuildsItFromTheFolder) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "reports";
  {
    ReportStore store(folder);
    for (const char* id : {"30", "4", "100", "5"})
      store.save(Upload{"name " + std::string(id), id, "report " + std::string(id)});
    store.save(Upload{"new name", "5", "a longer report"});
    ASSERT_EQ(store.count(), 4u);
    // The listing comes from the index: it stands when the files are gone.
    for (const char* id : {"30", "4", "100", "5"}) fs::remove(folder / (std::string(id) + ".html"));
    const auto page = store.list(1, 2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].idnum, "5");
    EXPECT_EQ(page[0].username, "new name");
    EXPECT_EQ(page[0].size, std::string("a longer report").size());
    EXPECT_EQ(page[1].idnum, "30");
    EXPECT_TRUE(store.list(4, 10).empty());
  }
  // At start the folder is read once: stored reports, not what else lies there, and what an
  // interrupted write left behind goes.
  ReportStore before(folder);
  before.save(Upload{"Имя", "7", "seven"});
  before.save(Upload{"Имя", "12", "twelve"});
  // A process that has ended: a child, waited for.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  testing::write_file(folder / ("7.html.part-" + std::to_string(gone) + "-0"), "half a report");
  testing::write_file(folder / ("7.html.part-" + std::to_string(getpid()) + "-0"), "being written");
  testing::write_file(folder / "notes.txt", "the admin's");
  testing::write_file(folder / "8.html", "not a stored upload");
  const ReportStore after(folder);
  const auto entries = after.list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].idnum, "7");
  EXPECT_EQ(entries[0].username, "Имя");
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_EQ(entries[1].idnum, "12");
  EXPECT_EQ(after.used(), 2u * 4096);
  EXPECT_EQ(files_in(folder),
            (std::set<std::string>{"7.html", "12.html", "8.html", "notes.txt",
                                   "7.html.part-" + std::to_string(getpid()) + "-0"}));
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

TEST(ReportStore, AFolderThatCannotBeMadeIsAFileError) {
  testing::TempDir temp;
  testing::write_file(temp.path() / "reports", "a file in the folder's place");
  try {
    ReportStore store(temp.path() / "reports" / "kept");
    ADD_FAILURE() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot make the folder " +
                                         (temp.path() / "reports" / "kept").string() +
                                         ": Not a directory");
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

}  // namespace
}  // namespace krugovid::companion
