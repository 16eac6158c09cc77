/*
 * Puts bytes under a file name all at once: the constructor opens a temporary file beside the
 * target, write() fills it, and commit() syncs, closes and renames it over the target. Failures on
 * that path go through fail(), which drops the temporary file and throws. The stream class puts a
 * 64 KiB block in front of such a file, so its commit() first hands on what the block still holds.
 * The reading functions stand apart and call the system directly, not through a FileLayer.
 */
#include "access/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

namespace krugovid {

namespace {

constexpr std::string_view kPart = ".part-";

}  // namespace

AtomicFile::AtomicFile(const std::filesystem::path& path, FileLayer& files)
    : path_(path), files_(files) {
  static std::atomic<unsigned> counter{0};
  // A taken name, such as one left by a killed run that had this pid, gives EEXIST and the next
  // number is tried: after out.txt.part-812-0 comes out.txt.part-812-1.
  while (fd_ < 0) {
    temp_ = path.string() + std::string(kPart) + std::to_string(::getpid()) + "-" +
            std::to_string(counter++);
    // O_EXCL: a link planted at the temporary name is never followed either.
    fd_ = files_.open(AT_FDCWD, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) {
      // Nothing was created here, so discard() must not remove whatever bears that name.
      temp_.clear();
      fail("cannot create a file beside");
    }
  }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) files_.remove(AT_FDCWD, temp_.c_str(), 0);
  temp_.clear();
}

void AtomicFile::fail(const std::string& what) {
  // Built first, since the close and remove in discard() may overwrite errno.
  const FileError failure(what, path_, errno);
  discard();
  throw failure;
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    fail("cannot write");
  }
  // A write may take only a part: of 10 bytes with 4 taken, the next call offers the other 6.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = files_.write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
}

void AtomicFile::commit() {
  if (fd_ < 0) {
    errno = EBADF;
    fail("cannot write");
  }
  if (files_.sync(fd_) != 0) fail("cannot write");
  const int closed = ::close(fd_);
  // Forgotten even when close failed, or discard() would close a number that may by then belong to
  // another open file.
  fd_ = -1;
  if (closed != 0) fail("cannot write");
  if (files_.rename(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str()) != 0) fail("cannot store");
  temp_.clear();
}

pid_t part_writer(std::string_view file_name) {
  const size_t at = file_name.rfind(kPart);
  if (at == std::string_view::npos || at == 0) return 0;
  const std::string_view rest = file_name.substr(at + kPart.size());
  pid_t pid = 0;
  unsigned long long n = 0;
  const char* const end = rest.data() + rest.size();
  const auto [after_pid, pid_error] = std::from_chars(rest.data(), end, pid);
  // from_chars accepts a minus sign, so "-3" parses and is turned away by pid <= 0; a number too
  // large for pid_t comes back as an error.
  if (pid_error != std::errc() || after_pid == rest.data() || pid <= 0 || after_pid == end ||
      *after_pid != '-')
    return 0;
  const auto [after_n, n_error] = std::from_chars(after_pid + 1, end, n);
  if (n_error != std::errc() || after_n == after_pid + 1 || after_n != end) return 0;
  return pid;
}

AtomicFileStream::Buffer::Buffer(AtomicFile& file) : file_(file) {
  setp(block_.data(), block_.data() + block_.size());
}

void AtomicFileStream::Buffer::flush_block() {
  file_.write(std::string_view(pbase(), static_cast<size_t>(pptr() - pbase())));
  setp(block_.data(), block_.data() + block_.size());
}

AtomicFileStream::Buffer::int_type AtomicFileStream::Buffer::overflow(int_type c) {
  flush_block();
  // With eof there is no character to store, only the flush; returning eof itself would mean
  // failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize AtomicFileStream::Buffer::xsputn(const char* bytes, std::streamsize n) {
  const auto room = epptr() - pptr();
  if (n <= room) {
    traits_type::copy(pptr(), bytes, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // A piece larger than the room left goes out past the block.
  flush_block();
  // The block is empty now, so the repeated call finds room: 65535 bytes are buffered, 65536 go
  // straight to the file.
  if (n < static_cast<std::streamsize>(block_.size())) return xsputn(bytes, n);
  file_.write(std::string_view(bytes, static_cast<size_t>(n)));
  return n;
}

int AtomicFileStream::Buffer::sync() {
  flush_block();
  return 0;
}

AtomicFileStream::AtomicFileStream(const std::filesystem::path& path, FileLayer& files)
    : std::ostream(nullptr), file_(path, files), buffer_(file_) {
  // Attached here because the ostream base is built before buffer_. This also clears the bad bit
  // that the null buffer set, on which exceptions() below would throw.
  rdbuf(&buffer_);
  // The buffer's FileError, not a bare bad bit, reaches the writer's caller.
  exceptions(std::ios::badbit);
}

void AtomicFileStream::commit() {
  buffer_.flush_block();
  file_.commit();
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           FileLayer& files) {
  AtomicFile file(path, files);
  file.write(bytes);
  file.commit();
}

void read_file_in_blocks(const std::filesystem::path& path,
                         const std::function<void(std::string_view)>& each) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot read", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("cannot read", path, errno);
    if (n == 0) return;
    // The view holds only during the call: the next read overwrites the buffer.
    each(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::string bytes;
  // Room for the whole file at once: a report grown by doubling would hold up to twice its size.
  std::error_code unknown;
  const auto size = std::filesystem::file_size(path, unknown);
  // Only a hint: when the size is unknown or changes meanwhile, the loop still reads up to the
  // end.
  if (!unknown) bytes.reserve(size);
  read_file_in_blocks(path, [&bytes](std::string_view block) { bytes += block; });
  return bytes;
}

}  // namespace krugovid
