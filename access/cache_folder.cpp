#include "access/cache_folder.h"

#include <stdexcept>
#include <string_view>
#include <system_error>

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

}  // namespace

void check_person_id(const std::string& id) {
  // Ids come from digit runs of the site's pages; anything that could leave the cache root is
  // refused all the same.
  if (id == "." || id == ".." ||
      id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    throw std::invalid_argument("not a person's id: " + id);
}

fs::path person_folder(const fs::path& root, const std::string& id) {
  check_person_id(id);
  // "data/" names the folder "data": looked at with the slash, a link would be followed.
  refuse_link(root.has_filename() ? root : root.parent_path());
  const fs::path folder = root / id;
  refuse_link(folder);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw FileError("cannot make the folder", folder, error);
  return folder;
}

}  // namespace krugovid
