// The one kind of failure for files and folders that cannot be read, written, made or
// removed, so that the error log names one kind for all of them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace krugovid {

/// A file or folder that cannot be read, written, made or removed. The message names what
/// was tried, the path and why: "cannot write data/7/profile.html: No space left on device".
class FileError : public std::runtime_error {
 public:
  /// "WHAT PATH: WHY", for a reason of ours ("it is a symbolic link").
  FileError(std::string_view what, const std::filesystem::path& path, std::string_view why);
  /// "WHAT PATH: " and the system's text for `code`, which code() keeps.
  FileError(std::string_view what, const std::filesystem::path& path, std::error_code code);
  /// The same for an errno value, e.g. FileError("cannot read", path, errno).
  FileError(std::string_view what, const std::filesystem::path& path, int os_error);

  /// The system's error when one caused the failure; empty for a reason of ours.
  const std::error_code& code() const noexcept { return code_; }

 private:
  std::error_code code_;
};

}  // namespace krugovid
