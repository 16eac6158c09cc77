#include "companion/upload_form.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "access/file_error.h"

namespace krugovid::companion {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A file of the folder that no name leads to, gone when closed.
UniqueFd anonymous_file(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string pattern = (folder / ".upload-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd < 0) throw FileError("cannot create a temporary file in", folder, errno);
  return UniqueFd(fd);
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& folder) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("cannot write a temporary file in", folder, errno);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const std::string type = lower(content_type);
  if (!type.starts_with("multipart/form-data")) return std::nullopt;
  const auto at = type.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string_view value = content_type.substr(at + 9);
  std::string boundary;
  if (value.starts_with('"')) {
    const auto close = value.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    boundary = value.substr(1, close - 1);
  } else {
    boundary = value.substr(0, std::min(value.find_first_of("; \t"), value.size()));
  }
  // RFC 2046: 1 to 70 characters.
  if (boundary.empty() || boundary.size() > 70) return std::nullopt;
  return boundary;
}

FormEnd::FormEnd(const std::string& boundary)
    : pattern_("\r\n--" + boundary + "--"), fallback_(pattern_.size(), 0) {
  // The longest proper prefix of each prefix that is also its suffix.
  for (std::size_t i = 1, k = 0; i < pattern_.size(); ++i) {
    while (k > 0 && pattern_[i] != pattern_[k]) k = fallback_[k - 1];
    if (pattern_[i] == pattern_[k]) ++k;
    fallback_[i] = k;
  }
}

std::size_t FormEnd::take(std::string_view bytes) {
  if (reached_) return 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Between matches only a carriage return can begin one: skip to the next.
    if (matched_ == 0) {
      const void* cr = std::memchr(bytes.data() + i, '\r', bytes.size() - i);
      if (cr == nullptr) return bytes.size();
      i = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data());
    }
    while (matched_ > 0 && pattern_[matched_] != bytes[i]) matched_ = fallback_[matched_ - 1];
    if (pattern_[matched_] == bytes[i]) ++matched_;
    if (matched_ == pattern_.size()) {
      reached_ = true;
      return i + 1;
    }
  }
  return bytes.size();
}

UploadReceiver::UploadReceiver(ReportStore& store, std::size_t max_body)
    : store_(store), max_body_(max_body) {}

UploadReceiver::~UploadReceiver() = default;

bool UploadReceiver::field(std::string_view name, std::uint64_t offset, std::string_view bytes) {
  const Field field = name == "username"      ? kUsername
                      : name == "idnum"       ? kIdnum
                      : name == "upload_file" ? kFile
                                              : kOther;
  // The post processor may hand a part's first bytes twice at offset 0: empty, then not.
  if (offset == 0 && !(field == current_ && current_empty_) && !begin_part(field)) return false;
  current_empty_ = current_empty_ && bytes.empty();
  // One byte over a cap is kept, so that finish() can tell what was too long.
  const auto keep = [&bytes](std::string& value, std::size_t cap) {
    value.append(bytes.substr(0, cap - std::min(cap, value.size())));
  };
  switch (field) {
    case kUsername:
      keep(username_, kMaxNameBytes + 1);
      return true;
    case kIdnum:
      keep(idnum_, 21);
      return true;
    case kFile:
      return add_to_file(bytes);
    case kOther:
      return true;
  }
  return true;
}

bool UploadReceiver::begin_part(Field field) {
  current_ = field;
  current_empty_ = true;
  if (field == kOther) return true;
  if (seen_[field]) {
    twice_ = true;
    return false;
  }
  seen_[field] = true;
  if (field != kFile) return true;
  const bool id_known = seen_[kIdnum];
  if (id_known && !is_report_id(idnum_)) {
    discard_file_ = true;  // refused whatever else comes
    return true;
  }
  try {
    if (id_known && seen_[kUsername] && username_.size() <= kMaxNameBytes) {
      pending_.emplace(store_.begin(idnum_, username_));
    } else {
      spool_room_.emplace(store_.room());
      spool_ = anonymous_file(store_.folder());
    }
  } catch (...) {
    failure_ = std::current_exception();
    return false;
  }
  return true;
}

bool UploadReceiver::add_to_file(std::string_view bytes) {
  file_size_ += bytes.size();
  if (file_size_ > max_body_) {
    too_large_ = true;
    return false;
  }
  // Once it cannot be stored, the report is still counted to its end, so that one too large
  // is told as such whatever else went wrong first.
  if (discard_file_ || failure_) return true;
  try {
    if (pending_) {
      pending_->write(bytes);
    } else {
      spool_room_->hold(file_size_);
      write_all(spool_.get(), bytes, store_.folder());
    }
  } catch (...) {
    failure_ = std::current_exception();
    pending_.reset();
    spool_room_.reset();
    spool_ = UniqueFd();
  }
  return true;
}

void UploadReceiver::finish(bool complete) {
  // Whatever the outcome, nothing of the upload is left behind once it is told.
  try {
    store(complete);
  } catch (...) {
    release();
    throw;
  }
  release();
}

void UploadReceiver::release() {
  pending_.reset();
  spool_room_.reset();
  spool_ = UniqueFd();
}

void UploadReceiver::store(bool complete) {
  if (too_large_)
    throw UploadTooLarge("the report is larger than " + std::to_string(max_body_) + " bytes");
  if (failure_) std::rethrow_exception(failure_);
  if (!complete || twice_) throw UploadRejected("the multipart form is malformed");
  const char* names[] = {"username", "idnum", "upload_file"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (!seen_[i]) throw UploadRejected(std::string("missing field ") + names[i]);
  }
  if (!is_report_id(idnum_)) throw UploadRejected("idnum must be 1 to 20 digits");
  if (username_.size() > kMaxNameBytes) throw UploadRejected("username is too long");
  if (pending_) {
    pending_->commit();
    pending_.reset();
    return;
  }
  // The id or the name came after the report: it goes from the temporary file into place.
  ReportStore::Pending pending = store_.begin(idnum_, username_, std::move(*spool_room_));
  spool_room_.reset();
  std::vector<char> block(64 * 1024);
  for (std::uint64_t done = 0; done < file_size_;) {
    const ssize_t n =
        ::pread(spool_.get(), block.data(),
                std::min<std::uint64_t>(block.size(), file_size_ - done), static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw FileError("cannot read a temporary file in", store_.folder(), n < 0 ? errno : EIO);
    pending.write(std::string_view(block.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  pending.commit();
}

}  // namespace krugovid::companion
