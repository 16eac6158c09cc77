#include "access/data_holder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "access/atomic_file.h"
#include "access/error_log.h"
#include "pages/friends_reader.h"
#include "pages/profile_reader.h"

namespace krugovid {
namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 11;

// "Слишком быстро" in cp1251.
constexpr std::string_view kTooFast = "\xD1\xEB\xE8\xF8\xEA\xEE\xEC \xE1\xFB\xF1\xF2\xF0\xEE";

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the cached page " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read the cached page " + path.string());
  return std::move(bytes).str();
}

// Ids come from digit runs of the site's pages; anything that could leave the cache root is
// refused all the same.
void check_id(const std::string& id) {
  if (id == "." || id == ".." || id.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    throw std::invalid_argument("not a person's id: " + id);
}

// Removes the files of `folder`, then its subfolders, each after everything below it.
void empty_bottom_up(const fs::path& folder) {
  std::vector<fs::path> files, folders;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // A link is removed as a link: nothing outside the cache is ever walked into.
    if (entry.is_directory() && !entry.is_symlink())
      folders.push_back(entry.path());
    else
      files.push_back(entry.path());
  }
  for (const auto& sub : folders) empty_bottom_up(sub);
  for (const auto& file : files) fs::remove(file);
  for (const auto& sub : folders) fs::remove(sub);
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

std::string DataHolder::get_page(const std::string& id, const std::string& cache_name, int pause) {
  check_id(id);
  const fs::path page = folder_ + id + "/" + cache_name + ".html";
  if (fs::exists(page)) return read_whole(page);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    sleeper_.pause(static_cast<double>(attempt) * pause);
    if (auto answer = load_page(id, cache_name + ".php")) put_page(id, *answer, cache_name);
    if (fs::exists(page)) return read_whole(page);
  }
  throw DownloadError("can't download " + id);
}

void DataHolder::put_page(const std::string& id, const std::string& body,
                          const std::string& cache_name) {
  check_id(id);
  // The folder comes first, so that it exists even when nothing is stored.
  fs::create_directories(folder_ + id);
  if (is_rate_limit_page(body)) return;
  // A crash or a full disk never leaves a partial page that a later run would serve as stored.
  write_file_atomically(folder_ + id + "/" + cache_name + ".html", body);
}

std::optional<std::string> DataHolder::load_page(const std::string& id,
                                                 const std::string& page_name) {
  try {
    return session_.get(page_name, build_query({{"id", id}}));
  } catch (const std::exception& failure) {
    write_error_log(failure, "the request for " + page_name + " of id " + id);
    return std::nullopt;
  }
}

std::unique_ptr<PersonData> DataHolder::get_personal_of(const std::string& id) {
  return parse_personal_page(get_page(id, "profile", 3));
}

FriendNames DataHolder::get_friends_of(const std::string& id, bool nocache) {
  if (nocache) {
    check_id(id);
    std::error_code ignored;
    fs::remove(folder_ + id + "/friend.html", ignored);
  }
  return parse_friends_page(get_page(id, "friend", 1));
}

void DataHolder::delete_all() {
  const fs::path root = folder_;
  if (!fs::is_directory(root)) return;
  empty_bottom_up(root);
}

}  // namespace krugovid
