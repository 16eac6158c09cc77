// Whole files: writes that never leave a half-written file under the final name, and reads.
#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "access/file_error.h"
#include "access/file_layer.h"

namespace krugovid {

/// A file written in pieces beside `path` and put in its place only by commit(), so that a
/// reader sees the old file or the new one, never a part. A link at `path` is replaced, not
/// followed. Failures throw FileError naming the path; the fresh file is removed
/// then, and also when the object dies uncommitted, and `path` keeps what it held. Every
/// call that makes, writes, renames or removes goes through `files`, which must outlive it.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& path, FileLayer& files = system_files());
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  /// Flushes the file to disk and renames it over `path`.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what);

  // Closes the file and removes it unless it was put in place.
  void discard();

  std::filesystem::path path_;
  FileLayer& files_;
  std::string temp_;
  int fd_ = -1;
};

/// The process whose AtomicFile left a temporary file of this name, "NAME.part-PID-N":
/// "result.html.part-812-0" -> 812; 0 for a name of any other form.
pid_t part_writer(std::string_view file_name);

/// An output stream into an AtomicFile, handed on in blocks, so that a large text goes to
/// disk as it is made instead of first into memory. A failed write throws its FileError out of
/// the stream operation.
class AtomicFileStream : public std::ostream {
 public:
  explicit AtomicFileStream(const std::filesystem::path& path, FileLayer& files = system_files());
  /// Writes what is buffered and puts the file in its place.
  void commit();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(AtomicFile& file);
    void flush_block();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize n) override;
    int sync() override;

   private:
    AtomicFile& file_;
    std::array<char, 1 << 16> block_{};
  };

  AtomicFile file_;
  Buffer buffer_;
};

/// The whole file in one write: AtomicFile, written once and committed.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           FileLayer& files = system_files());

/// Hands the file's bytes to `each` in blocks of up to 64 KiB; throws as read_whole_file.
void read_file_in_blocks(const std::filesystem::path& path,
                         const std::function<void(std::string_view)>& each);

/// The file's bytes; throws FileError, e.g. "cannot read tmp: No such file or directory".
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace krugovid
