// The upload form as it arrives: its fields, and the report stored as its bytes come, never
// gathered whole in memory.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "companion/report_store.h"

namespace krugovid::companion {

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

/// The boundary of a multipart/form-data content type, unquoted, or nothing for another
/// type or none given: `multipart/form-data; boundary="a b"` gives "a b".
std::optional<std::string> multipart_boundary(std::string_view content_type);

/// Finds where a multipart body ends: the close delimiter "--BOUNDARY--". What follows it
/// (an epilogue, such as the blank line krugovid sends) is no part of the form.
class FormEnd {
 public:
  explicit FormEnd(const std::string& boundary);
  /// How many of `bytes` belong to the form, up to and with the close delimiter; all of them
  /// while it has not come, none once it has.
  std::size_t take(std::string_view bytes);
  bool reached() const { return reached_; }

 private:
  std::string pattern_;  // CRLF "--" boundary "--"
  std::vector<std::size_t> fallback_;
  std::size_t matched_ = 2;  // the body counts as opening with a CRLF
  bool reached_ = false;
};

/// Takes the fields "username", "idnum" and "upload_file" of an upload as the form's parts
/// arrive ("submit" and other fields are dropped). The report goes to the store as it comes:
/// straight into place when the name and id came first, as krugovid sends them, otherwise
/// through a temporary file of the store's folder. Every byte is counted, so that nothing
/// passes its caps.
class UploadReceiver {
 public:
  /// `max_body`: the largest report.
  UploadReceiver(ReportStore& store, std::size_t max_body);
  ~UploadReceiver();
  UploadReceiver(const UploadReceiver&) = delete;
  UploadReceiver& operator=(const UploadReceiver&) = delete;

  /// Bytes of the field `name` that stand at `offset` in its value; offset 0 begins a part.
  /// False (stop reading) for a field given twice or past a cap. Past the store's quota or
  /// when the disk fails the report is no longer kept, only counted.
  bool field(std::string_view name, std::uint64_t offset, std::string_view bytes);

  /// Stores the report once the form has ended; `complete`: it ended well-formed. Throws
  /// UploadTooLarge past a cap, StorageFull past the quota, UploadRejected for a malformed
  /// form, a missing field, an id that is not 1 to 20 digits or a name over 1 KB, FileError
  /// when the disk fails. Nothing stored changes unless it returns.
  void finish(bool complete);

 private:
  enum Field { kUsername, kIdnum, kFile, kOther };
  bool begin_part(Field field);
  bool add_to_file(std::string_view bytes);
  void store(bool complete);
  void release();

  ReportStore& store_;
  std::size_t max_body_;
  std::string username_;
  std::string idnum_;
  bool seen_[3] = {};
  Field current_ = kOther;
  bool current_empty_ = true;  // the current part has had no bytes yet
  std::uint64_t file_size_ = 0;
  std::optional<ReportStore::Pending> pending_;  // straight into place
  std::optional<ReportStore::Room> spool_room_;  // or through a temporary file
  UniqueFd spool_;
  bool discard_file_ = false;  // an id that can never be stored came first
  bool too_large_ = false;
  bool twice_ = false;
  std::exception_ptr failure_;  // StorageFull or FileError on the way
};

}  // namespace krugovid::companion
