#include "access/curl_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "access/session.h"
#include "testing/local_server.h"

namespace krugovid::detail {
namespace {

using krugovid::testing::LocalServer;

// A body over the cap without an announced length is refused by our body callback, which
// must not throw through libcurl: its failure comes out of perform() as it was thrown, and the
// same transfer serves the next request.
TEST(Transfer, FailureInsideTheBodyCallbackComesOutWholeAndTheTransferGoesOn) {
  LocalServer site;
  site.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  site.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
      const std::string piece(std::min<size_t>(kMaxPageBytes + 1 - offset, 1 << 20), 'p');
      if (!piece.empty()) return sink.write(piece.data(), piece.size());
      sink.done();
      return true;
    });
  });
  site.server().Get("/announced", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMaxPageBytes + 1, 'p'), "text/html");
  });
  site.start();

  Settings settings;
  Transfer transfer(settings, "http");
  const std::string too_large =
      "the test request failed: the answer is larger than the 16 MB a page may have";
  const struct {
    const char* path;
    std::string body;   // the answer when it succeeds
    std::string error;  // the RequestError's message when it fails
  } cases[] = {
      {"/small", "ok", ""},          {"/chunked", "", too_large}, {"/small", "ok", ""},
      {"/announced", "", too_large}, {"/chunked", "", too_large}, {"/small", "ok", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = site.base() + c.path;
    ASSERT_EQ(curl_easy_setopt(transfer.handle(), CURLOPT_URL, url.c_str()), CURLE_OK);
    try {
      EXPECT_EQ(transfer.perform("the test request", {}), c.body);
      EXPECT_EQ(c.error, "") << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(typeid(e), typeid(RequestError)) << typeid(e).name();
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace krugovid::detail
