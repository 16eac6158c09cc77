#include "companion/companion.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "access/atomic_file.h"

namespace krugovid::companion {

namespace fs = std::filesystem;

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

Upload read_upload(const httplib::Request& req, std::size_t max_body) {
  if (!req.is_multipart_form_data()) throw UploadRejected("the upload must be a multipart form");
  auto field = [&](const char* name) -> const std::string& {
    auto it = req.files.find(name);
    if (it == req.files.end()) throw UploadRejected(std::string("missing field ") + name);
    return it->second.content;
  };
  Upload upload{field("username"), field("idnum"), field("upload_file")};
  if (!is_id(upload.idnum)) throw UploadRejected("idnum must be 1 to 20 digits");
  if (upload.username.size() > kMaxNameBytes) throw UploadRejected("username is too long");
  if (upload.body.size() > max_body) {
    throw UploadRejected("the report is larger than " + std::to_string(max_body) + " bytes");
  }
  return upload;
}

ReportStore::ReportStore(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
}

void ReportStore::save(const Upload& upload) {
  if (!is_id(upload.idnum)) throw std::invalid_argument("not a user id");
  // The name first: a listed report (its .html present) always has its name beside it.
  write_file_atomically(folder_ / (upload.idnum + ".name"), upload.username);
  write_file_atomically(folder_ / (upload.idnum + ".html"), upload.body);
}

std::optional<std::string> ReportStore::body(const std::string& idnum) const {
  if (!is_id(idnum)) return std::nullopt;
  return read_whole(folder_ / (idnum + ".html"));
}

std::vector<ReportStore::Entry> ReportStore::list() const {
  std::vector<Entry> entries;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder_, error)) {
    const fs::path& path = item.path();
    const std::string id = path.stem().string();
    if (path.extension() != ".html" || !is_id(id)) continue;
    std::error_code size_error;
    const auto size = fs::file_size(path, size_error);
    if (size_error) continue;  // replaced or removed meanwhile
    entries.push_back({id, read_whole(folder_ / (id + ".name")).value_or(""), size});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.idnum.size() != b.idnum.size() ? a.idnum.size() < b.idnum.size() : a.idnum < b.idnum;
  });
  return entries;
}

void install_companion(httplib::Server& server, ReportStore& store, CompanionOptions options) {
  // Room for the form's other parts; a request beyond it gets 413 from the library.
  server.set_payload_max_length(options.max_report_bytes + (std::size_t{1} << 20));

  server.Get("/head.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(head_page()), kHtml);
  });

  server.Post("/upload.cgi",
              [&store, options](const httplib::Request& req, httplib::Response& res) {
                try {
                  store.save(read_upload(req, options.max_report_bytes));
                  res.set_content("stored\n", kText);
                } catch (const UploadRejected& e) {
                  res.status = 400;
                  res.set_content(std::string(e.what()) + "\n", kText);
                } catch (const std::exception&) {
                  res.status = 500;
                  res.set_content("the report could not be stored\n", kText);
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
