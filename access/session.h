// The cookie session with the social network: one cookie store shared by every request
// channel, the login request and single page requests.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "access/settings.h"

namespace krugovid {

/// The largest body a page request takes; a larger one fails the request and is not stored.
inline constexpr std::size_t kMaxPageBytes = std::size_t{16} << 20;

/// What kept a request from its answer, as far as a user can act on it.
enum class RequestProblem {
  other,
  no_connection,  // the host is unknown or refuses the connection
  timed_out,      // no connection in time, or an answer that stalls or never ends
  certificate,    // the server's certificate does not verify
  status,         // the server answered with a status that is not 2xx
};

/// A request that got no successful answer: no connection, a non-2xx final status, a
/// redirect loop, a certificate that does not verify, a stalled transfer, a body over
/// kMaxPageBytes.
class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& message, RequestProblem problem = RequestProblem::other)
      : std::runtime_error(message), problem_(problem) {}
  RequestError(const std::string& message, long status)
      : std::runtime_error(message), problem_(RequestProblem::status), status_(status) {}

  /// The final answer's status when the server answered with one that is not 2xx, else 0.
  long status() const { return status_; }
  RequestProblem problem() const { return problem_; }

 private:
  RequestProblem problem_ = RequestProblem::other;
  long status_ = 0;
};

/// A query value that holds a character outside ASCII.
class QueryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "k=v&k2=v2" with letters, digits, "_.-" kept, blank as "+", every other byte as %XX.
/// Throws QueryError on a byte above 0x7F.
std::string build_query(const std::vector<std::pair<std::string, std::string>>& pairs);

/// Owns the session's in-memory cookie store (never saved or loaded). Thread-safe.
class Session {
 public:
  explicit Session(Settings settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Settings& settings() const { return settings_; }

  /// GET base + "/" + page + "?" + query through a new request channel: "User-agent:
  /// Mozilla/5.0" on every hop, redirects followed, session cookies kept, certificates
  /// checked. Returns the final body; throws RequestError. Messages never hold the query.
  std::string get(const std::string& page, const std::string& query) const;

  /// The login request; returns the body at the end of the redirects. Throws QueryError
  /// before sending when e-mail or password is not ASCII, RequestError when it fails.
  std::string login(const std::string& email, const std::string& password) const;

 private:
  struct Share;
  Settings settings_;
  std::unique_ptr<Share> share_;
};

}  // namespace krugovid
