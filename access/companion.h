// Requests to the companion server: HTTPS only, certificates checked against the system's
// authorities plus Settings::ca_file, a cookie store of their own (empty), no "User-agent"
// of ours, redirects followed, a non-2xx final answer is a failure.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "access/session.h"
#include "access/settings.h"

namespace krugovid {

/// While one lives, the companion requests of the process keep their connections open for
/// each other: the header page and the upload of a run then cost one TLS handshake, and one
/// load of the system's authorities, instead of two. Its end closes them.
class CompanionConnections {
 public:
  CompanionConnections();
  ~CompanionConnections();
  CompanionConnections(const CompanionConnections&) = delete;
  CompanionConnections& operator=(const CompanionConnections&) = delete;

  /// For the requests: the share of connections that trust `ca_file`.
  CURLSH* share_for(const std::string& ca_file);

 private:
  struct Shares;
  std::unique_ptr<Shares> shares_;
  CompanionConnections* outer_ = nullptr;
};

/// GET of an https address; returns the body, and with `content_type` the answer's
/// Content-Type ("" when it has none). Throws RequestError (also for a non-https address,
/// before anything is sent).
std::string companion_get(const Settings& settings, const std::string& url,
                          std::string* content_type = nullptr);

/// POST of an exact byte body with the given Content-Type; the answer is not read.
/// Throws RequestError as companion_get does.
void companion_post(const Settings& settings, const std::string& url,
                    const std::string& content_type, const std::string& body);

}  // namespace krugovid
