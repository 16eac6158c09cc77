#include "access/output_folder.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "access/atomic_file.h"
#include "access/file_error.h"

namespace krugovid {
namespace fs = std::filesystem;

namespace {

// True only when no process of that id runs: a process of another user counts as running.
bool has_ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

OutputFolder::OutputFolder(fs::path folder, FileLayer& files)
    : folder_(std::move(folder)), files_(&files) {}

fs::path OutputFolder::path(std::string_view name) const { return folder_ / name; }

fs::path OutputFolder::absolute() const {
  // fs::absolute refuses an empty path: the working directory's folder has none.
  return folder_.empty() ? fs::current_path() : fs::absolute(folder_);
}

void OutputFolder::write(std::string_view name, std::string_view bytes) const {
  write_file_atomically(path(name), bytes, *files_);
}

void OutputFolder::remove(std::string_view name) const {
  const fs::path file = path(name);
  if (files_->remove(AT_FDCWD, file.c_str(), 0) != 0 && errno != ENOENT)
    throw FileError("cannot remove", file, errno);
}

void OutputFolder::read_in_blocks(std::string_view name,
                                  const std::function<void(std::string_view)>& each) const {
  read_file_in_blocks(path(name), each);
}

size_t OutputFolder::remove_stale_parts() const {
  const fs::path folder = folder_.empty() ? fs::path(".") : folder_;
  std::error_code error;
  size_t removed = 0;
  fs::directory_iterator entry(folder, error);
  for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const pid_t writer = part_writer(name);
    if (writer == 0 || !has_ended(writer)) continue;
    const fs::path file = path(name);
    if (files_->remove(AT_FDCWD, file.c_str(), 0) == 0) ++removed;
  }
  // Tidying is no part of the run's work: a folder that cannot be listed is told by the
  // writes that follow.
  return removed;
}

}  // namespace krugovid
