#include "access/data_holder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// Reads a stored page whole into `storage`, which only ever grows, so that the bytes a page is
// read into need no clearing first; the page is the first `size` bytes. False when there is no
// such page: opening is the test of existence, so a stored page costs one look. A link in the
// cache is not ours (we store files only) and is never followed; a page over the cap is refused
// before a byte of it is read.
bool read_cached(const fs::path& path, std::string& storage, size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;
    if (error == ELOOP) throw FileError(kCannotRead, path, "it is a symbolic link");
    throw FileError(kCannotRead, path, error);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw FileError(kCannotRead, path, errno);
  if (!S_ISREG(info.st_mode)) throw FileError(kCannotRead, path, "not a file");
  if (static_cast<unsigned long long>(info.st_size) > kMaxPageBytes)
    throw FileError(kCannotRead, path,
                    "it is larger than the 16 MB a page may have; remove it or reload every page");
  const auto whole = static_cast<size_t>(info.st_size);
  if (storage.size() < whole) storage.resize(whole);
  size = 0;
  while (size < whole) {
    const ssize_t n = ::read(fd, storage.data() + size, whole - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(kCannotRead, path, errno);
    if (n == 0) break;  // shorter than it was a moment ago
    size += static_cast<size_t>(n);
  }
  return true;
}

// A stored page as a string of its own size.
bool read_cached(const fs::path& path, std::string& page) {
  size_t size = 0;
  if (!read_cached(path, page, size)) return false;
  page.resize(size);
  return true;
}

// Where a person's page is read, one buffer per thread: a page is read whole and handed to
// its reader, and the next page reuses the storage.
std::string& page_buffer() {
  thread_local std::string buffer;
  return buffer;
}

void remove_one(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error) throw FileError("cannot remove", path, error);
}

// Removes the files of `folder`, then its subfolders, each after everything below it.
void empty_bottom_up(const fs::path& folder) {
  std::vector<fs::path> files, folders;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
    // A link is removed as a link: nothing outside the cache is ever walked into.
    const fs::file_type type = entry->symlink_status(error).type();
    if (error) break;
    (type == fs::file_type::directory ? folders : files).push_back(entry->path());
  }
  if (error) throw FileError("cannot list the folder", folder, error);
  for (const auto& sub : folders) empty_bottom_up(sub);
  for (const auto& file : files) remove_one(file);
  for (const auto& sub : folders) remove_one(sub);
}

std::string gone_message(const std::string& id) {
  return "can't download " + id + ": the site answered that the page is gone";
}

// Whether an answer goes into the cache. The rate-limit notice counts only on what is no
// page of a person: a profile or friend list that holds it in a post is stored like any
// other. The site's login form (a lost session) is never stored, or every later run would
// read it again.
bool is_page_to_store(std::string_view body, const std::string& cache_name) {
  if (cache_name == "friend" && has_friend_list(body)) return true;
  const ProfilePageKind kind = profile_page_kind(body);
  if (kind == ProfilePageKind::wrong_password) throw WrongPassword();
  if (cache_name == "profile" && kind == ProfilePageKind::person) return true;
  return !is_rate_limit_page(body);
}

}  // namespace

bool is_rate_limit_page(std::string_view body) {
  for (auto at = body.find(kTooFast); at != std::string_view::npos;
       at = body.find(kTooFast, at + 1)) {
    const std::string_view after = body.substr(at + kTooFast.size());
    if (after.size() >= 3 && after.substr(0, 3).find('\n') == std::string_view::npos) return true;
  }
  return false;
}

DataHolder::DataHolder(std::string folder, const Session& session, Sleeper& sleeper)
    : folder_(std::move(folder)), session_(session), sleeper_(sleeper) {}

void DataHolder::begin_run(const std::string& account_id) {
  account_id_ = account_id;
  gone_.clear();
}

std::string_view DataHolder::fetch(const std::string& id, const std::string& cache_name, int pause,
                                   std::string& storage) {
  check_person_id(id);
  const fs::path path = folder_ + id + "/" + cache_name + ".html";
  size_t size = 0;
  if (read_cached(path, storage, size)) return {storage.data(), size};
  const std::string key = id + "/" + cache_name;
  if (gone_.contains(key)) throw PageGone(gone_message(id));
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    sleeper_.pause(static_cast<double>(attempt) * pause);
    try {
      if (auto answer = load_page(id, cache_name + ".php")) put_page(id, *answer, cache_name);
    } catch (const PageGone&) {
      // The account's own pages cannot be done without: they keep their attempts.
      if (id == account_id_) continue;
      gone_.insert(key);
      throw;
    }
    if (read_cached(path, storage, size)) return {storage.data(), size};
  }
  throw DownloadError("can't download " + id);
}

bool DataHolder::has_stored(const std::string& id, const std::string& cache_name) const {
  check_person_id(id);
  std::error_code error;
  const fs::file_type type =
      fs::symlink_status(folder_ + id + "/" + cache_name + ".html", error).type();
  return !error && type != fs::file_type::not_found;
}

bool DataHolder::read_stored(const std::string& id, const std::string& cache_name,
                             std::string& page) const {
  check_person_id(id);
  return read_cached(folder_ + id + "/" + cache_name + ".html", page);
}

void DataHolder::put_page(const std::string& id, const std::string& body,
                          const std::string& cache_name) {
  // The folder comes first, so that it exists even when nothing is stored.
  const fs::path folder = person_folder(folder_, id);
  if (!is_page_to_store(body, cache_name)) return;
  // A crash or a full disk never leaves a partial page that a later run would serve as stored.
  write_file_atomically(folder / (cache_name + ".html"), body);
}

std::optional<std::string> DataHolder::load_page(const std::string& id,
                                                 const std::string& page_name) {
  const std::string what = "the request for " + page_name + " of id " + id;
  try {
    return session_.get(page_name, build_query({{"id", id}}));
  } catch (const Stopped&) {
    throw;
  } catch (const RequestError& failure) {
    write_error_log(failure, what);
    if (failure.status() == 404 || failure.status() == 410) throw PageGone(gone_message(id));
    return std::nullopt;
  } catch (const std::exception& failure) {
    write_error_log(failure, what);
    return std::nullopt;
  }
}

std::unique_ptr<PersonData> DataHolder::get_personal_of(const std::string& id) {
  std::string_view page;
  try {
    page = fetch(id, "profile", kProfilePause, page_buffer());
  } catch (const PageGone&) {
    return nullptr;
  }
  return parse_personal_page(page);
}

FriendList DataHolder::get_friends_of(const std::string& id, bool nocache) {
  if (nocache) {
    check_person_id(id);
    std::error_code ignored;
    fs::remove(folder_ + id + "/friend.html", ignored);
  }
  std::string_view page;
  try {
    page = fetch(id, "friend", kFriendListPause, page_buffer());
  } catch (const PageGone&) {
    return {};
  }
  return parse_friends_page(page);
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
  empty_bottom_up(root);
}

}  // namespace krugovid
