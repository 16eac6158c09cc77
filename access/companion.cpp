#include "access/companion.h"

#include <curl/curl.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "access/curl_transfer.h"

namespace krugovid {
namespace {

constexpr std::string_view kWhat = "the request to the companion server";

std::mutex kept_guard;
CompanionConnections* kept = nullptr;  // the innermost living one

}  // namespace

struct CompanionConnections::Shares {
  std::mutex guard;
  // One per CA file: a connection checked against one set of authorities never serves a
  // request that trusts another.
  std::map<std::string, std::unique_ptr<detail::LockedShare>> by_ca_file;
};

CompanionConnections::CompanionConnections() : shares_(new Shares) {
  const std::lock_guard<std::mutex> hold(kept_guard);
  outer_ = kept;
  kept = this;
}

CompanionConnections::~CompanionConnections() {
  const std::lock_guard<std::mutex> hold(kept_guard);
  if (kept == this) kept = outer_;
}

namespace {

// The share that the living CompanionConnections keeps for the CA file, or none.
CURLSH* kept_share(const std::string& ca_file) {
  const std::lock_guard<std::mutex> hold(kept_guard);
  if (kept == nullptr) return nullptr;
  return kept->share_for(ca_file);
}

bool is_https(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

// A request of its own: only https (redirects included), a cookie store that starts empty
// and ends with the request, and no user agent of ours.
std::string companion_request(const Settings& settings, const std::string& url,
                              const std::string* content_type, const std::string* body,
                              std::string* answer_type = nullptr) {
  if (!is_https(url)) throw RequestError(std::string(kWhat) + " must use https");
  detail::Transfer transfer(settings, "https");
  CURL* curl = transfer.handle();
  if (CURLSH* share = kept_share(settings.ca_file))
    detail::check(curl_easy_setopt(curl, CURLOPT_SHARE, share));
  detail::check(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""));
  detail::check(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
  if (body != nullptr) {
    detail::check(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data()));
    detail::check(
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())));
    transfer.add_header("Content-Type: " + *content_type);
    // No "Expect: 100-continue" round trip: the body goes out at once.
    transfer.add_header("Expect:");
  }
  std::string answer = transfer.perform(kWhat, {});
  if (answer_type != nullptr) *answer_type = transfer.content_type();
  return answer;
}

}  // namespace

CURLSH* CompanionConnections::share_for(const std::string& ca_file) {
  const std::lock_guard<std::mutex> hold(shares_->guard);
  std::unique_ptr<detail::LockedShare>& share = shares_->by_ca_file[ca_file];
  // Cookies are not shared: each request keeps a store of its own.
  if (!share)
    share = std::make_unique<detail::LockedShare>(
        std::initializer_list<curl_lock_data>{CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION},
        "cannot set up the request to the companion server");
  return share->handle();
}

std::string companion_get(const Settings& settings, const std::string& url,
                          std::string* content_type) {
  return companion_request(settings, url, nullptr, nullptr, content_type);
}

void companion_post(const Settings& settings, const std::string& url,
                    const std::string& content_type, const std::string& body) {
  companion_request(settings, url, &content_type, &body);
}

}  // namespace krugovid
