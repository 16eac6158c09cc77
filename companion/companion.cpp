#include "companion/companion.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "access/atomic_file.h"
#include "access/file_error.h"
#include "report/builtin_head_page.h"
#include "report/html_escape.h"

namespace krugovid::companion {

namespace fs = std::filesystem;

std::string_view head_page() { return builtin_head_page(); }

namespace {

const char kHtml[] = "text/html; charset=utf-8";
const char kText[] = "text/plain; charset=utf-8";
constexpr std::size_t kMaxIdDigits = 20;
constexpr std::size_t kMaxNameBytes = 1024;

bool is_id(const std::string& s) {
  return !s.empty() && s.size() <= kMaxIdDigits &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A stored upload: "krugovid-upload 1\n", the name's length in bytes, "\n", the name, the body.
constexpr std::string_view kMagic = "krugovid-upload 1\n";
constexpr std::size_t kFormSlack = std::size_t{1} << 20;

std::string stored_form(const Upload& upload) {
  std::string bytes(kMagic);
  bytes += std::to_string(upload.username.size()) + "\n";
  bytes += upload.username;
  bytes += upload.body;
  return bytes;
}

// The name and where the body begins, from the first bytes of a stored upload.
std::optional<std::pair<std::string, std::size_t>> parse_head(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  const std::size_t digits = kMagic.size();
  const std::size_t end = bytes.find('\n', digits);
  if (end == std::string_view::npos || end == digits || end - digits > 4) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = digits; i < end; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(bytes[i] - '0');
  }
  if (length > kMaxNameBytes || bytes.size() - end - 1 < length) return std::nullopt;
  return std::make_pair(std::string(bytes.substr(end + 1, length)), end + 1 + length);
}

// Blocks of this size are what a file takes on a disk, however small it is.
constexpr std::uintmax_t kBlock = 4096;

std::uintmax_t charged(std::uintmax_t file_size) {
  return std::max<std::uintmax_t>(1, (file_size + kBlock - 1) / kBlock) * kBlock;
}

// A temporary beside a report, "ID.html.part-PID-N" as AtomicFile names them, of a process
// that is gone: a crash left it. One of a live process may be an upload being written.
bool left_by_a_crash(const std::string& name) {
  const auto part = name.find(".html.part-");
  if (part == std::string::npos || !is_id(name.substr(0, part))) return false;
  const char* digits = name.data() + part + std::string_view(".html.part-").size();
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits, name.data() + name.size(), pid);
  if (error != std::errc() || end == digits || *end != '-' || pid <= 0) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The page number asked for by "?page=N", 1 when none or none that reads.
std::size_t page_asked(const httplib::Request& req) {
  const std::string text = req.get_param_value("page");
  std::size_t page = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  return error == std::errc() && end == text.data() + text.size() && page > 0 ? page : 1;
}

std::string reports_page(const ReportStore& store, std::size_t page, std::size_t per_page) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Круговид: отчёты</title>\n</head>\n<body>\n<h1>Отчёты</h1>\n";
  const std::size_t total = store.count();
  if (total == 0) return html + "<p>Отчётов пока нет.</p>\n</body>\n</html>\n";
  const std::size_t pages = (total + per_page - 1) / per_page;
  page = std::min(page, pages);
  html += "<p>Отчётов: " + std::to_string(total) + ", страница " + std::to_string(page) + " из " +
          std::to_string(pages) + ".</p>\n";
  html += "<table>\n<tr><th>id</th><th>Имя</th><th>Размер</th></tr>\n";
  for (const auto& e : store.list((page - 1) * per_page, per_page)) {
    html += "<tr><td><a href=\"" + e.idnum + "\">" + e.idnum + "</a></td><td>" +
            html_escape_all(e.username) + "</td><td>" + std::to_string(e.size) + "</td></tr>\n";
  }
  html += "</table>\n";
  if (pages > 1) {
    html += "<p>";
    if (page > 1) html += "<a href=\"?page=" + std::to_string(page - 1) + "\">← назад</a> ";
    if (page < pages) html += "<a href=\"?page=" + std::to_string(page + 1) + "\">дальше →</a>";
    html += "</p>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace

UploadReader::UploadReader(std::size_t max_body) : max_body_(max_body) {}

bool UploadReader::begin_part(const std::string& name) {
  const struct {
    const char* name;
    std::string* field;
    std::size_t cap;
  } known[] = {
      // One byte over a cap is kept, so that finish() can tell what was too long.
      {"username", &upload_.username, kMaxNameBytes + 1},
      {"idnum", &upload_.idnum, kMaxIdDigits + 1},
      {"upload_file", &upload_.body, max_body_},
  };
  field_ = nullptr;
  for (std::size_t i = 0; i < std::size(known); ++i) {
    if (name != known[i].name) continue;
    if (seen_[i]) return false;
    seen_[i] = true;
    field_ = known[i].field;
    field_cap_ = known[i].cap;
  }
  return true;
}

bool UploadReader::add(const char* data, std::size_t size) {
  total_ += size;
  if (total_ > max_body_ + kFormSlack) too_large_ = true;
  if (field_ != nullptr) {
    if (field_ == &upload_.body && field_->size() + size > field_cap_) too_large_ = true;
    if (!too_large_) field_->append(data, std::min(size, field_cap_ - field_->size()));
  }
  return !too_large_;
}

Upload UploadReader::finish() {
  if (too_large_)
    throw UploadTooLarge("the report is larger than " + std::to_string(max_body_) + " bytes");
  const char* names[] = {"username", "idnum", "upload_file"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (!seen_[i]) throw UploadRejected(std::string("missing field ") + names[i]);
  }
  if (!is_id(upload_.idnum)) throw UploadRejected("idnum must be 1 to 20 digits");
  if (upload_.username.size() > kMaxNameBytes) throw UploadRejected("username is too long");
  return std::move(upload_);
}

ReportStore::ReportStore(fs::path folder, std::uintmax_t quota)
    : folder_(std::move(folder)), quota_(quota) {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) throw FileError("cannot make the folder", folder_, error);
  fs::directory_iterator item(folder_, error);
  for (const fs::directory_iterator end; !error && item != end; item.increment(error)) {
    const fs::path& path = item->path();
    const std::string name = path.filename().string();
    if (left_by_a_crash(name)) {
      std::error_code ignored;
      fs::remove(path, ignored);
      continue;
    }
    const std::string id = path.stem().string();
    if (path.extension() != ".html" || !is_id(id)) continue;
    if (auto indexed = read_entry(id)) {
      used_ += indexed->charged;
      index_[id] = std::move(*indexed);
    }
  }
  if (error) throw FileError("cannot list the folder", folder_, error);
}

void ReportStore::save(const Upload& upload) {
  if (!is_id(upload.idnum)) throw std::invalid_argument("not a user id");
  if (upload.username.size() > kMaxNameBytes) throw std::invalid_argument("name too long");
  const std::string bytes = stored_form(upload);
  const std::uintmax_t charge = charged(bytes.size());
  {
    // Room is taken before the file is written, so that uploads at once cannot share it.
    const std::lock_guard lock(mutex_);
    const auto old = index_.find(upload.idnum);
    const std::uintmax_t freed = old == index_.end() ? 0 : old->second.charged;
    if (used_ + reserved_ + charge > quota_ + freed)
      throw StorageFull("the stored reports would take more than " + std::to_string(quota_) +
                        " bytes");
    reserved_ += charge;
  }
  try {
    AtomicFile file(folder_ / (upload.idnum + ".html"));
    file.write(bytes);
    file.commit();
  } catch (...) {
    const std::lock_guard lock(mutex_);
    reserved_ -= charge;
    throw;
  }
  // The index takes what the file under the id holds now, read under the lock: whatever order
  // concurrent uploads to one id were renamed in, the last to look finds the last one.
  const std::lock_guard lock(mutex_);
  reserved_ -= charge;
  std::optional<Indexed> stored = read_entry(upload.idnum);
  const auto old = index_.find(upload.idnum);
  used_ -= old == index_.end() ? 0 : old->second.charged;
  if (!stored) {
    if (old != index_.end()) index_.erase(old);  // removed by hand meanwhile
    return;
  }
  used_ += stored->charged;
  index_[upload.idnum] = std::move(*stored);
}

std::optional<ReportStore::Indexed> ReportStore::read_entry(const std::string& idnum) const {
  // Only the head is read, and the size taken from the same open file.
  const int fd = ::open((folder_ / (idnum + ".html")).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string head(kMagic.size() + 8 + kMaxNameBytes, '\0');
  const ssize_t got = ::read(fd, head.data(), head.size());
  struct stat info {};
  const bool stat_ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const auto parsed = parse_head(head);
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (!parsed || !stat_ok || size < parsed->second) return std::nullopt;  // no stored upload
  return Indexed{{idnum, parsed->first, size - parsed->second}, charged(size)};
}

std::optional<ReportStore::Stored> ReportStore::load(const std::string& idnum) const {
  if (!is_id(idnum)) return std::nullopt;
  const auto bytes = read_whole(folder_ / (idnum + ".html"));
  if (!bytes) return std::nullopt;
  const auto head = parse_head(*bytes);
  if (!head) return std::nullopt;
  return Stored{head->first, bytes->substr(head->second)};
}

std::optional<std::string> ReportStore::body(const std::string& idnum) const {
  auto stored = load(idnum);
  if (!stored) return std::nullopt;
  return std::move(stored->body);
}

std::vector<ReportStore::Entry> ReportStore::list() const { return list(0, count()); }

std::vector<ReportStore::Entry> ReportStore::list(std::size_t first, std::size_t count) const {
  const std::lock_guard lock(mutex_);
  std::vector<Entry> entries;
  if (first >= index_.size()) return entries;
  entries.reserve(std::min(count, index_.size() - first));
  for (auto it = std::next(index_.begin(), static_cast<std::ptrdiff_t>(first));
       it != index_.end() && entries.size() < count; ++it)
    entries.push_back(it->second.entry);
  return entries;
}

std::size_t ReportStore::count() const {
  const std::lock_guard lock(mutex_);
  return index_.size();
}

std::uintmax_t ReportStore::used() const {
  const std::lock_guard lock(mutex_);
  return used_;
}

void install_companion(httplib::Server& server, ReportStore& store, CompanionOptions options) {
  // A body with a length over the caps gets 413 from the library before it is read; one
  // without (chunked) is counted as it arrives by UploadReader.
  server.set_payload_max_length(options.max_report_bytes + kFormSlack);

  server.Get("/head.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(head_page()), kHtml);
  });

  server.Post("/upload.cgi", [&store, options](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& content_reader) {
    const auto answer = [&res](int status, const std::string& text) {
      res.status = status;
      res.set_content(text + "\n", kText);
    };
    const std::size_t cap = options.max_report_bytes + kFormSlack;
    // A length past the cap: the library reads such a body away unseen, so the reader below
    // gets nothing and would take the upload for a malformed form.
    if (req.has_header("Content-Length") &&
        req.get_header_value<uint64_t>("Content-Length") > cap) {
      content_reader([](const char*, size_t) { return false; });
      return answer(413, "the upload is too large");
    }
    UploadReader reader(options.max_report_bytes);
    bool complete = false;
    if (req.is_multipart_form_data()) {
      complete = content_reader(
          [&reader](const httplib::MultipartFormData& part) {
            return reader.begin_part(part.name);
          },
          [&reader](const char* data, size_t size) { return reader.add(data, size); });
    } else {
      // Read and dropped, counted all the same, so that the answer is not cut off.
      std::size_t total = 0;
      content_reader([&](const char*, size_t size) {
        total += size;
        return total <= cap;
      });
      if (total > cap) return answer(413, "the upload is too large");
      return answer(400, "the upload must be a multipart form");
    }
    try {
      Upload upload = reader.finish();
      if (!complete) return answer(400, "the multipart form is malformed");
      store.save(upload);
      answer(200, "stored");
    } catch (const StorageFull&) {
      answer(507, "the server has no room for more reports");
    } catch (const UploadTooLarge& e) {
      answer(413, e.what());
    } catch (const UploadRejected& e) {
      answer(400, complete ? e.what() : "the multipart form is malformed");
    } catch (const std::exception&) {
      answer(500, "the report could not be stored");
    }
  });

  const auto to_list = [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/reports/");
  };
  server.Get("/", to_list);
  server.Get("/reports", to_list);
  server.Get("/reports/", [&store, options](const httplib::Request& req, httplib::Response& res) {
    res.set_content(
        reports_page(store, page_asked(req), std::max<std::size_t>(options.reports_per_page, 1)),
        kHtml);
  });
  server.Get(R"(/reports/(\d+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto body = store.body(req.matches[1].str());
    if (!body) {
      res.status = 404;
      res.set_content("no such report\n", kText);
      return;
    }
    res.set_header("Content-Security-Policy", "sandbox allow-scripts");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(head_page()) + *body, kHtml);
  });
}

}  // namespace krugovid::companion
