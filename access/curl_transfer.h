// libcurl plumbing shared by the session and the companion requests (internal to access/):
// one easy handle with the options every request of ours carries.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

#include "access/settings.h"

namespace krugovid::detail {

/// Throws RequestError when setting an option failed.
void check(CURLcode code);

/// Initialises libcurl once per process, whichever thread asks first.
void init_curl();

/// One request: redirects followed (at most 30), certificates verified against the system's
/// authorities plus Settings::ca_file, the connect and stall time-outs of the settings, and
/// no body over kMaxPageBytes.
class Transfer {
 public:
  /// `protocols` limits the first request and every redirect hop, e.g. "http,https".
  Transfer(const Settings& settings, const char* protocols);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() { return curl_; }

  /// Adds a request header line such as "Content-Type: text/plain".
  void add_header(const std::string& line);

  /// Sends the request and returns the final answer's body; throws RequestError when it
  /// fails or the final status is not 2xx. `what` names the request in the message; no text
  /// of `secrets` is left in it.
  std::string perform(std::string_view what, const std::vector<std::string>& secrets);

 private:
  static size_t on_body(char* data, size_t size, size_t count, void* self);

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string ca_file_;
  std::string body_;
  bool too_large_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

/// `text` with every non-empty secret replaced by "[hidden]".
std::string redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace krugovid::detail
