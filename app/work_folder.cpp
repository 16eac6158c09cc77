#include "app/work_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace krugovid {

std::filesystem::path menu_work_folder(const char* home) {
  std::string base = home ? home : "";
  if (base.empty()) {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) base = entry->pw_dir;
  }
  if (base.empty()) throw std::runtime_error("no home folder: HOME is not set");
  return std::filesystem::path(base) / "krugovid";
}

void enter_work_folder(const std::filesystem::path& folder) {
  // The cache and the report hold other people's pages: nobody else needs to read them.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw FileError("cannot make the folder", folder, errno);
  constexpr std::string_view kWhat = "cannot work in";
  const std::string again = " and start krugovid again";
  // The folder is looked at as opened and entered as looked at, so that nothing can be put in
  // its place between the two; a link at its name is not followed.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int open_error = errno;
  struct stat link {};
  // A link to a folder fails as "not a directory" by O_DIRECTORY.
  if (fd < 0 && (open_error == ELOOP || open_error == ENOTDIR) &&
      lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    throw FileError(kWhat, folder,
                    "it is a symbolic link, and krugovid keeps its files only in a folder of its "
                    "own; remove the link (rm " +
                        folder.string() + ")" + again + ", which then makes the folder");
  if (fd < 0) throw FileError(kWhat, folder, open_error);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0) throw FileError(kWhat, folder, errno);
  if (info.st_uid != geteuid())
    throw FileError(kWhat, folder,
                    "it belongs to another user; move it away (mv " + folder.string() + " " +
                        folder.string() + ".old)" + again + ", which then makes a folder of yours");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw FileError(kWhat, folder,
                    std::string("others may change what is in it (mode ") + mode +
                        "); make it yours alone (chmod 700 " + folder.string() + ")" + again);
  }
  if (fchdir(fd) != 0) throw FileError(kWhat, folder, errno);
  // Whatever krugovid writes here (the cache, the report, the contact list) is the user's
  // alone, however the folder came to be.
  umask(077);
}

}  // namespace krugovid
