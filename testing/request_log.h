// Test helper: what the local servers of the access tests were asked, for checking headers,
// cookies and queries after the fact.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

namespace krugovid::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // path and raw query, as sent
  bool has_user_agent = false;
  std::string user_agent;
  std::string cookie;
  std::string content_type;
  bool has_expect = false;
  std::string body;
  int client_port = 0;  // tells the connections apart
};

/// Thread-safe list of the requests a server handled.
class RequestLog {
 public:
  void add(const httplib::Request& request) {
    SeenRequest seen{request.method,
                     request.target,
                     request.has_header("User-Agent"),
                     request.get_header_value("User-Agent"),
                     request.get_header_value("Cookie"),
                     request.get_header_value("Content-Type"),
                     request.has_header("Expect"),
                     request.body,
                     request.remote_port};
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }
  std::vector<SeenRequest> all() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace krugovid::testing
