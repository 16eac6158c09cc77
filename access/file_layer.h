// The calls through which krugovid makes, writes, renames and removes its own files, handed to
// whatever writes them, so that a test can have any of them fail as a full or read-only disk
// would, without mounts or root (ninja's DiskInterface).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace krugovid {

/// Each member is the system call it is named after (openat, write, fsync, renameat, mkdirat,
/// unlinkat) and answers as that call does: -1 with errno set on failure. `folder` is a
/// folder's descriptor or AT_FDCWD.
class FileLayer {
 public:
  virtual ~FileLayer() = default;

  virtual int open(int folder, const char* name, int flags, mode_t mode = 0);
  virtual ssize_t write(int fd, const void* bytes, size_t size);
  virtual int sync(int fd);
  virtual int rename(int from_folder, const char* from, int to_folder, const char* to);
  virtual int make_folder(int folder, const char* name, mode_t mode);
  virtual int remove(int folder, const char* name, int flags);
};

/// The layer that makes the calls themselves, one for the whole program.
FileLayer& system_files();

}  // namespace krugovid
