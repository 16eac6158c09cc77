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

/// The header page it serves as head.html: the one krugovid carries (builtin_head_page).
std::string_view head_page();

/// An upload that is refused with 400; the message says why.
class UploadRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An upload past its size caps, refused with 413 whatever its transfer coding.
class UploadTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What an accepted upload carries.
struct Upload {
  std::string username;
  std::string idnum;
  std::string body;
};

/// Collects the fields "username", "idnum" and "upload_file" of a multipart form as its parts
/// arrive ("submit" and other fields are counted and dropped). Every byte is counted, so that
/// no upload holds more than its caps in memory, chunked or not.
class UploadReader {
 public:
  /// `max_body`: the largest report; the whole form may carry 1 MB more.
  explicit UploadReader(std::size_t max_body);

  /// A part named `name` begins. False (stop reading) for a field given twice.
  bool begin_part(const std::string& name);

  /// Bytes of the current part. False (stop reading) once a cap is passed.
  bool add(const char* data, std::size_t size);

  /// The upload. Throws UploadTooLarge past a cap, UploadRejected for a missing field, an id
  /// that is not 1 to 20 digits or a name over 1 KB.
  Upload finish();

 private:
  std::size_t max_body_;
  std::size_t total_ = 0;
  bool too_large_ = false;
  std::string* field_ = nullptr;  // where the current part's bytes go, if anywhere
  std::size_t field_cap_ = 0;
  bool seen_[3] = {};
  Upload upload_;
};

/// Report bodies on disk, one file per upload: ID.html holds the uploader's name and the
/// body, so that one rename stores both and no reader ever pairs one upload's name with
/// another's body.
class ReportStore {
 public:
  struct Entry {
    std::string idnum;
    std::string username;
    std::uintmax_t size = 0;
  };

  struct Stored {
    std::string username;
    std::string body;
  };

  /// Creates the folder when missing; throws FileError when it cannot.
  explicit ReportStore(std::filesystem::path folder);

  /// Stores the upload under its id, replacing an earlier one, in one atomic rename.
  void save(const Upload& upload);

  /// The stored name and body for the id, or nothing.
  std::optional<Stored> load(const std::string& idnum) const;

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
/// server. An upload is read as it arrives: 413 past its caps, 400 when malformed. /reports/ID is
/// the header page followed by the body, sent with "Content-Security-Policy: sandbox allow-scripts"
/// so that an uploaded report's scripts run in an origin of their own.
void install_companion(httplib::Server& server, ReportStore& store, CompanionOptions options = {});

}  // namespace krugovid::companion
