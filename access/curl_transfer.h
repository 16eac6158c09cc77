// libcurl plumbing shared by the session and the companion requests (internal to access/):
// one easy handle with the options every request of ours carries.
#pragma once

#include <curl/curl.h>

#include <array>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "access/curl_handles.h"
#include "access/settings.h"

namespace krugovid::detail {

/// Throws RequestError when setting an option failed.
void check(CURLcode code);

/// Initialises libcurl once per process, whichever thread asks first.
void init_curl();

/// One request: redirects followed (at most 30), certificates verified against the system's
/// authorities plus Settings::ca_file, the connect time-out, low-speed limit and deadline of
/// the settings, no body over kMaxPageBytes, and an end within a tenth of a second of a stop
/// that the thread's StopWatch sees (access/stop.h).
class Transfer {
 public:
  /// `protocols` limits the first request and every redirect hop, e.g. "http,https".
  Transfer(const Settings& settings, const char* protocols);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() { return curl_.get(); }

  /// Adds a request header line such as "Content-Type: text/plain".
  void add_header(const std::string& line);

  /// Sends the request and returns the final answer's body; throws RequestError when it
  /// fails or the final status is not 2xx. `what` names the request in the message; no text
  /// of `secrets` is left in it. A failure inside one of libcurl's callbacks comes out here,
  /// as it was thrown; a stop comes out as Stopped. The transfer can be performed again
  /// afterwards.
  std::string perform(std::string_view what, const std::vector<std::string>& secrets);

  /// The Content-Type of the last answer that perform returned, as the server sent it; "" for
  /// none.
  std::string content_type();

 private:
  // Called by libcurl, from C: nothing may leave it by an exception.
  static size_t on_body(char* data, size_t size, size_t count, void* self) noexcept;
  // Takes one piece of the body; throws RequestError past kMaxPageBytes.
  void take(std::string_view piece);
  // Carries the transfer to its end and gives libcurl's result; throws Stopped on a stop.
  CURLcode run();

  std::string ca_file_;
  std::string what_;  // the request's name, for failures made inside a callback
  std::string body_;
  std::exception_ptr failure_;  // thrown inside a callback, rethrown once the transfer ends
  char error_[CURL_ERROR_SIZE] = {};
  HeaderList headers_;
  EasyHandle curl_;  // declared last, so freed first: it points at the members above
};

/// A libcurl share of the given kinds of data, with a lock per kind: libcurl asks for one
/// around every use. Throws RequestError, its message starting with `what`, when libcurl
/// refuses to make it.
class LockedShare {
 public:
  LockedShare(std::initializer_list<curl_lock_data> kinds, const std::string& what);
  LockedShare(const LockedShare&) = delete;
  LockedShare& operator=(const LockedShare&) = delete;

  CURLSH* handle() const { return handle_.get(); }

 private:
  // Called by libcurl, from C, and they cannot report a failure: a kind out of range or a
  // mutex that cannot be taken ends the program here (noexcept) instead of unwinding
  // through libcurl.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept;
  static void unlock(CURL*, curl_lock_data data, void* self) noexcept;

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  ShareHandle handle_;  // after the locks: freeing it still takes them
};

/// `text` with every non-empty secret replaced by "[hidden]".
std::string redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace krugovid::detail
