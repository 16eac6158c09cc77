#include "access/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace krugovid {

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const auto error = [&path](const std::string& what) {
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
  };
  std::string temp;
  int fd = -1;
  while (fd < 0) {
    temp = path.string() + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // O_EXCL: a link planted at the temporary name is never followed either.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throw error("cannot create a file beside");
  }
  const auto fail = [&](const std::string& what) {
    const std::system_error failure = error(what);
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

}  // namespace krugovid
