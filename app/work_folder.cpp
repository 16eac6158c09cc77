#include "app/work_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  if (chdir(folder.c_str()) != 0) throw FileError("cannot work in", folder, errno);
}

}  // namespace krugovid
