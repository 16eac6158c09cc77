#include "access/data_holder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "access/atomic_file.h"
#include "access/cache_folder.h"
#include "access/error_log.h"
#include "access/file_error.h"
#include "access/stop.h"
#include "pages/friends_reader.h"
#include "pages/profile_reader.h"

namespace krugovid {
namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 11;

// "Слишком быстро" in cp1251.
constexpr std::string_view kTooFast = "\xD1\xEB\xE8\xF8\xEA\xEE\xEC \xE1\xFB\xF1\xF2\xF0\xEE";

constexpr std::string_view kCannotRead = "cannot read the cached page";

// A descriptor closed with its scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_link_at(int folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The root "data/" as the folder's own name, "data": with the slash, a link would be followed.
std::string root_name(const std::string& root) {
  return root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
}

// Opens the person's folder into `folder` with O_NOFOLLOW at the root and at the folder, so
// that no link in the cache is followed on the way to a page. A link at the root fails the
// read, one at the person's folder is told as Stored::link.
DataHolder::Stored open_person_folder(const std::string& root, const std::string& id,
                                      FileLayer& files, Fd& folder) {
  const std::string top_name = root_name(root);
  Fd top;
  top.fd = files.open(AT_FDCWD, top_name.c_str(), kFolderFlags);
  if (top.fd < 0) {
    const int error = errno;
    if (error == ENOTDIR && is_link_at(AT_FDCWD, top_name.c_str()))
      throw FileError("cannot read the page cache", top_name,
                      "it is a symbolic link, and what it points at is not read");
    if (error == ENOENT || error == ENOTDIR) return DataHolder::Stored::none;
    throw FileError("cannot read the page cache", top_name, error);
  }
  folder.fd = files.open(top.fd, id.c_str(), kFolderFlags);
  if (folder.fd >= 0) return DataHolder::Stored::page;
  const int error = errno;
  // O_DIRECTORY with O_NOFOLLOW answers a link with ENOTDIR, as it answers a file.
  if (error == ENOTDIR && is_link_at(top.fd, id.c_str())) return DataHolder::Stored::link;
  // An id too long to be a file name has no folder here.
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) return DataHolder::Stored::none;
  throw FileError("cannot read the cached pages in", root + id, error);
}

// Reads the open file whole into `storage`, which only ever grows, so that the bytes a page is
// read into need no clearing first; the page is the first `size` bytes. A page over the cap is
// refused before a byte of it is read. `where` names the page, made only for a failure.
template <typename Where>
void read_open_page(int fd, const Where& where, std::string& storage, size_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    throw FileError(kCannotRead, where(), error);
  }
  if (!S_ISREG(info.st_mode)) throw FileError(kCannotRead, where(), "not a file");
  if (static_cast<unsigned long long>(info.st_size) > kMaxPageBytes)
    throw FileError(kCannotRead, where(),
                    "it is larger than the 16 MB a page may have; remove it or reload every page");
  const auto whole = static_cast<size_t>(info.st_size);
  if (storage.size() < whole) storage.resize(whole);
  size = 0;
  while (size < whole) {
    const ssize_t n = ::read(fd, storage.data() + size, whole - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      throw FileError(kCannotRead, where(), error);
    }
    if (n == 0) break;  // shorter than it was a moment ago
    size += static_cast<size_t>(n);
  }
}

// Where a person's page is read, one buffer per thread: a page is read whole and handed to
// its reader, and the next page reuses the storage.
std::string& page_buffer() {
  thread_local std::string buffer;
  return buffer;
}

void remove_one(const fs::path& path, bool folder, FileLayer& files) {
  if (files.remove(AT_FDCWD, path.c_str(), folder ? AT_REMOVEDIR : 0) != 0)
    throw FileError("cannot remove", path, errno);
}

// Removes the files of `folder`, then its subfolders, each after everything below it.
void empty_bottom_up(const fs::path& folder, FileLayer& files) {
  std::vector<fs::path> names, folders;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
    // A link is removed as a link: nothing outside the cache is ever walked into.
    const fs::file_type type = entry->symlink_status(error).type();
    if (error) break;
    (type == fs::file_type::directory ? folders : names).push_back(entry->path());
  }
  if (error) throw FileError("cannot list the folder", folder, error);
  for (const auto& sub : folders) empty_bottom_up(sub, files);
  for (const auto& file : names) remove_one(file, false, files);
  for (const auto& sub : folders) remove_one(sub, true, files);
}

std::string gone_message(const std::string& id) {
  return "can't download " + id + ": the site answered that the page is gone";
}

// Whether an answer goes into the cache. The rate-limit notice counts only on what is no
// page of a person: a profile or friend list that holds it in a post is stored like any
// other. The site's login form (a lost session) is never stored, or every later run would
// read it again.
bool is_page_to_store(std::string_view body, const std::string& cache_name) {
  if (cache_name == kFriendListPage.cache_name && has_friend_list(body)) return true;
  const ProfilePageKind kind = profile_page_kind(body);
  if (kind == ProfilePageKind::wrong_password) throw WrongPassword();
  if (cache_name == kProfilePage.cache_name && kind == ProfilePageKind::person) return true;
  return !is_rate_limit_page(body);
}

}  // namespace

UnreadablePage unreadable_page(const std::string& file, std::string_view page,
                               const DecodeError& failure) {
  const char* at = failure.at();
  // Compared as addresses: the failure may point into bytes other than the page's.
  const auto address = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
  if (at == nullptr || address(at) < address(page.data()) ||
      address(at) >= address(page.data() + page.size()))
    return UnreadablePage(file + ": " + failure.what());
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*at));
  return UnreadablePage(file + ": cannot decode byte " + byte + " at offset " +
                        std::to_string(at - page.data()) + " from cp1251");
}

bool is_rate_limit_page(std::string_view body) {
  for (auto at = body.find(kTooFast); at != std::string_view::npos;
       at = body.find(kTooFast, at + 1)) {
    const std::string_view after = body.substr(at + kTooFast.size());
    if (after.size() >= 3 && after.substr(0, 3).find('\n') == std::string_view::npos) return true;
  }
  return false;
}

DataHolder::DataHolder(const OutputFolder& work, const Session& session, Sleeper& sleeper)
    : work_(work), folder_(work.path(kCacheRoot).string()), session_(session), sleeper_(sleeper) {}

DataHolder::DataHolder(std::string folder, const Session& session, Sleeper& sleeper)
    : folder_(std::move(folder)), session_(session), sleeper_(sleeper) {}

void DataHolder::begin_run(const std::string& account_id) {
  account_id_ = account_id;
  gone_.clear();
}

DataHolder::Stored DataHolder::read_page(const std::string& id, const std::string& cache_name,
                                         std::string& storage, size_t& size) const {
  check_person_id(id);
  Fd folder;
  const Stored found = open_person_folder(folder_, id, work_.files(), folder);
  if (found != Stored::page) return found;
  // Opening is the test of existence, so that a stored page costs one look.
  const std::string name = page_file_name(cache_name);
  Fd page;
  page.fd = work_.files().open(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const auto where = [&] { return page_file(folder_, id, cache_name); };
  if (page.fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Stored::none;
    if (error == ELOOP) return Stored::link;
    throw FileError(kCannotRead, where(), error);
  }
  read_open_page(page.fd, where, storage, size);
  return Stored::page;
}

FileError DataHolder::link_error(const std::string& id, const std::string& cache_name) const {
  const fs::path folder = fs::path(folder_) / id;
  std::error_code unknown;
  if (fs::is_symlink(folder, unknown))
    return FileError("cannot read the cached pages in", folder, "it is a symbolic link");
  return FileError(kCannotRead, page_file(folder_, id, cache_name), "it is a symbolic link");
}

void DataHolder::note_link(const std::string& id, const std::string& cache_name) const {
  write_error_log(work_, link_error(id, cache_name), "the page cache: friend " + id + " is unread");
}

std::optional<std::string_view> DataHolder::fetch(const std::string& id,
                                                  const std::string& cache_name, int pause,
                                                  std::string& storage, bool unread_on_link) {
  size_t size = 0;
  Stored found = read_page(id, cache_name, storage, size);
  if (found == Stored::none) {
    const std::string key = id + "/" + cache_name;
    if (gone_.contains(key)) throw PageGone(gone_message(id));
    for (int attempt = 1; attempt <= kAttempts && found == Stored::none; ++attempt) {
      sleeper_.pause(static_cast<double>(attempt) * pause);
      try {
        if (auto answer = load_page(id, cache_name + ".php")) put_page(id, *answer, cache_name);
      } catch (const PageGone&) {
        // The account's own pages cannot be done without: they keep their attempts.
        if (id == account_id_) continue;
        gone_.insert(key);
        throw;
      }
      found = read_page(id, cache_name, storage, size);
    }
    if (found == Stored::none) throw DownloadError("can't download " + id);
  }
  if (found == Stored::page) return std::string_view(storage.data(), size);
  // A link is not ours, since the cache is made of folders and files. A friend's is passed
  // over; the account's own pages cannot be done without.
  if (!unread_on_link || id == account_id_) throw link_error(id, cache_name);
  note_link(id, cache_name);
  return std::nullopt;
}

DataHolder::Stored DataHolder::stored(const std::string& id, const std::string& cache_name) const {
  check_person_id(id);
  Fd folder;
  const Stored found = open_person_folder(folder_, id, work_.files(), folder);
  if (found != Stored::page) return found;
  struct stat info {};
  const std::string name = page_file_name(cache_name);
  if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Stored::none;
  return S_ISLNK(info.st_mode) ? Stored::link : Stored::page;
}

DataHolder::Stored DataHolder::read_stored(const std::string& id, const std::string& cache_name,
                                           std::string& page) const {
  size_t size = 0;
  const Stored found = read_page(id, cache_name, page, size);
  if (found == Stored::page) page.resize(size);
  return found;
}

void DataHolder::put_page(const std::string& id, const std::string& body,
                          const std::string& cache_name) {
  // The folder comes first, so that it exists even when nothing is stored.
  const fs::path folder = person_folder(folder_, id, work_.files());
  if (!is_page_to_store(body, cache_name)) return;
  // A crash or a full disk never leaves a partial page that a later run would serve as stored.
  write_file_atomically(folder / page_file_name(cache_name), body, work_.files());
}

std::optional<std::string> DataHolder::load_page(const std::string& id,
                                                 const std::string& page_name) {
  const std::string what = "the request for " + page_name + " of id " + id;
  try {
    return session_.get(page_name, build_query({{"id", id}}));
  } catch (const Stopped&) {
    throw;
  } catch (const RequestError& failure) {
    write_error_log(work_, failure, what);
    if (failure.status() == 404 || failure.status() == 410) throw PageGone(gone_message(id));
    return std::nullopt;
  } catch (const std::exception& failure) {
    write_error_log(work_, failure, what);
    return std::nullopt;
  }
}

std::unique_ptr<PersonData> DataHolder::get_personal_of(const std::string& id) {
  std::optional<std::string_view> page;
  try {
    page = fetch(id, kProfilePage.cache_name, kProfilePage.pause, page_buffer(), true);
  } catch (const PageGone&) {
    return nullptr;
  }
  if (!page) return nullptr;
  try {
    return parse_personal_page(*page);
  } catch (const DecodeError& failure) {
    throw unreadable_page(page_file(folder_, id, kProfilePage.cache_name).string(), *page, failure);
  }
}

FriendList DataHolder::get_friends_of(const std::string& id, bool nocache) {
  if (nocache) {
    check_person_id(id);
    // Any failure to remove it is passed over: the list is asked for all the same.
    try {
      Fd folder;
      if (open_person_folder(folder_, id, work_.files(), folder) == Stored::page)
        work_.files().remove(folder.fd, page_file_name(kFriendListPage.cache_name).c_str(), 0);
    } catch (const FileError&) {
    }
  }
  std::optional<std::string_view> page;
  try {
    page = fetch(id, kFriendListPage.cache_name, kFriendListPage.pause, page_buffer(), true);
  } catch (const PageGone&) {
    return {};
  }
  if (!page) return {};
  try {
    return parse_friends_page(*page);
  } catch (const DecodeError& failure) {
    throw unreadable_page(page_file(folder_, id, kFriendListPage.cache_name).string(), *page,
                          failure);
  }
}

void DataHolder::delete_all() {
  const fs::path root = fs::path(folder_).parent_path();  // "data", not "data/": a link counts
  std::error_code error;
  const fs::file_type type = fs::symlink_status(root, error).type();
  if (type == fs::file_type::not_found) return;
  if (error) throw FileError("cannot look at the cache folder", root, error);
  if (type == fs::file_type::symlink)
    throw FileError("cannot empty the cache folder", root,
                    "it is a symbolic link; what it points at lies outside the working folder "
                    "and is left alone");
  if (type != fs::file_type::directory) return;
  empty_bottom_up(root, work_.files());
}

}  // namespace krugovid
