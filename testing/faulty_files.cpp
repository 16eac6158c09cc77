/*
 * Stands between the code under test and the real FileLayer: each call first looks for a fault
 * that covers its name and, if there is one, sets errno and returns -1 without touching the disk.
 * Calls that pass go to FileLayer, and successful ones update the byte counts per name from which
 * the remaining room is kept.
 */
#include "testing/faulty_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace krugovid::testing {
namespace {

// "a/b/result.html.part-1-0" -> "result.html.part-1-0".
std::string_view last_part(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// A fault on "result.html" covers "a/b/result.html" and "result.html.part-1-0", but not
// "result.html.bak".
bool covers(const std::string& fault_name, std::string_view name) {
  const std::string_view part = last_part(name);
  return fault_name.empty() || part == fault_name ||
         (part.starts_with(fault_name) && part.substr(fault_name.size()).starts_with(".part-"));
}

}  // namespace

void FaultyFiles::fail(Call call, int error, std::string name) {
  faults_.push_back({call, error, std::move(name)});
}

void FaultyFiles::leave_room(size_t room) { room_ = room; }

void FaultyFiles::make_read_only() {
  for (const Call call : {Call::create, Call::write, Call::make_folder, Call::rename, Call::remove})
    fail(call, EROFS);
}

void FaultyFiles::heal() {
  faults_.clear();
  room_.reset();
}

int FaultyFiles::fault(Call call, const std::string& name) const {
  for (const Fault& f : faults_)
    if (f.call == call && covers(f.name, name)) return f.error;
  return 0;
}

int FaultyFiles::failed(int error) {
  ++failures_;
  errno = error;
  return -1;
}

int FaultyFiles::open(int folder, const char* name, int flags, mode_t mode) {
  // O_RDONLY has none of these bits, so a plain open for reading skips the faults and is not noted
  // in `opened_`.
  const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
  if (writes)
    if (const int error = fault(Call::create, name)) return failed(error);
  const int fd = FileLayer::open(folder, name, flags, mode);
  // The system reuses descriptor numbers, so a new open overwrites the name left by an earlier
  // file.
  if (fd >= 0 && writes) opened_[fd] = name;
  return fd;
}

ssize_t FaultyFiles::write(int fd, const void* bytes, size_t size) {
  const std::string& name = opened_[fd];
  if (const int error = fault(Call::write, name)) return failed(error);
  if (room_) {
    if (*room_ == 0 && size > 0) return failed(ENOSPC);
    // With 10 bytes of room, a write of 16 stores 10 and returns 10, as a filling disk does; the
    // caller's next write finds 0 and gets ENOSPC.
    size = std::min(size, *room_);
  }
  const ssize_t n = FileLayer::write(fd, bytes, size);
  if (n > 0) {
    if (room_) *room_ -= static_cast<size_t>(n);
    written_[name] += static_cast<size_t>(n);
  }
  return n;
}

int FaultyFiles::sync(int fd) {
  if (const int error = fault(Call::sync, opened_[fd])) return failed(error);
  return FileLayer::sync(fd);
}

int FaultyFiles::rename(int from_folder, const char* from, int to_folder, const char* to) {
  // The fault is looked up by the new name, so one set on "result.html" stops a temporary from
  // becoming that file.
  if (const int error = fault(Call::rename, to)) return failed(error);
  const int result = FileLayer::rename(from_folder, from, to_folder, to);
  if (result == 0) {
    // The file replaced gives its room back; the one renamed keeps what it took.
    if (room_) *room_ += written_[to];
    written_[to] = written_[from];
    written_.erase(from);
  }
  return result;
}

int FaultyFiles::make_folder(int folder, const char* name, mode_t mode) {
  if (const int error = fault(Call::make_folder, name)) return failed(error);
  return FileLayer::make_folder(folder, name, mode);
}

int FaultyFiles::remove(int folder, const char* name, int flags) {
  if (const int error = fault(Call::remove, name)) return failed(error);
  const int result = FileLayer::remove(folder, name, flags);
  if (result == 0) {
    const auto found = written_.find(name);
    if (found != written_.end()) {
      if (room_) *room_ += found->second;
      written_.erase(found);
    }
  }
  return result;
}

}  // namespace krugovid::testing
