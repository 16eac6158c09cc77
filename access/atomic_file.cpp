#include "access/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace krugovid {
namespace {

std::system_error file_error(int error, const std::string& what,
                             const std::filesystem::path& path) {
  return std::system_error(error, std::generic_category(), what + " " + path.string());
}

}  // namespace

void write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  while (fd < 0) {
    temp = path.string() + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // O_EXCL with O_NOFOLLOW: never opens what someone else put at the temporary name.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throw file_error(errno, "cannot create a file beside", path);
  }
  auto fail = [&](const std::string& what) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return file_error(error, what, path);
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
  // rename() replaces a link at the name with the file; it never writes through it.
  if (::rename(temp.c_str(), path.c_str()) != 0) throw fail("cannot store");
}

}  // namespace krugovid
