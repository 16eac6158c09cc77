// The page cache's layout, said once: ROOT/ID/profile.html and ROOT/ID/friend.html, with ROOT
// "data/" in the folder a run works in, made of folders and files only, for krugovid's own
// cache and for the caches that the demo site and the benchmarks write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "access/file_error.h"
#include "access/file_layer.h"

namespace krugovid {

/// The cache's root in the folder a run works in.
inline constexpr const char* kCacheRoot = "data/";

/// A kind of page the cache keeps: the name it is filed under, the site's page it comes from
/// and the pause before asking the site for it, in seconds: the first attempt waits this long,
/// the k-th k times as long. The page cache makes the pauses; the run's forecast counts them.
struct PageKind {
  const char* cache_name;
  const char* page_name;
  int pause;
};
inline constexpr PageKind kProfilePage{"profile", "profile.php", 3};
inline constexpr PageKind kFriendListPage{"friend", "friend.php", 1};

/// The page file's name in a person's folder: "profile" -> "profile.html".
std::string page_file_name(std::string_view cache_name);

/// The page file of a person: ("data/", "7", "profile") -> "data/7/profile.html".
std::filesystem::path page_file(const std::filesystem::path& root, const std::string& id,
                                std::string_view cache_name);

/// Throws std::invalid_argument for an id that could name anything outside the cache root:
/// ".", ".." or one holding "/", "\" or a NUL byte.
void check_person_id(const std::string& id);

/// The folder of the person's pages under `root`, made with its parents through `files` when
/// missing: ("data/", "7") -> "data/7". A symbolic link at the root or at the person's folder
/// is refused, never followed. Throws std::invalid_argument for a bad id (check_person_id) and
/// FileError for a link or a folder that cannot be made.
std::filesystem::path person_folder(const std::filesystem::path& root, const std::string& id,
                                    FileLayer& files = system_files());

}  // namespace krugovid
