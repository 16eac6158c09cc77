/*
 * Checks the upload at two levels: the exact bytes that multipart_body makes, and the request that
 * upload_results sends to a local TLS server which records it. The form test first gives a Session
 * a cookie for localhost, then posts to a companion on the same host and looks for that cookie in
 * the captured request. UploadWorld supplies the user and the working file for the tests that
 * post. The last test covers the two ways to fail, a refusing server and an unreadable file.
 */
#include "report/upload.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "access/file_error.h"
#include "access/session.h"
#include "testing/local_server.h"
#include "testing/test_world.h"
#include "testing/tls_capture_server.h"

namespace krugovid {
namespace {

using testing::CannedAnswer;
using testing::CapturedRequest;
using testing::ReportWorld;
using testing::TlsCaptureServer;

TEST(Upload, BodyByteForByte) {
  // A length of 345 makes the expected Content-Length a number that no other part of the body
  // could yield by chance.
  const std::string file(345, 'x');
  const std::string body =
      multipart_body("B", {{"username", "Имя Фамилия"}, {"idnum", "101"}, {"submit", "true"}},
                     "upload_file", "tmp", file);
  EXPECT_EQ(body,
            "--B\r\n"
            "Content-Disposition: form-data; name=\"username\"\r\n"
            "\r\n"
            "Имя Фамилия\r\n"
            "--B\r\n"
            "Content-Disposition: form-data; name=\"idnum\"\r\n"
            "\r\n"
            "101\r\n"
            "--B\r\n"
            "Content-Disposition: form-data; name=\"submit\"\r\n"
            "\r\n"
            "true\r\n"
            "--B\r\n"
            "Content-Disposition: form-data; name=\"upload_file\"; filename=\"tmp\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Length: 345\r\n"
            "\r\n" +
                file +
                "\r\n"
                "--B--\r\n"
                "\r\n");
}

// A boundary goes into the header without quotes, so only lower-case letters, digits and the
// hyphen may occur in it. Twenty draws giving twenty different values show that it is neither
// fixed nor reused.
TEST(Upload, BoundariesAreFreshAndNeedNoQuoting) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string b = make_boundary({"some part", "another"});
    EXPECT_TRUE(b.starts_with("krugovid-")) << b;
    EXPECT_EQ(b.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << b;
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 20u);
}

// The user "1" with a Cyrillic name; the working file holds body bytes with a CR and a NUL.
struct UploadWorld {
  // file_bytes is declared last but is ready here, because member initialisers run before the
  // constructor's body.
  UploadWorld() {
    testing::FakeProfile user;
    user.id = "1";
    user.name = "Имя Фамилия";
    world.site.add(user);
    fip = world.builder("1");
    testing::write_file(world.file("tmp"), file_bytes);
  }
  ReportWorld world;
  std::unique_ptr<FineImageProducer> fip;
  static constexpr char kBytes[] = "my_name='Имя';\r\n\0--end\n";
  // The explicit length keeps the zero byte in the middle, where a string made from the pointer
  // alone would stop. The 1 taken off is the literal's own closing zero.
  const std::string file_bytes = std::string(kBytes, sizeof kBytes - 1);
};

TEST(Upload, PostsTheFormWithoutTheSessionsCookies) {
  // The social network's session holds a cookie for localhost, the companion's host too.
  krugovid::testing::LocalServer site;
  // Overwritten by every request, so after two of them it holds what the second one sent.
  std::string cookie_seen;
  site.server().Get("/login.php",
                    [&cookie_seen](const httplib::Request& req, httplib::Response& res) {
                      cookie_seen = req.get_header_value("Cookie");
                      res.set_header("Set-Cookie", "remixsid=secret; Path=/");
                      res.set_content("ok", "text/html");
                    });
  site.start();
  Settings site_settings;
  site_settings.network_base = "http://localhost:" + std::to_string(site.port());
  Session session(site_settings);
  // The first answer sets the cookie and the second request carries it back. Without this proof,
  // finding no cookie in the upload would show nothing.
  session.get("login.php", "a=1");
  session.get("login.php", "a=2");
  ASSERT_EQ(cookie_seen, "remixsid=secret");

  UploadWorld w;
  const auto& certs = krugovid::testing::test_certificates();
  TlsCaptureServer companion(certs.server_cert, certs.server_key, [](const CapturedRequest&) {
    return CannedAnswer{200, "stored"};
  });
  Settings settings = w.world.settings;
  settings.companion_base = companion.base();
  // The capture server's certificate is a test one, so the post has to be told which authority to
  // accept for it.
  settings.ca_file = certs.ca_cert;

  upload_results(*w.fip, settings, w.world.file("tmp"));

  const auto requests = companion.requests();
  ASSERT_EQ(requests.size(), 1u);
  const CapturedRequest& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/upload.cgi");
  const std::string type = post.header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  // The boundary is random, so it is taken from the header and the expected body is rebuilt with
  // it. This also proves that header and body use the same one.
  const std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(
      post.body,
      multipart_body(boundary, {{"username", "Имя Фамилия"}, {"idnum", "1"}, {"submit", "true"}},
                     "upload_file", "tmp", w.file_bytes));
  EXPECT_EQ(post.header("Content-Length"), std::to_string(post.body.size()));
  // The name goes out as UTF-8: two bytes per Cyrillic letter.
  EXPECT_NE(post.body.find("\r\n\r\n\xD0\x98\xD0\xBC\xD1\x8F \xD0\xA4"), std::string::npos);
  // The part's own Content-Length is the number of bytes up to the CRLF ending the part.
  const std::string part_length =
      "Content-Length: " + std::to_string(w.file_bytes.size()) + "\r\n\r\n";
  // The first byte of the file: the position of the part's length header plus the length of that
  // text, which includes the blank line. From there to the end, the body must be the file and the
  // closing delimiter and nothing else.
  const size_t content = post.body.find(part_length) + part_length.size();
  EXPECT_EQ(post.body.substr(content, post.body.size() - content),
            w.file_bytes + "\r\n--" + boundary + "--\r\n\r\n");
  EXPECT_FALSE(post.has_header("Cookie")) << post.head;
  EXPECT_EQ(post.header("User-Agent").find("Mozilla"), std::string::npos) << post.head;
}

// The server takes the connection and answers with status 500, so the status alone has to be
// enough to raise RequestError.
TEST(Upload, FailuresReachTheCaller) {
  UploadWorld w;
  const auto& certs = krugovid::testing::test_certificates();
  TlsCaptureServer companion(certs.server_cert, certs.server_key, [](const CapturedRequest&) {
    return CannedAnswer{500, "broken"};
  });
  Settings settings = w.world.settings;
  settings.companion_base = companion.base();
  settings.ca_file = certs.ca_cert;
  EXPECT_THROW(upload_results(*w.fip, settings, w.world.file("tmp")), RequestError);

  // Written as try and catch because the message is checked too, with the path and the system's
  // reason. ADD_FAILURE covers the case where nothing is thrown.
  try {
    // The server would still answer 500, yet the failure is a FileError: the file is read before
    // anything is posted.
    upload_results(*w.fip, settings, w.world.file("missing"));
    ADD_FAILURE() << "no failure for a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), "cannot read " + w.world.file("missing") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace krugovid
