// The companion's upload on any form body, sent whole or chunked to a companion on
// 127.0.0.1 (plain HTTP, for speed): the answer is stored (200), refused (400) or too large
// (413), the server stays up, and no temporary file is left in its folder.
#include <httplib.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "companion/companion.h"

namespace {

namespace fs = std::filesystem;
using namespace krugovid::companion;

constexpr char kType[] = "multipart/form-data; boundary=krugovid-B";

struct Companion {
  Companion() {
    char pattern[] = "/tmp/krugovid-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    store = std::make_unique<ReportStore>(folder);
    CompanionOptions options;
    options.max_report_bytes = 4096;  // small, so that fuzzed bodies reach the cap
    ServerOptions server_options;
    server_options.threads = 1;
    server = std::make_unique<HttpServer>(server_options, companion_router(*store, options));
    client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
  }
  ~Companion() {
    client.reset();
    server.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path folder;
  std::unique_ptr<ReportStore> store;
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<httplib::Client> client;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Companion companion;
  if (size == 0) return 0;
  // The first byte picks the transfer coding; the rest is the body.
  const bool chunked = data[0] & 1;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  httplib::Result res =
      chunked ? companion.client->Post(
                    "/upload.cgi",
                    [&body](size_t offset, httplib::DataSink& sink) {
                      // Pieces of 7 bytes, so that boundaries fall across chunks.
                      if (offset < body.size()) {
                        sink.write(body.data() + offset, std::min<size_t>(7, body.size() - offset));
                      } else {
                        sink.done();
                      }
                      return true;
                    },
                    kType)
              : companion.client->Post("/upload.cgi", body, kType);
  if (!res) {
    std::fprintf(stderr, "no answer: %s\n", httplib::to_string(res.error()).c_str());
    std::abort();
  }
  if (res->status != 200 && res->status != 400 && res->status != 413) {
    std::fprintf(stderr, "status %d: %s\n", res->status, res->body.c_str());
    std::abort();
  }
  for (const auto& item : fs::directory_iterator(companion.folder)) {
    const std::string name = item.path().filename().string();
    if (item.path().extension() != ".html") {
      std::fprintf(stderr, "left behind: %s\n", name.c_str());
      std::abort();
    }
  }
  // Stored reports go, so that every run looks at a small folder.
  if (res->status == 200) {
    for (const auto& item : fs::directory_iterator(companion.folder)) fs::remove_all(item.path());
  }
  return 0;
}
