// A file layer that fails chosen calls on chosen files as a full disk, a read-only disk or a
// failing rename would, so that the tests of those cases need no mounts and no root.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/file_layer.h"

namespace krugovid::testing {

class FaultyFiles : public FileLayer {
 public:
  /// `create` is an open that makes or writes a file; an open for reading never fails here.
  enum class Call { create, write, sync, rename, make_folder, remove };

  /// From now on `call` fails with `error` for the file or folder `name`: its last part, with
  /// AtomicFile's temporaries of it ("NAME.part-...") included; "" for every one.
  void fail(Call call, int error, std::string name = "");
  /// A disk with `room` bytes left: a write that would go past it is cut short there and the
  /// next one fails with ENOSPC. Removing a file written through this layer gives its bytes back.
  void leave_room(size_t room);
  /// A read-only disk: making, writing, renaming and removing fail with EROFS.
  void make_read_only();
  /// No faults from now on, and room without end.
  void heal();
  /// How many calls have failed so far.
  int failures() const { return failures_; }

  int open(int folder, const char* name, int flags, mode_t mode) override;
  ssize_t write(int fd, const void* bytes, size_t size) override;
  int sync(int fd) override;
  int rename(int from_folder, const char* from, int to_folder, const char* to) override;
  int make_folder(int folder, const char* name, mode_t mode) override;
  int remove(int folder, const char* name, int flags) override;

 private:
  struct Fault {
    Call call;
    int error;
    std::string name;
  };
  // The error of the first fault of `call` that covers `name`, or 0.
  int fault(Call call, const std::string& name) const;
  int failed(int error);

  std::vector<Fault> faults_;
  std::optional<size_t> room_;
  // The name each written file was opened under, and the bytes written to each name: a
  // file's bytes count against the room until it is removed.
  std::map<int, std::string> opened_;
  std::map<std::string, size_t> written_;
  int failures_ = 0;
};

}  // namespace krugovid::testing
