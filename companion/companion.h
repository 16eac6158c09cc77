// The companion server: the header page that report pages begin with, uploads of report
// bodies stored per user id, and the stored reports served in a sandbox.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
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

/// An upload that would take the stored reports past their quota: refused with 507, and
/// nothing stored changes.
class StorageFull : public std::runtime_error {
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
/// another's body. An index in memory, read from the folder once and kept as reports arrive,
/// answers listings without opening a file. Safe to use from several threads.
class ReportStore {
 public:
  struct Entry {
    std::string idnum;
    std::string username;
    std::uintmax_t size = 0;  // of the body
  };

  struct Stored {
    std::string username;
    std::string body;
  };

  /// How much the stored reports may take by default: 1 GiB.
  static constexpr std::uintmax_t kDefaultQuota = std::uintmax_t{1} << 30;

  /// Creates the folder when missing, removes what crashed writes left in it and reads
  /// the head of each stored report into the index; throws FileError when the folder cannot
  /// be made or listed. `quota`: the bytes the stored reports may take, each file counted in
  /// whole blocks of 4 KiB as a disk keeps it.
  explicit ReportStore(std::filesystem::path folder, std::uintmax_t quota = kDefaultQuota);

  /// Stores the upload under its id, replacing an earlier one, in one atomic rename. Throws
  /// StorageFull when the reports would then take more than the quota (the one it replaces no
  /// longer counting), and FileError when the file cannot be written; either way what was
  /// stored stays.
  void save(const Upload& upload);

  /// The stored name and body for the id, or nothing.
  std::optional<Stored> load(const std::string& idnum) const;

  /// The stored body for the id, or nothing.
  std::optional<std::string> body(const std::string& idnum) const;

  /// Every stored report, by id (shorter ids first, so that they go in numeric order).
  std::vector<Entry> list() const;

  /// At most `count` stored reports, by id, from the one at `first` on.
  std::vector<Entry> list(std::size_t first, std::size_t count) const;

  /// How many reports are stored.
  std::size_t count() const;

  /// The bytes the stored reports take, as the quota counts them.
  std::uintmax_t used() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct ById {
    bool operator()(const std::string& a, const std::string& b) const {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
  };
  struct Indexed {
    Entry entry;
    std::uintmax_t charged = 0;  // what the file counts against the quota
  };

  // The index entry of the file stored under the id, read from its head, or nothing.
  std::optional<Indexed> read_entry(const std::string& idnum) const;

  std::filesystem::path folder_;
  std::uintmax_t quota_;
  mutable std::mutex mutex_;  // the index and the counts
  std::map<std::string, Indexed, ById> index_;
  std::uintmax_t used_ = 0;
  std::uintmax_t reserved_ = 0;  // by uploads being written
};

struct CompanionOptions {
  std::size_t max_report_bytes = kMaxReportBytes;
  /// Reports listed on one page of /reports/.
  std::size_t reports_per_page = 100;
};

/// Registers /head.html, /upload.cgi, /reports/ and /reports/ID; the store must outlive the
/// server. An upload is read as it arrives: 413 past its caps, 400 when malformed, 507 past the
/// store's quota. /reports/ lists the reports a page at a time (/reports/?page=2). /reports/ID is
/// the header page followed by the body, sent with "Content-Security-Policy: sandbox allow-scripts"
/// so that an uploaded report's scripts run in an origin of their own.
void install_companion(httplib::Server& server, ReportStore& store, CompanionOptions options = {});

}  // namespace krugovid::companion
