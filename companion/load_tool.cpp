// krugovid-companion-load: a bounded load on a companion server on this machine: many
// uploads at once, good and malformed, from loopback addresses of its own (127.0.0.1,
// 127.0.0.2, ...), then a check that every stored report is whole.
//
// It judges what the server does, not how fast this machine is: every answer must be one the
// companion gives for that request (a 503 with Retry-After counts as right: the server is
// full), every stored report whole, the server up and, with --max-memory, its peak memory
// within bounds. A connection or TLS handshake that fails or times out on the client's side
// is tried again a few times and then reported, not counted against the server. The timings
// are printed for the benchmark (make bench-companion).
#include <curl/curl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "companion/companion.h"

namespace {

using Clock = std::chrono::steady_clock;
using krugovid::companion::kMaxReportBytes;

const char kUsage[] =
    "usage: krugovid-companion-load --port N --ca FILE --storage DIR [--pid PID]\n"
    "                               [--uploads N] [--rounds N] [--addresses K]\n"
    "                               [--max-memory MIB]\n"
    "  sends N uploads per round (at most 4000 in all), all N at once (at most 512), to\n"
    "  https://localhost:PORT from 127.0.0.1 .. 127.0.0.K (default 10), then checks the\n"
    "  reports stored in DIR. With --pid it follows that server's memory and checks that it\n"
    "  is still up; with --max-memory its peak (VmHWM) must stay within MIB.\n";

constexpr std::size_t kMaxRequests = 4000;
constexpr std::size_t kMaxConcurrency = 512;
// Counts tries in all, the first included: a transfer that never gets a TLS session is started
// four times at most.
constexpr int kAttempts = 4;  // for a connection or handshake that fails on our side
const std::string kBoundary = "load-boundary-7Qx";
// A chunked upload past the cap is cut by the server; it offers this much at most.
constexpr std::uint64_t kChunkedOffer = std::uint64_t{100} << 20;
// Compared with the bytes handed to libcurl, some of which may still sit in buffers when the
// connection closes, so it leaves room above what the server has read.
constexpr std::uint64_t kCutEarlyEnough = std::uint64_t{40} << 20;

// What one request sends and what it must get back.
enum class Kind {
  good,
  truncated,
  garbage,
  missing_field,
  bad_id,
  too_large_announced,
  too_large_chunked
};
// Request n takes entry n % 10, so the order here fixes the mix: four in ten are good. Numbering
// runs on across rounds, so small rounds still reach the later kinds: with --uploads 3 the first
// round is all good and the second sends truncated, garbage and missing field.
constexpr Kind kKinds[] = {Kind::good,
                           Kind::good,
                           Kind::good,
                           Kind::truncated,
                           Kind::garbage,
                           Kind::missing_field,
                           Kind::bad_id,
                           Kind::good,
                           Kind::too_large_announced,
                           Kind::too_large_chunked};

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::good:
      return "good";
    case Kind::truncated:
      return "truncated";
    case Kind::garbage:
      return "garbage";
    case Kind::missing_field:
      return "missing field";
    case Kind::bad_id:
      return "bad id";
    case Kind::too_large_announced:
      return "too large";
    case Kind::too_large_chunked:
      return "too large, chunked";
  }
  return "?";
}

// The one status that counts as right for a kind; finished() also lets a 503 with Retry-After
// pass.
long expected_status(Kind kind) {
  switch (kind) {
    case Kind::good:
      return 200;
    case Kind::too_large_announced:
    case Kind::too_large_chunked:
      return 413;
    default:
      return 400;
  }
}

// A report whose bytes tell whose it is, so that a body stored with another's name shows.
std::string report_of(const std::string& name) {
  // The text depends on the name alone, so main() can rebuild it from a stored username and
  // compare, with no record of what was sent. Both calls must happen in one process, because
  // std::hash promises equal values only within a single run.
  std::string body = "report of " + name + "\n";
  // Sizes spread from 2000 to 61999 bytes. The loop appends whole copies of the name, so the body
  // may pass the chosen size: for "load-7" each copy is 7 bytes, hence at most 6 bytes over.
  const std::size_t size = 2000 + std::hash<std::string>{}(name) % 60000;
  while (body.size() < size) body += name + ";";
  return body;
}

// The boundary line comes first and the value ends with CRLF, so parts can be joined directly and
// the next boundary starts on its own line. The value is not escaped and must not contain the
// boundary.
std::string part(const std::string& name, const std::string& value, bool file = false) {
  std::string p = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  if (file) p += "; filename=\"tmp\"\r\nContent-Type: application/octet-stream";
  return p + "\r\n\r\n" + value + "\r\n";
}

std::string form(const std::string& name, const std::string& id, const std::string& body) {
  return part("username", name) + part("idnum", id) + part("submit", "true") +
         part("upload_file", body, true) + "--" + kBoundary + "--\r\n\r\n";
}

// The field is matched as a prefix and must include its colon: for "VmRSS:" the line "VmRSS:
// 1234 kB" gives 1234, as atol skips the blanks and stops before the unit. The result is -1 when
// the process is gone or the line is absent.
long memory_kb(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

// One upload: its body is made as it is sent (a head, so many filler bytes, a tail), so that
// the large ones take no memory here either.
struct Transfer {
  std::size_t n = 0;
  Kind kind = Kind::good;
  int attempt = 1;
  std::string head, tail;
  std::uint64_t filler = 0;
  char fill = 'r';
  bool chunked = false;
  // Position in the body as a whole, head, filler and tail counted together; send_body() advances
  // it and finished() reads it to see how much was taken.
  std::uint64_t sent = 0;
  Clock::time_point started;
  bool retry_after = false;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string source;  // "host!127.0.0.N"
  std::string error;
  // The handle goes before the header list, which libcurl does not copy and the handle still
  // points to. By then the handle must have left the multi handle, as round() sees to.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

// The read callback of libcurl. It treats head, filler and tail as one stream and finds its place
// from t->sent, so a call may begin and end anywhere. With a head of 300 bytes, a filler of 1000,
// sent at 290 and room for 100, it copies 10 bytes of head, then 90 of filler, and leaves sent at
// 380.
std::size_t send_body(char* out, std::size_t size, std::size_t count, void* cls) {
  auto* t = static_cast<Transfer*>(cls);
  const std::size_t max = size * count;
  std::size_t n = 0;
  while (n < max) {
    const std::uint64_t at = t->sent;
    if (at < t->head.size()) {
      const std::size_t k = std::min<std::uint64_t>(max - n, t->head.size() - at);
      t->head.copy(out + n, k, at);
      n += k;
      t->sent += k;
    } else if (at < t->head.size() + t->filler) {
      const std::size_t k = std::min<std::uint64_t>(max - n, t->head.size() + t->filler - at);
      std::fill_n(out + n, k, t->fill);
      n += k;
      t->sent += k;
    } else if (at < t->head.size() + t->filler + t->tail.size()) {
      const std::uint64_t from = at - t->head.size() - t->filler;
      const std::size_t k = std::min<std::uint64_t>(max - n, t->tail.size() - from);
      t->tail.copy(out + n, k, from);
      n += k;
      t->sent += k;
    } else {
      // The body is used up. A call that starts here returns 0, which libcurl takes as the end of
      // the upload; for a chunked one that makes it send the closing chunk.
      break;
    }
  }
  return n;
}

// libcurl passes one header line at a time without a terminating zero, hence the copy. Any return
// value other than the full length would abort the transfer.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* cls) {
  const std::string line(data, size * count);
  if (line.size() >= 12 && curl_strnequal(line.c_str(), "Retry-After:", 12))
    static_cast<Transfer*>(cls)->retry_after = true;
  return size * count;
}

// The text of an answer is not needed, but the full length must be returned or libcurl ends the
// transfer with a write error.
std::size_t drop_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct Latencies {
  std::vector<double> seconds;
  void add(double s) { seconds.push_back(s); }
  // Sorts the samples in place and picks them by rank, without interpolation: of 200 samples the
  // p95 is index 190, of a single one index 0.
  std::string summary() {
    if (seconds.empty()) return "none";
    std::sort(seconds.begin(), seconds.end());
    const auto at = [this](double q) {
      return seconds[std::min(seconds.size() - 1, static_cast<std::size_t>(q * seconds.size()))];
    };
    char text[128];
    std::snprintf(text, sizeof text, "median %.2f s, p95 %.2f s, slowest %.2f s", at(0.5), at(0.95),
                  seconds.back());
    return text;
  }
};

// Drives the transfers from one thread. make() builds a request from its number, start() hands it
// to libcurl and parks it in running_, and round() collects the finished ones for finished(),
// which counts the outcome or queues another try in waiting_. A unique_ptr moves through these
// steps, so a transfer has one owner while its address, which libcurl holds, stays the same.
class Load {
 public:
  Load(int port, std::string ca, std::size_t addresses, int pid)
      : port_(port),
        ca_(std::move(ca)),
        addresses_(addresses),
        pid_(pid),
        multi_(curl_multi_init()) {}
  // Easy handles must be out of the multi handle by now; round() returns only when running_ and
  // waiting_ are both empty.
  ~Load() { curl_multi_cleanup(multi_); }

  // Sends requests first .. first + count - 1, all at once.
  void round(std::size_t first, std::size_t count) {
    // The whole round is added before the first perform call, which is what puts the requests on
    // the server together.
    for (std::size_t n = first; n < first + count; ++n) start(make(n));
    while (!running_.empty() || !waiting_.empty()) {
      const auto now = Clock::now();
      // Retries leave in the order they were queued: only the front is looked at, and those behind
      // it wait their turn.
      while (!waiting_.empty() && waiting_.front().first <= now) {
        start(std::move(waiting_.front().second));
        waiting_.pop_front();
      }
      int still = 0;
      // Does what can be done without blocking. The loop does not go by the count it yields, since
      // transfers waiting for another try are unknown to libcurl.
      curl_multi_perform(multi_, &still);
      for (CURLMsg* msg; (msg = curl_multi_info_read(multi_, &still)) != nullptr;) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = running_.find(msg->easy_handle);
        std::unique_ptr<Transfer> t = std::move(it->second);
        // Taken out of the map before finished() runs, because that call either destroys the
        // transfer or queues it, and start() enters it again under a new handle.
        running_.erase(it);
        curl_multi_remove_handle(multi_, t->easy);
        finished(std::move(t), msg->data.result);
      }
      // Sleeps until a socket is ready, 100 ms at most. The limit keeps due retries and memory
      // samples coming, and curl_multi_poll also waits when there are no sockets, so the loop does
      // not spin while only retries remain.
      curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
      if (pid_ > 0) peak_rss_kb_ = std::max(peak_rss_kb_, memory_kb(pid_, "VmRSS:"));
    }
  }

  std::map<std::string, std::map<std::string, int>> seen;  // kind -> outcome -> count
  int unexpected = 0;
  // Uploads that used up their tries without a TLS session. They are printed but do not make the
  // run fail.
  int gave_up = 0;
  Latencies good_latency, refused_latency;
  long peak_rss_kb_ = 0;

 private:
  // Kind, name, id and source address follow from n alone, so a given number gives the same
  // request on any run with the same options.
  std::unique_ptr<Transfer> make(std::size_t n) {
    auto t = std::make_unique<Transfer>();
    t->n = n;
    t->kind = kKinds[n % std::size(kKinds)];
    const std::string name = "load-" + std::to_string(n);
    // Ids run from 1 to 13 and repeat, so different good uploads aim at one id: numbers 0 and 52
    // are both good and both carry id 1.
    const std::string id = std::to_string(1 + n % 13);
    switch (t->kind) {
      case Kind::good:
        t->head = form(name, id, report_of(name));
        break;
      case Kind::truncated: {
        const std::string whole = form(name, id, report_of(name));
        // Cuts inside the report, which is far longer than the fields before it. Content-Length is
        // that of the half, so the HTTP request is complete and only the form inside it breaks
        // off.
        t->head = whole.substr(0, whole.size() / 2);
        break;
      }
      case Kind::garbage:
        t->head = std::string(5000, '\x7f') + "--" + kBoundary;
        break;
      case Kind::missing_field:
        t->head =
            part("username", name) + part("upload_file", "x", true) + "--" + kBoundary + "--\r\n";
        break;
      case Kind::bad_id:
        // The id is no plain number and, used as part of a path, would climb out of the directory.
        t->head = form(name, "../" + id, "x");
        break;
      case Kind::too_large_announced:
        t->head =
            part("username", name) + part("idnum", id) + "--" + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"upload_file\"; filename=\"tmp\"\r\n\r\n";
        // One byte over the cap in the file part alone. The size goes out in Content-Length, so
        // the excess can be known before the body is read.
        t->filler = kMaxReportBytes + 1;
        t->tail = "\r\n--" + kBoundary + "--\r\n\r\n";
        break;
      case Kind::too_large_chunked:
        t->head =
            part("username", name) + part("idnum", id) + "--" + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"upload_file\"; filename=\"tmp\"\r\n\r\n";
        // No length is announced here, so the excess shows only as the bytes arrive. There is no
        // tail: the form would end without its closing boundary even if all of it were read.
        t->filler = kChunkedOffer;
        t->fill = 'c';
        t->chunked = true;
        break;
    }
    t->source = "host!127.0.0." + std::to_string(1 + n % addresses_);
    return t;
  }

  // Serves first tries and later ones alike: what belongs to one try is reset and a new easy
  // handle is made, while the body parts, the source and the attempt count stay.
  void start(std::unique_ptr<Transfer> t) {
    t->sent = 0;
    t->retry_after = false;
    t->started = Clock::now();
    if (t->easy) curl_easy_cleanup(t->easy);
    curl_slist_free_all(t->headers);
    t->headers = curl_slist_append(
        nullptr, ("Content-Type: multipart/form-data; boundary=" + kBoundary).c_str());
    if (t->chunked) t->headers = curl_slist_append(t->headers, "Transfer-Encoding: chunked");
    CURL* e = t->easy = curl_easy_init();
    const std::string url = "https://localhost:" + std::to_string(port_) + "/upload.cgi";
    // libcurl copies string options, so the local url may go out of scope. The header list and the
    // callback data are kept as pointers and therefore live in the Transfer.
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_CAINFO, ca_.c_str());
    // The "host!" prefix makes libcurl take the rest as an address rather than as the name of a
    // network interface.
    curl_easy_setopt(e, CURLOPT_INTERFACE, t->source.c_str());
    // The source addresses are IPv4, and localhost may also resolve to ::1, which cannot be
    // reached from them.
    curl_easy_setopt(e, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // With this set libcurl no longer shields the process from SIGPIPE, so the SIG_IGN in main()
    // is needed: a server closing under a sender would otherwise kill the tool.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, send_body);
    curl_easy_setopt(e, CURLOPT_READDATA, t.get());
    if (!t->chunked)
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(t->head.size() + t->filler + t->tail.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, drop_body);
    // The client's own patience: for the connection and handshake; then a transfer that makes
    // no progress for a minute has stalled, however slow the machine, and one over a quarter
    // of an hour is given up.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, 900L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_multi_add_handle(multi_, e);
    // The pointers given to libcurl above stay valid, since the move passes on ownership and not
    // the object.
    running_[e] = std::move(t);
  }

  void add(Kind kind, const std::string& outcome, bool expected) {
    ++seen[name_of(kind)][outcome];
    if (!expected) ++unexpected;
  }

  // The order of the tests matters: a received answer is judged first, then a missing TLS session,
  // then an early close of the chunked upload. What is left had a session but no answer, and
  // counts as unexpected.
  void finished(std::unique_ptr<Transfer> t, CURLcode result) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t handshake_us = 0;
    curl_easy_getinfo(t->easy, CURLINFO_APPCONNECT_TIME_T, &handshake_us);
    // Runs from the start of the latest try, so pauses and earlier failed tries are not in the
    // timings.
    const double seconds = std::chrono::duration<double>(Clock::now() - t->started).count();
    const long expect = expected_status(t->kind);
    // The status is looked at before the curl result, since a server may answer 413 and close
    // while the body is still being sent: libcurl can then report an error although the answer
    // came.
    if (status >= 200) {  // a "100 Continue" is no answer
      // A full server may say so; anything else must be the answer for the request.
      const bool busy = status == 503 && t->retry_after;
      add(t->kind, std::to_string(status), status == expect || busy);
      (status == 200 ? good_latency : refused_latency).add(seconds);
      return;
    }
    if (handshake_us == 0) {
      // No TLS session: the connection or the handshake failed or timed out on our side.
      if (t->attempt < kAttempts) {
        add(t->kind, "connection tried again", true);
        // The pause doubles: 1000 ms after the first failure, 2000 after the second, 4000 after
        // the third; a fourth failure gives up. The shift uses the attempt number before it is
        // raised.
        const auto pause = std::chrono::milliseconds(500 << t->attempt);
        ++t->attempt;
        waiting_.emplace_back(Clock::now() + pause, std::move(t));
        return;
      }
      ++gave_up;
      add(t->kind, std::string("no connection: ") + curl_easy_strerror(result), true);
      return;
    }
    // A server refusing a body it will not read may close the connection under the sender.
    if (t->kind == Kind::too_large_chunked && t->sent <= kCutEarlyEnough) {
      add(t->kind, "closed early", true);
      return;
    }
    add(t->kind, std::string("no answer: ") + curl_easy_strerror(result), false);
  }

  int port_;
  std::string ca_;
  std::size_t addresses_;
  int pid_;
  CURLM* multi_;
  std::map<CURL*, std::unique_ptr<Transfer>> running_;
  std::deque<std::pair<Clock::time_point, std::unique_ptr<Transfer>>> waiting_;
};

// The server still answers: its header page, whole.
bool still_serving(int port, const std::string& ca) {
  // Uses the blocking interface, for 60 seconds at most. The page is compared byte for byte with
  // the one built into this tool, so tool and server must come from the same sources.
  CURL* e = curl_easy_init();
  std::string body;
  const std::string url = "https://localhost:" + std::to_string(port) + "/head.html";
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 60L);
  // The unary plus turns the lambda into a plain function pointer; curl_easy_setopt takes variable
  // arguments and would not convert it by itself.
  curl_easy_setopt(
      e, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* cls) {
        static_cast<std::string*>(cls)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(e);
  return result == CURLE_OK && status == 200 && body == krugovid::companion::head_page();
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, pid = 0;
  std::string ca, storage;
  std::size_t uploads = 300, rounds = 3, addresses = 10;
  long max_memory_mib = 0;
  // Options come in pairs of name and value. A last name without a value is never looked at here;
  // it leaves argc even, which the check below turns into the usage text, as it does for a lone
  // --help.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--port")
      port = std::atoi(value.c_str());
    else if (arg == "--pid")
      pid = std::atoi(value.c_str());
    else if (arg == "--ca")
      ca = value;
    else if (arg == "--storage")
      storage = value;
    else if (arg == "--uploads")
      uploads = std::strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--rounds")
      rounds = std::strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--addresses")
      addresses = std::strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--max-memory")
      max_memory_mib = std::atol(value.c_str());
    else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (argc % 2 == 0 || port <= 0 || ca.empty() || storage.empty() || uploads == 0 || rounds == 0 ||
      addresses == 0 || addresses > 254) {
    std::cerr << kUsage;
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Uploads are cut to 512 first, then rounds to what fits in 4000 requests: 300 uploads allow 13
  // rounds, 512 allow 7. The quotient cannot fall below 7, so at least one round runs.
  uploads = std::min({uploads, kMaxRequests, kMaxConcurrency});
  rounds = std::min(rounds, kMaxRequests / uploads);

  Load load(port, ca, addresses, pid);
  const auto start = Clock::now();
  for (std::size_t round = 0; round < rounds; ++round) {
    const auto round_start = Clock::now();
    // Rounds take consecutive numbers, 300 to 599 for the second of 300, so no name is used twice
    // in a run.
    load.round(round * uploads, uploads);
    const double seconds = std::chrono::duration<double>(Clock::now() - round_start).count();
    std::printf("round %zu: %zu uploads at once from %zu addresses, %.1f s", round + 1, uploads,
                addresses, seconds);
    if (pid > 0)
      std::printf("; server VmRSS %ld kB, VmHWM %ld kB", memory_kb(pid, "VmRSS:"),
                  memory_kb(pid, "VmHWM:"));
    std::printf("\n");
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& [kind, outcomes] : load.seen) {
    std::cout << "  " << kind << ":";
    for (const auto& [outcome, count] : outcomes) std::cout << " " << outcome << " x" << count;
    std::cout << "\n";
  }
  std::printf("timings: %zu uploads in %.1f s; stored (200): %s; refused: %s\n", uploads * rounds,
              total, load.good_latency.summary().c_str(), load.refused_latency.summary().c_str());

  // Every stored report is whole: its body is the one its name was sent with.
  int broken = 0;
  krugovid::companion::ReportStore store(storage);
  const auto entries = store.list();
  for (const auto& entry : entries) {
    // The stored username decides which body is expected, so a report in DIR that did not come
    // from this tool counts as not whole. This runs after the last round, when none of the tool's
    // own uploads is under way.
    const auto stored = store.load(entry.idnum);
    if (!stored || stored->body != report_of(stored->username)) ++broken;
  }
  // Reports are .html files; anything else in the directory, such as a partly written upload left
  // behind, fails the run.
  int leftovers = 0;
  for (const auto& item : std::filesystem::directory_iterator(storage))
    leftovers += item.path().extension() != ".html";
  std::cout << "stored: " << entries.size() << " reports, " << broken << " not whole, " << leftovers
            << " other files; " << load.unexpected << " unexpected answers, " << load.gave_up
            << " uploads that found no connection\n";
  // A run that stored nothing fails too, because the check for whole reports would then pass with
  // nothing to look at.
  bool ok = broken == 0 && leftovers == 0 && load.unexpected == 0 && !entries.empty();
  if (pid > 0) {
    // VmHWM is the kernel's own peak and catches what falls between two samples. If the process
    // has ended it reads as -1, and the highest sampled VmRSS stands in.
    const long peak = std::max(load.peak_rss_kb_, memory_kb(pid, "VmHWM:"));
    std::cout << "server memory: peak " << peak / 1024 << " MiB";
    if (max_memory_mib > 0) std::cout << " (at most " << max_memory_mib << " MiB)";
    std::cout << "\n";
    // Compared in kB, so a limit of 256 MiB is 262144 kB; the figure printed above is rounded down
    // to whole MiB.
    if (max_memory_mib > 0 && peak > max_memory_mib * 1024) ok = false;
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(pid, 0) != 0) {
      std::cout << "the server is gone\n";
      ok = false;
    }
  }
  if (!still_serving(port, ca)) {
    std::cout << "the server does not serve its header page any more\n";
    ok = false;
  }
  curl_global_cleanup();
  return ok ? 0 : 1;
}
