#include "access/cache_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace krugovid {
namespace fs = std::filesystem;

namespace {

void refuse_link(const fs::path& folder) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(folder, error).type();
  if (type == fs::file_type::not_found) return;
  if (error) throw FileError("cannot look at the cache folder", folder, error);
  if (type == fs::file_type::symlink)
    throw FileError("cannot store pages in", folder, "it is a symbolic link");
}

// mkdir -p through `files`: each missing folder from the first one that exists down.
void make_folders(const fs::path& folder, FileLayer& files) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at)
    if (files.make_folder(AT_FDCWD, at->c_str(), 0777) != 0 && errno != EEXIST)
      throw FileError("cannot make the folder", folder, errno);
  // What stands there may be no folder: a file in the way is told as the system tells it.
  if (!fs::is_directory(folder, error))
    throw FileError("cannot make the folder", folder, error ? error.value() : ENOTDIR);
}

}  // namespace

std::string page_file_name(std::string_view cache_name) {
  return std::string(cache_name) + ".html";
}

fs::path page_file(const fs::path& root, const std::string& id, std::string_view cache_name) {
  return root / id / page_file_name(cache_name);
}

void check_person_id(const std::string& id) {
  // Ids come from digit runs of the site's pages; anything that could leave the cache root is
  // refused all the same.
  if (id == "." || id == ".." ||
      id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    throw std::invalid_argument("not a person's id: " + id);
}

fs::path person_folder(const fs::path& root, const std::string& id, FileLayer& files) {
  check_person_id(id);
  // "data/" names the folder "data": looked at with the slash, a link would be followed.
  refuse_link(root.has_filename() ? root : root.parent_path());
  const fs::path folder = root / id;
  refuse_link(folder);
  make_folders(folder, files);
  return folder;
}

}  // namespace krugovid
