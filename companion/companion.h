// The companion server: the header page that report pages begin with, uploads of report
// bodies stored per user id, and the stored reports served in a sandbox.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace krugovid::companion {

/// Largest report body an upload may carry.
inline constexpr std::size_t kMaxReportBytes = std::size_t{20} << 20;

/// The header page (head.html, built into the program): it ends inside an open script
/// element, defines Person, and draws the map once the page has loaded.
std::string_view head_page();

/// An upload that is refused with 400; the message says why.
class UploadRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What an accepted upload carries.
struct Upload {
  std::string username;
  std::string idnum;
  std::string body;
};

/// The fields "username", "idnum" and "upload_file" of a multipart form ("submit" is not
/// needed). Throws UploadRejected for a request that is no multipart form, a missing field,
/// an id that is not 1 to 20 digits, a name over 1 KB or a body over `max_body` bytes.
Upload read_upload(const httplib::Request& req, std::size_t max_body);

/// Report bodies on disk, one per user id: ID.html, with the uploader's name in ID.name.
class ReportStore {
 public:
  struct Entry {
    std::string idnum;
    std::string username;
    std::uintmax_t size = 0;
  };

  /// Creates the folder when missing; throws std::filesystem::filesystem_error.
  explicit ReportStore(std::filesystem::path folder);

  /// Stores the upload under its id, replacing an earlier one. Each file is written under a
  /// temporary name and renamed, so a reader sees the old file or the new one, never a part.
  void save(const Upload& upload);

  /// The stored body for the id, or nothing.
  std::optional<std::string> body(const std::string& idnum) const;

  /// Every stored report, by id.
  std::vector<Entry> list() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

struct CompanionOptions {
  std::size_t max_report_bytes = kMaxReportBytes;
};

/// Registers /head.html, /upload.cgi, /reports/ and /reports/ID; the store must outlive the
/// server. /reports/ID is the header page followed by the body, sent with
/// "Content-Security-Policy: sandbox allow-scripts" so that an uploaded report's scripts run
/// in an origin of their own.
void install_companion(httplib::Server& server, ReportStore& store, CompanionOptions options = {});

}  // namespace krugovid::companion
