#include "access/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace krugovid {

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const auto error = [&path](std::string_view what) { return FileError(what, path, errno); };
  std::string temp;
  int fd = -1;
  while (fd < 0) {
    temp = path.string() + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // O_EXCL: a link planted at the temporary name is never followed either.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throw error("cannot create a file beside");
  }
  const auto fail = [&](std::string_view what) {
    FileError failure = error(what);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return failure;
  };
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) throw fail("cannot write");
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) throw fail("cannot write");
  if (::rename(temp.c_str(), path.c_str()) != 0) throw fail("cannot store");
}

std::string read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot read", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("cannot read", path, errno);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace krugovid
