// A whole run on a recorded page cache gives, byte for byte, the outputs that an earlier
// build recorded from the same cache: the report page (its details apart), the contact list,
// the upload and the cache itself. This also holds the orders the report chooses where counts
// or names tie (the user's friend list's order, equal counts by id), and the details hold the
// communities and their names, which the same pages must always give.
//
// The fixture is a demo network's cache (42 friends of the user, 262 friends of friends,
// hidden profiles, tied counts). KRUGOVID_RECORD_OUTPUTS=1 writes the outputs of the build
// under test into the fixture instead of comparing; it is how the recorded files were made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "access/data_holder.h"
#include "access/output_folder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "map/friend_map.h"
#include "report/report.h"
#include "testing/local_server.h"
#include "testing/temp_dir.h"
#include "testing/test_world.h"
#include "testing/tls_capture_server.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::CannedAnswer;
using testing::CapturedRequest;
using testing::read_file;
using testing::write_file;

const std::string kHead = "<html><head><meta charset=\"utf-8\">\n<script>\n";

fs::path fixture() {
  return fs::path(std::getenv("KRUGOVID_SOURCE_DIR")) / "report/testdata/recorded_run";
}

// The user's friend list comes from the recorded cache, as the site's answer would.
class RecordedSite : public DataHolder {
 public:
  RecordedSite(const OutputFolder& folder, std::string user, std::string friend_list,
               const Session& session, Sleeper& sleeper)
      : DataHolder(folder, session, sleeper),
        user_(std::move(user)),
        friend_list_(std::move(friend_list)) {}

  std::optional<std::string> load_page(const std::string& id,
                                       const std::string& page_name) override {
    ++requests;
    if (id == user_ && page_name == "friend.php") return friend_list_;
    return std::nullopt;
  }
  int requests = 0;

 private:
  std::string user_;
  std::string friend_list_;
};

// Relative path of every file under `root` to its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  return files;
}

// The random part of a multipart boundary, made fixed.
std::string with_fixed_boundary(std::string body) {
  const std::string start = "--krugovid-";
  const size_t at = body.find(start);
  if (at == std::string::npos) return body;
  const std::string boundary = body.substr(at + 2, body.find("\r\n", at) - at - 2);
  for (size_t pos = body.find(boundary); pos != std::string::npos;
       pos = body.find(boundary, pos + 1))
    body.replace(pos, boundary.size(), "krugovid-BOUNDARY");
  return body;
}

TEST(RecordedRun, OutputsMatchTheRecordedOnesByteForByte) {
  const fs::path recorded = fixture();
  const std::string user = read_file(recorded / "user");
  const std::map<std::string, std::string> cache = files_under(recorded / "data");
  ASSERT_GT(cache.size(), 80u);

  testing::TempDir dir;
  const OutputFolder folder(dir.path());
  fs::copy(recorded / "data", dir.path() / "data", fs::copy_options::recursive);

  testing::TlsCaptureServer companion(testing::test_certificates().server_cert,
                                      testing::test_certificates().server_key,
                                      [](const CapturedRequest& r) {
                                        if (r.target == "/head.html")
                                          return CannedAnswer{200, kHead};
                                        if (r.target == "/upload.cgi")
                                          return CannedAnswer{200, "thanks"};
                                        return CannedAnswer{404, ""};
                                      });
  Settings settings;  // the report's links name the default network base
  settings.companion_base = companion.base();
  settings.ca_file = testing::test_certificates().ca_cert;
  settings.pause_scale = 0;
  Session session(settings);
  Sleeper sleeper(0);
  RecordedSite site(folder, user, cache.at(user + "/friend.html"), session, sleeper);

  FineImageProducer fip(site, user);
  ASSERT_EQ(draw_circle(fip, settings, folder), BuildOutcome::completed);
  EXPECT_EQ(site.requests, 1);  // the user's own friend list, nothing else

  const auto requests = companion.requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(requests[1].target, "/upload.cgi");
  // The page up to the details, which must stay as it was, and the details apart.
  const auto [page, details] = testing::split_details(read_file(dir.path() / "result.html"));
  const std::map<std::string, std::string> outputs = {
      {"result.html", page},
      {"details.html", details},
      {"icqnumbers.clb", read_file(dir.path() / "icqnumbers.clb")},
      {"upload.txt", with_fixed_boundary(requests[1].body)},
  };

  if (const char* record = std::getenv("KRUGOVID_RECORD_OUTPUTS"); record && *record == '1') {
    for (const auto& [name, bytes] : outputs) write_file(recorded / name, bytes);
    GTEST_SKIP() << "recorded the outputs into " << recorded;
  }
  for (const auto& [name, bytes] : outputs) {
    const std::string expected = read_file(recorded / name);
    EXPECT_EQ(bytes.size(), expected.size()) << name;
    // The first differing byte says more than two walls of text.
    size_t at = 0;
    while (at < bytes.size() && at < expected.size() && bytes[at] == expected[at]) ++at;
    EXPECT_TRUE(at == bytes.size() && at == expected.size())
        << name << " differs from byte " << at << ": got \"" << bytes.substr(at, 200)
        << "\", recorded \"" << expected.substr(at, 200) << "\"";
  }
  EXPECT_FALSE(fs::exists(dir.path() / "tmp"));
  // The cache is left as it was: same files, same bytes.
  EXPECT_TRUE(files_under(dir.path() / "data") == cache);
}

}  // namespace
}  // namespace krugovid
