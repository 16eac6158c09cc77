// Whole files: writes that never leave a half-written file under the final name, and reads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "access/file_error.h"

namespace krugovid {

/// A file written in pieces beside `path` and put in its place only by commit(), so that a
/// reader sees the old file or the new one, never a part. A link at `path` is replaced, not
/// followed. Failures throw FileError naming the path; the fresh file is removed
/// then, and also when the object dies uncommitted, and `path` keeps what it held.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  /// Flushes the file to disk and renames it over `path`.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what);

  std::filesystem::path path_;
  std::string temp_;
  int fd_ = -1;
};

/// The whole file in one write: AtomicFile, written once and committed.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// The file's bytes; throws FileError, e.g. "cannot read tmp: No such file or directory".
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace krugovid
