/*
 * Passes each file operation straight to its POSIX call, with nothing in between that could change
 * errno before the caller reads it.
 */
#include "access/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace krugovid {

int FileLayer::open(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}

ssize_t FileLayer::write(int fd, const void* bytes, size_t size) {
  return ::write(fd, bytes, size);
}

int FileLayer::sync(int fd) { return ::fsync(fd); }

int FileLayer::rename(int from_folder, const char* from, int to_folder, const char* to) {
  return ::renameat(from_folder, from, to_folder, to);
}

int FileLayer::make_folder(int folder, const char* name, mode_t mode) {
  return ::mkdirat(folder, name, mode);
}

// With flags 0 a folder is refused; AT_REMOVEDIR is needed to remove one.
int FileLayer::remove(int folder, const char* name, int flags) {
  return ::unlinkat(folder, name, flags);
}

FileLayer& system_files() {
  // Built on first use, so static initializers elsewhere can call this too.
  static FileLayer files;
  return files;
}

}  // namespace krugovid
