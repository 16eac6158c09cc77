// krugovid-companion-load: a bounded load on a companion server on this machine: many
// uploads at once, good and malformed, then a check that every stored report is whole; or
// slow uploads that send their bodies a byte every 3 s while the header page is asked for.
// Loopback only, at most 4,000 requests and 2 minutes.
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "companion/companion.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: krugovid-companion-load --port N --ca FILE --storage DIR [--pid PID]\n"
    "                               [--uploads N] [--concurrency N] [--rounds N]\n"
    "       krugovid-companion-load --port N --ca FILE --slow-bodies N [--seconds S]\n"
    "  sends N requests per round (at most 4000 in all), N at once (at most 512), to\n"
    "  https://localhost:PORT, then checks the reports stored in DIR; with --pid it prints\n"
    "  that server's memory after each round.\n"
    "  With --slow-bodies, N uploads (at most 512) announce 1 MB and send a byte every 3 s\n"
    "  for S seconds (default 30, at most 120) while /head.html is asked for once a second;\n"
    "  prints how long its answers took and how many slow uploads the server closed.\n";

constexpr std::size_t kMaxRequests = 4000;
constexpr std::size_t kMaxConcurrency = 512;
constexpr auto kTimeLimit = std::chrono::minutes(2);
const std::string kBoundary = "load-boundary-7Qx";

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

// A report whose bytes tell whose it is, so that a body stored with another's name shows.
std::string report_of(const std::string& name) {
  std::string body = "report of " + name + "\n";
  const std::size_t size = 2000 + std::hash<std::string>{}(name) % 60000;
  while (body.size() < size) body += name + ";";
  return body;
}

std::string part(const std::string& name, const std::string& value, bool file = false) {
  std::string p = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  if (file) p += "; filename=\"tmp\"\r\nContent-Type: application/octet-stream";
  return p + "\r\n\r\n" + value + "\r\n";
}

std::string form(const std::string& name, const std::string& id, const std::string& body) {
  return part("username", name) + part("idnum", id) + part("submit", "true") +
         part("upload_file", body, true) + "--" + kBoundary + "--\r\n\r\n";
}

// Our CA, and patience for a loaded server.
void trust(httplib::SSLClient& client, const std::string& ca) {
  client.set_ca_cert_path(ca.c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(30);
  client.set_read_timeout(30);
  client.set_write_timeout(30);
}

long memory_kb(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

struct Tally {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, int>> seen;  // kind -> outcome -> count
  int unexpected = 0;
  void add(Kind kind, const std::string& outcome, bool expected) {
    std::lock_guard lock(mutex);
    ++seen[name_of(kind)][outcome];
    if (!expected) ++unexpected;
  }
};

void one_request(int port, const std::string& ca, std::size_t n, Tally& tally, bool retry);

// A client whose connection broke under load sends its upload once more, as a real one would;
// the answer to that one counts.
void one_request(int port, const std::string& ca, std::size_t n, Tally& tally) {
  one_request(port, ca, n, tally, true);
}

void one_request(int port, const std::string& ca, std::size_t n, Tally& tally, bool retry) {
  const Kind kind = kKinds[n % std::size(kKinds)];
  const std::string name = "load-" + std::to_string(n);
  const std::string id = std::to_string(1 + n % 13);
  httplib::SSLClient client("localhost", port);
  trust(client, ca);
  const std::string type = "multipart/form-data; boundary=" + kBoundary;
  httplib::Result res{nullptr, httplib::Error::Unknown};
  int expect = 400;
  switch (kind) {
    case Kind::good:
      res = client.Post("/upload.cgi", form(name, id, report_of(name)), type.c_str());
      expect = 200;
      break;
    case Kind::truncated: {
      const std::string whole = form(name, id, report_of(name));
      res = client.Post("/upload.cgi", whole.substr(0, whole.size() / 2), type.c_str());
      break;
    }
    case Kind::garbage:
      res = client.Post("/upload.cgi", std::string(5000, '\x7f') + "--" + kBoundary, type.c_str());
      break;
    case Kind::missing_field:
      res = client.Post(
          "/upload.cgi",
          part("username", name) + part("upload_file", "x", true) + "--" + kBoundary + "--\r\n",
          type.c_str());
      break;
    case Kind::bad_id:
      res = client.Post("/upload.cgi", form(name, "../" + id, "x"), type.c_str());
      break;
    case Kind::too_large_announced:
      res = client.Post("/upload.cgi",
                        form(name, id, std::string(krugovid::companion::kMaxReportBytes + 1, 'r')),
                        type.c_str());
      expect = 413;
      break;
    case Kind::too_large_chunked: {
      const std::string opening = part("username", name) + part("idnum", id) + "--" + kBoundary +
                                  "\r\nContent-Disposition: form-data; "
                                  "name=\"upload_file\"; filename=\"tmp\"\r\n\r\n";
      std::size_t offered = 0;
      res = client.Post(
          "/upload.cgi",
          [&](size_t, httplib::DataSink& sink) {
            if (offered == 0) {
              offered = opening.size();
              return sink.write(opening.data(), opening.size());
            }
            if (offered > (std::size_t{100} << 20)) {
              sink.done();
              return true;
            }
            static const std::string piece(256 * 1024, 'c');
            offered += piece.size();
            return sink.write(piece.data(), piece.size());
          },
          type.c_str());
      expect = 413;
      // Cut off while sending is a refusal as well, as long as the server stopped early.
      if (!res) {
        tally.add(kind, "closed early", offered <= (std::size_t{40} << 20));
        return;
      }
      break;
    }
  }
  if (!res && retry && expect != 413) {
    tally.add(kind, "retried", true);
    one_request(port, ca, n, tally, false);
    return;
  }
  if (!res) {
    // A refusal may close the connection under a sender still sending.
    const bool refused = expect == 413 && res.error() == httplib::Error::Write;
    tally.add(kind, "failed: " + httplib::to_string(res.error()), refused);
    return;
  }
  tally.add(kind, std::to_string(res->status), res->status == expect);
}

// Slow uploads held open for `seconds` while the header page is timed; 0 when every one of
// its requests was answered.
int slow_bodies(int port, const std::string& ca, std::size_t count, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::atomic<bool> stop{false};
  std::atomic<int> closed{0};
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < count; ++i) {
    senders.emplace_back([&, i] {
      httplib::SSLClient client("localhost", port);
      trust(client, ca);
      constexpr std::size_t kAnnounced = 1 << 20;
      const std::string opening = part("username", "slow") + part("idnum", std::to_string(i + 1));
      auto res = client.Post(
          "/upload.cgi", kAnnounced,
          [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(opening.data(), opening.size());
            for (int tenth = 0; tenth < 30; ++tenth) {
              if (stop) return false;
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return sink.write("x", 1);
          },
          ("multipart/form-data; boundary=" + kBoundary).c_str());
      if (!stop) ++closed;  // the server ended it, with an answer or without
    });
  }
  std::vector<long> answers;  // ms
  int failed = 0;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  while (Clock::now() < end) {
    const auto asked = Clock::now();
    httplib::SSLClient client("localhost", port);
    trust(client, ca);
    auto res = client.Get("/head.html");
    const long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    if (res && res->status == 200)
      answers.push_back(ms);
    else
      ++failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0L, 1000 - ms)));
  }
  const int closed_in_time = closed;
  stop = true;
  for (auto& t : senders) t.join();
  std::sort(answers.begin(), answers.end());
  std::cout << "slow bodies: " << count << " for " << seconds << " s, " << closed_in_time
            << " closed by the server meanwhile\n"
            << "/head.html: " << answers.size() << " answered, " << failed << " not";
  if (!answers.empty())
    std::cout << "; median " << answers[answers.size() / 2] << " ms, slowest " << answers.back()
              << " ms";
  std::cout << std::endl;
  return failed == 0 && !answers.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, pid = 0;
  std::string ca, storage;
  std::size_t uploads = 300, concurrency = 300, rounds = 3, slow = 0;
  int seconds = 30;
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
    else if (arg == "--concurrency")
      concurrency = std::strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--rounds")
      rounds = std::strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--slow-bodies")
      slow = std::strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--seconds")
      seconds = std::atoi(value.c_str());
    else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // A server that refuses mid-body closes the connection: that is an answer, not a crash.
  ::signal(SIGPIPE, SIG_IGN);
  if (slow > 0 && argc % 2 == 1 && port > 0 && !ca.empty() && seconds > 0)
    return slow_bodies(port, ca, std::min(slow, kMaxConcurrency), std::min(seconds, 120));
  if (argc % 2 == 0 || port <= 0 || ca.empty() || storage.empty() || uploads == 0 ||
      concurrency == 0 || rounds == 0 || slow > 0) {
    std::cerr << kUsage;
    return 2;
  }
  rounds = std::min(rounds, kMaxRequests / uploads + (kMaxRequests / uploads == 0));
  uploads = std::min(uploads, kMaxRequests);
  concurrency = std::min({concurrency, kMaxConcurrency, uploads});

  Tally tally;
  const auto start = Clock::now();
  if (pid > 0)
    std::cout << "before: VmRSS " << memory_kb(pid, "VmRSS:") << " kB, VmHWM "
              << memory_kb(pid, "VmHWM:") << " kB\n";
  std::size_t sent = 0;
  for (std::size_t round = 1; round <= rounds && Clock::now() - start < kTimeLimit; ++round) {
    const auto round_start = Clock::now();
    std::atomic<std::size_t> next{sent};
    const std::size_t end = sent + uploads;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < concurrency; ++t) {
      threads.emplace_back([&] {
        for (std::size_t n = next++; n < end && Clock::now() - start < kTimeLimit; n = next++)
          one_request(port, ca, n, tally);
      });
    }
    for (auto& t : threads) t.join();
    sent = end;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - round_start).count();
    std::cout << "round " << round << ": " << uploads << " requests, " << concurrency
              << " at once, " << ms << " ms";
    if (pid > 0)
      std::cout << "; server VmRSS " << memory_kb(pid, "VmRSS:") << " kB, VmHWM "
                << memory_kb(pid, "VmHWM:") << " kB";
    std::cout << std::endl;
  }
  for (const auto& [kind, outcomes] : tally.seen) {
    std::cout << "  " << kind << ":";
    for (const auto& [outcome, count] : outcomes) std::cout << " " << outcome << " x" << count;
    std::cout << "\n";
  }

  // Every stored report is whole: its body is the one its name was sent with.
  int broken = 0;
  krugovid::companion::ReportStore store(storage);
  const auto entries = store.list();
  for (const auto& entry : entries) {
    const auto stored = store.load(entry.idnum);
    if (!stored || stored->body != report_of(stored->username)) ++broken;
  }
  int leftovers = 0;
  for (const auto& item : std::filesystem::directory_iterator(storage))
    leftovers += item.path().extension() != ".html";
  std::cout << "stored: " << entries.size() << " reports, " << broken << " not whole, " << leftovers
            << " other files; " << tally.unexpected << " unexpected answers\n";
  if (pid > 0 && ::kill(pid, 0) != 0) {
    std::cout << "the server is gone\n";
    return 1;
  }
  return broken == 0 && leftovers == 0 && tally.unexpected == 0 && !entries.empty() ? 0 : 1;
}
