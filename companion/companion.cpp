#include "companion/companion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "access/atomic_file.h"
#include "access/file_error.h"
#include "report/builtin_head_page.h"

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

std::string html_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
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

std::string reports_page(const ReportStore& store) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Круговид: отчёты</title>\n</head>\n<body>\n<h1>Отчёты</h1>\n";
  const auto entries = store.list();
  if (entries.empty()) {
    html += "<p>Отчётов пока нет.</p>\n";
  } else {
    html += "<table>\n<tr><th>id</th><th>Имя</th><th>Размер</th></tr>\n";
    for (const auto& e : entries) {
      html += "<tr><td><a href=\"" + e.idnum + "\">" + e.idnum + "</a></td><td>" +
              html_escaped(e.username) + "</td><td>" + std::to_string(e.size) + "</td></tr>\n";
    }
    html += "</table>\n";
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

ReportStore::ReportStore(fs::path folder) : folder_(std::move(folder)) {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) throw FileError("cannot make the folder", folder_, error);
}

void ReportStore::save(const Upload& upload) {
  if (!is_id(upload.idnum)) throw std::invalid_argument("not a user id");
  if (upload.username.size() > kMaxNameBytes) throw std::invalid_argument("name too long");
  write_file_atomically(folder_ / (upload.idnum + ".html"), stored_form(upload));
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

std::vector<ReportStore::Entry> ReportStore::list() const {
  std::vector<Entry> entries;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder_, error)) {
    const fs::path& path = item.path();
    const std::string id = path.stem().string();
    if (path.extension() != ".html" || !is_id(id)) continue;
    // Only the head is read, and the size taken from the same open file, which a new
    // upload may replace by its name meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    std::string head(kMagic.size() + 8 + kMaxNameBytes, '\0');
    const ssize_t got = ::read(fd, head.data(), head.size());
    struct stat info {};
    const bool stat_ok = ::fstat(fd, &info) == 0;
    ::close(fd);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const auto parsed = parse_head(head);
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (!parsed || !stat_ok || size < parsed->second) continue;  // not a stored upload
    entries.push_back({id, parsed->first, size - parsed->second});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.idnum.size() != b.idnum.size() ? a.idnum.size() < b.idnum.size() : a.idnum < b.idnum;
  });
  return entries;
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
        return total <= options.max_report_bytes + kFormSlack;
      });
      if (total > options.max_report_bytes + kFormSlack)
        return answer(413, "the upload is too large");
      return answer(400, "the upload must be a multipart form");
    }
    try {
      Upload upload = reader.finish();
      if (!complete) return answer(400, "the multipart form is malformed");
      store.save(upload);
      answer(200, "stored");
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
  server.Get("/reports/", [&store](const httplib::Request&, httplib::Response& res) {
    res.set_content(reports_page(store), kHtml);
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
