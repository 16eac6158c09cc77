#include "access/companion.h"

#include <curl/curl.h>

#include <cctype>

#include "access/curl_transfer.h"

namespace krugovid {
namespace {

constexpr std::string_view kWhat = "the request to the companion server";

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
                              const std::string* content_type, const std::string* body) {
  if (!is_https(url)) throw RequestError(std::string(kWhat) + " must use https");
  detail::Transfer transfer(settings, "https");
  CURL* curl = transfer.handle();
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
  return transfer.perform(kWhat, {});
}

}  // namespace

std::string companion_get(const Settings& settings, const std::string& url) {
  return companion_request(settings, url, nullptr, nullptr);
}

void companion_post(const Settings& settings, const std::string& url,
                    const std::string& content_type, const std::string& body) {
  companion_request(settings, url, &content_type, &body);
}

}  // namespace krugovid
