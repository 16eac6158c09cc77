// Where a page cache keeps a person's pages: ROOT/ID/, with no link followed on the way, for
// krugovid's own cache and for the caches that the demo site writes.
#pragma once

#include <filesystem>
#include <string>

#include "access/file_error.h"

namespace krugovid {

/// Throws std::invalid_argument for an id that could name anything outside the cache root:
/// ".", ".." or one holding "/", "\" or a NUL byte.
void check_person_id(const std::string& id);

/// The folder of the person's pages under `root`, made with its parents when missing:
/// ("data/", "7") -> "data/7". The cache is made of folders and files only, so a symbolic
/// link at the root or at the person's folder is refused, never followed. Throws
/// std::invalid_argument for a bad id (check_person_id) and FileError for a link or a folder
/// that cannot be made.
std::filesystem::path person_folder(const std::filesystem::path& root, const std::string& id);

}  // namespace krugovid
