/*
 * Turns each HTTP request into an answer for the report server: the header page, a paged list, a
 * stored report, a redirect or the intake of an upload. companion_router() builds one Companion
 * and Companion::route() picks the handler by method and path. Handlers for pages return a
 * finished Answer, whose body is text, a fixed page or a ReportSource that is read piece by piece.
 * An upload gets an UploadBody instead: take() receives the body in pieces, then finish() yields
 * the answer. What lasts between requests is in the ReportStore; the Companion itself stays
 * constant once constructed.
 */
#include "companion/companion.h"

#include <microhttpd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "companion/compression.h"
#include "report/builtin_head_page.h"
#include "report/html_escape.h"

namespace krugovid::companion {

// The list aside, everything here takes the header page from this one function, so /head.html, the
// start of each report and the fingerprint in the ETags agree.
std::string_view head_page() { return builtin_head_page(); }

namespace {

const char kHtml[] = "text/html; charset=utf-8";
const char kText[] = "text/plain; charset=utf-8";
// The header page alone, and the list: nothing but their own inline code, never in a frame.
const char kHeadPolicy[] =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data: blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// Stricter than the header page's policy, because the list has no script, style or image of its
// own.
const char kListPolicy[] =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// What the whole form may carry besides the report.
constexpr std::uint64_t kFormSlack = std::uint64_t{1} << 20;
// A body announced this much over its cap is still read away, so that the client, which
// sends before it reads, gets its 413 instead of a closed connection.
constexpr std::uint64_t kDrainAllowance = std::uint64_t{1} << 20;

// The page number asked for by "?page=N", 1 when none or none that reads.
std::size_t page_asked(const Request& req) {
  const std::string text = req.query("page").value_or("");
  std::size_t page = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  // The whole text must be a number: "2x" stops early, "two" and an empty value do not parse, and
  // an overflowing number gives an error. All of these, and "0", become page 1, so callers may
  // subtract 1 without wrapping.
  return error == std::errc() && end == text.data() + text.size() && page > 0 ? page : 1;
}

// Needs page and per_page of at least 1: page_asked() sees to the first, the Companion constructor
// to the second, which is also a divisor here.
std::string reports_page(const ReportStore& store, std::size_t page, std::size_t per_page) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Круговид: отчёты</title>\n</head>\n<body>\n<h1>Отчёты</h1>\n";
  const std::size_t total = store.count();
  if (total == 0) return html + "<p>Отчётов пока нет.</p>\n</body>\n</html>\n";
  // Rounds up: 5 reports at 2 a page give (5 + 1) / 2 = 3 pages.
  const std::size_t pages = (total + per_page - 1) / per_page;
  // A number past the end shows the last page: 99 of 3 becomes 3, and the list then starts at
  // offset (3 - 1) * 2 = 4, the fifth report.
  page = std::min(page, pages);
  html += "<p>Отчётов: " + std::to_string(total) + ", страница " + std::to_string(page) + " из " +
          std::to_string(pages) + ".</p>\n";
  html += "<table>\n<tr><th>id</th><th>Имя</th><th>Размер</th></tr>\n";
  for (const auto& e : store.list((page - 1) * per_page, per_page)) {
    // The link is relative and leads to /reports/ID only because the list's address ends in a
    // slash. The name comes from the uploader's form, so it is escaped.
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

// "localhost", "app.localhost:8352": names that only ever lead to this machine. A browser
// that kept such a name to HTTPS would do so for every other local server under it.
bool names_this_machine(std::string host) {
  // Must come before the cut at the first colon, which would leave just "[" of "[::1]:8352".
  if (host.starts_with('[')) return false;  // an IPv6 literal, which browsers never pin
  // Drops the port. Without a colon, find() gives npos and the whole name stays.
  host = host.substr(0, host.find(':'));
  // Host names ignore case. The cast to unsigned char is needed because tolower() is undefined for
  // negative values other than EOF.
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.ends_with('.')) host.pop_back();
  // The dot in the suffix keeps "notlocalhost" from matching.
  return host == "localhost" || host.ends_with(".localhost");
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// What every answer carries.
Headers common_headers(const Request& req) {
  Headers headers = {{"X-Content-Type-Options", "nosniff"}};
  // A request without a Host header counts as an outside name and gets the header.
  if (!names_this_machine(req.header("Host").value_or("")))
    headers.emplace_back("Strict-Transport-Security", kStrictTransport);
  return headers;
}

Answer text_answer(Headers headers, int status, std::string text) {
  Answer answer;
  answer.status = status;
  answer.headers = std::move(headers);
  answer.headers.emplace_back("Content-Type", kText);
  answer.text = std::move(text);
  return answer;
}

Answer empty_answer(Headers headers, int status) {
  Answer answer;
  answer.status = status;
  answer.headers = std::move(headers);
  return answer;
}

// A stored report as served: the header page, then the body from the open file.
class ReportSource : public BodySource {
 public:
  ReportSource(std::string_view head, OpenReport report)
      : head_(head), report_(std::move(report)) {}

  // Hands out the next piece, at most max bytes, and 0 at the end. A piece never spans the header
  // page and the body: the call that finishes the former returns short, and the next starts on the
  // file.
  std::size_t read(char* out, std::size_t max) override {
    if (at_ < head_.size()) {
      const std::size_t n = std::min(max, head_.size() - at_);
      std::copy_n(head_.data() + at_, n, out);
      at_ += n;
      return n;
    }
    // With a header page of 1000 bytes, a body of 500 and at_ at 1200, body_at is 200 and 300
    // bytes are left.
    const std::uint64_t body_at = at_ - head_.size();
    const std::uint64_t left = report_.body_size - body_at;
    if (left == 0) return 0;
    for (;;) {
      // pread() takes its position from at_, so the descriptor's own offset plays no part.
      // body_offset skips what the stored file holds before the body.
      const ssize_t n = ::pread(report_.fd.get(), out, std::min<std::uint64_t>(max, left),
                                static_cast<off_t>(report_.body_offset + body_at));
      if (n < 0 && errno == EINTR) continue;
      // An end of file here is an error too: bytes are still due, and size() has already counted
      // them.
      if (n <= 0) throw std::runtime_error("the stored report cannot be read");
      at_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
  }

  std::optional<std::uint64_t> size() const override { return head_.size() + report_.body_size; }

 private:
  // A view, not a copy: the header page's bytes must outlive this source.
  std::string_view head_;
  OpenReport report_;
  // Bytes handed out so far, header page and body counted together.
  std::uint64_t at_ = 0;
};

std::string hex(std::uint64_t value) {
  // Room for the 16 digits of a 64-bit value and the closing NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// FNV-1a: a fingerprint of the header page, so that a new one gives reports new tags.
std::uint64_t fingerprint(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    // Without the cast, a byte above 127 would be sign-extended where char is signed, and change
    // the hash. The multiplication below wraps modulo 2^64, as the algorithm intends.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// True when an If-None-Match header names the tag (or is "*"); weak tags compare as strong.
bool matches(std::string_view if_none_match, const std::string& tag) {
  for (std::size_t at = 0; at < if_none_match.size();) {
    // The last item has no comma after it: end is then the header's length, and at = end + 1 ends
    // the loop.
    const std::size_t end = std::min(if_none_match.find(',', at), if_none_match.size());
    std::string_view item = if_none_match.substr(at, end - at);
    at = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
  }
  return false;
}

// An upload, read as it arrives: the form through libmicrohttpd's post processor into an
// UploadReceiver, counted all the way.
class UploadBody : public BodyReader {
 public:
  UploadBody(const Request& req, ReportStore& store, const CompanionOptions& options,
             Headers headers, std::uint64_t cap, std::uint64_t announced)
      : receiver_(store, options.max_report_bytes),
        headers_(std::move(headers)),
        limit_(std::max(cap, announced)),
        announced_too_large_(announced > cap) {
    // No processor is made, so take() only counts and drops the body, and finish() answers 413.
    if (announced_too_large_) return;
    if (const auto boundary = multipart_boundary(req.header("Content-Type").value_or(""))) {
      // libmicrohttpd keeps `this` for its calls to part(), so the object must stay at one address
      // while the processor lives.
      processor_ = MHD_create_post_processor(req.connection(), 64 * 1024, &UploadBody::part, this);
      if (processor_ != nullptr) end_.emplace(*boundary);
    }
  }

  ~UploadBody() override {
    // Reached when the upload breaks off before finish(). It runs before the members are
    // destroyed, so receiver_ is still there while the processor goes.
    if (processor_ != nullptr) MHD_destroy_post_processor(processor_);
  }

  bool take(std::string_view bytes) override {
    received_ += bytes.size();
    // Only a chunked body gets here: one with a length is never longer than it.
    if (received_ > limit_) return false;
    // Returns true although the bytes are dropped: the rest of the body is read away and finish()
    // still gets to answer.
    if (processor_ == nullptr || stopped_) return true;
    // What follows the form's end is no part of it.
    const std::size_t form = end_->take(bytes);
    if (form > 0 && MHD_post_process(processor_, bytes.data(), form) != MHD_YES) stopped_ = true;
    return true;
  }

  Answer finish() override {
    // Asked first, because processor_ is null in this case too and the next check would answer
    // 400.
    if (announced_too_large_) return answer(413, "the upload is too large");
    if (processor_ == nullptr) return answer(400, "the upload must be a multipart form");
    bool complete = !stopped_ && end_->reached();
    // The destroy call stands left of && so that it runs even for a form already known to be
    // incomplete. Its result tells whether parsing ended properly.
    complete = MHD_destroy_post_processor(processor_) == MHD_YES && complete;
    // Keeps the destructor from destroying the processor a second time.
    processor_ = nullptr;
    try {
      // Called for an incomplete form as well: the receiver's exception picks the status. The
      // handler for std::exception has to stay last, since handlers are tried in order.
      receiver_.finish(complete);
      return answer(200, "stored");
    } catch (const StorageFull&) {
      return answer(507, "the server has no room for more reports");
    } catch (const UploadTooLarge& e) {
      return answer(413, e.what());
    } catch (const UploadRejected& e) {
      return answer(400, e.what());
    } catch (const std::exception&) {
      return answer(500, "the report could not be stored");
    }
  }

 private:
  // Static, as a C callback has to be; cls is the `this` given to the constructor's call. A long
  // value arrives in several calls, with offset telling where each piece belongs. MHD_NO ends the
  // parsing, upon which take() sets stopped_.
  static MHD_Result part(void* cls, MHD_ValueKind, const char* key, const char*, const char*,
                         const char*, const char* data, std::uint64_t offset, std::size_t size) {
    auto* self = static_cast<UploadBody*>(cls);
    // An empty value may come without any bytes at all.
    const std::string_view bytes = size == 0 ? std::string_view() : std::string_view(data, size);
    return self->receiver_.field(key == nullptr ? "" : key, offset, bytes) ? MHD_YES : MHD_NO;
  }

  Answer answer(int status, const std::string& text) {
    return text_answer(headers_, status, text + "\n");
  }

  UploadReceiver receiver_;
  Headers headers_;
  // The larger of cap and announced length, so a body announced slightly too large can be drained
  // to its end.
  std::uint64_t limit_;
  bool announced_too_large_;
  // Owned. Null if the upload was announced too large, has no boundary or got no processor, and
  // after finish().
  MHD_PostProcessor* processor_ = nullptr;
  // Set whenever the constructor obtained a processor, which is why take() and finish() use it
  // after checking processor_ alone.
  std::optional<FormEnd> end_;
  std::uint64_t received_ = 0;
  bool stopped_ = false;
};

class Companion {
 public:
  Companion(ReportStore& store, CompanionOptions options)
      : store_(store),
        options_(options),
        head_gzip_(gzip(head_page())),
        head_tag_(hex(fingerprint(head_page()))) {
    // A page size of 0 would divide by zero in reports_page().
    options_.reports_per_page = std::max<std::size_t>(options_.reports_per_page, 1);
  }

  Route route(const Request& req) const {
    Headers headers = common_headers(req);
    const std::string_view path = req.path();
    const std::string_view method = req.method();
    if (method == "POST" && path == "/upload.cgi") return upload(req, std::move(headers));
    if (method != "GET" && method != "HEAD") {
      static constexpr std::string_view kKnown[] = {"POST",    "PUT",   "DELETE", "CONNECT",
                                                    "OPTIONS", "TRACE", "PATCH",  "PRI"};
      const bool known =
          std::find(std::begin(kKnown), std::end(kKnown), method) != std::end(kKnown);
      // POST is among the known methods for the sake of other paths: a POST to /reports/ is 404,
      // while an unheard-of method is 400.
      return empty_answer(std::move(headers), known ? 404 : 400);
    }
    if (path == "/head.html") return head(req, std::move(headers));
    if (path == "/" || path == "/reports") {
      Answer answer = empty_answer(std::move(headers), 302);
      answer.headers.emplace_back("Location", "/reports/");
      return answer;
    }
    if (path == "/reports/") return list(req, std::move(headers));
    constexpr std::string_view kReports = "/reports/";
    // Only a non-empty run of digits counts as an id, so no slash or dot from the path reaches the
    // store.
    if (path.starts_with(kReports) && path.size() > kReports.size() &&
        path.find_first_not_of("0123456789", kReports.size()) == std::string_view::npos)
      return report(req, std::string(path.substr(kReports.size())), std::move(headers));
    return empty_answer(std::move(headers), 404);
  }

 private:
  static bool gzipped(const Request& req) {
    return accepts_gzip(req.header("Accept-Encoding").value_or(""));
  }

  Answer head(const Request& req, Headers headers) const {
    Answer answer = page_answer(std::move(headers), kHeadPolicy);
    if (gzipped(req)) {
      answer.headers.emplace_back("Content-Encoding", "gzip");
      // Compressed once, in the constructor, whereas the list is compressed anew for each request.
      answer.fixed = head_gzip_;
    } else {
      answer.fixed = head_page();
    }
    return answer;
  }

  Answer list(const Request& req, Headers headers) const {
    Answer answer = page_answer(std::move(headers), kListPolicy);
    answer.text = reports_page(store_, page_asked(req), options_.reports_per_page);
    if (gzipped(req)) {
      answer.headers.emplace_back("Content-Encoding", "gzip");
      answer.text = gzip(answer.text);
    }
    return answer;
  }

  static Answer page_answer(Headers headers, const char* policy) {
    Answer answer;
    answer.headers = std::move(headers);
    answer.headers.insert(answer.headers.end(), {{"Content-Type", kHtml},
                                                 {"Content-Security-Policy", policy},
                                                 {"Vary", "Accept-Encoding"}});
    return answer;
  }

  Answer report(const Request& req, const std::string& id, Headers headers) const {
    std::optional<OpenReport> stored = store_.open(id);
    if (!stored) return text_answer(std::move(headers), 404, "no such report\n");
    const bool gz = gzipped(req);
    // The file's identity and the header page's: either changing makes another page.
    const std::string tag = "\"" + hex(stored->inode) + "-" + hex(stored->body_size) + "-" +
                            hex(static_cast<std::uint64_t>(stored->modified_ns)) + "-" + head_tag_ +
                            (gz ? "-gz" : "") + "\"";
    // Added before the tag is compared, so that a 304 carries them too. "no-cache" lets a browser
    // keep the page but makes it ask again with the tag before each use.
    headers.insert(headers.end(),
                   {{"ETag", tag}, {"Vary", "Accept-Encoding"}, {"Cache-Control", "no-cache"}});
    if (matches(req.header("If-None-Match").value_or(""), tag))
      return empty_answer(std::move(headers), 304);
    Answer answer;
    answer.headers = std::move(headers);
    answer.headers.insert(answer.headers.end(),
                          {{"Content-Type", kHtml}, {"Content-Security-Policy", kReportPolicy}});
    // Moves the open file out of `stored`, so the tag has to be built before this.
    answer.stream = std::make_unique<ReportSource>(head_page(), std::move(*stored));
    if (gz) {
      answer.headers.emplace_back("Content-Encoding", "gzip");
      answer.stream = std::make_unique<GzipSource>(std::move(answer.stream));
    }
    return answer;
  }

  Route upload(const Request& req, Headers headers) const {
    // With the default 20 MiB report limit, cap is 21 MiB. A length up to that is parsed, one
    // above it up to 22 MiB is drained and then refused, and a larger one is refused at once.
    const std::uint64_t cap = options_.max_report_bytes + kFormSlack;
    // Stays 0 for a chunked body, which has no length; the count in UploadBody::take() then
    // enforces the cap.
    std::uint64_t announced = 0;
    if (const auto length = req.header("Content-Length")) {
      std::from_chars(length->data(), length->data() + length->size(), announced);
      // Far past the cap: refused before a byte of it is read, and the connection closed.
      if (announced > cap + kDrainAllowance)
        return text_answer(std::move(headers), 413, "the upload is too large\n");
    }
    return std::make_unique<UploadBody>(req, store_, options_, std::move(headers), cap, announced);
  }

  ReportStore& store_;
  CompanionOptions options_;
  std::string head_gzip_;
  std::string head_tag_;
};

}  // namespace

Router companion_router(ReportStore& store, CompanionOptions options) {
  // Copies of the returned function share this one Companion, so the header page is compressed and
  // fingerprinted once, and it lives as long as the last copy.
  auto companion = std::make_shared<const Companion>(store, options);
  return [companion](const Request& req) { return companion->route(req); };
}

}  // namespace krugovid::companion
