/*
 * Two helpers for base addresses that share no state. One picks out the host by plain string cuts
 * and checks nothing; the other has libcurl parse the address and returns the first reason to
 * refuse it, or "" when it will do.
 */
#include "access/settings.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <optional>

namespace krugovid {

std::string host_of(const std::string& base) {
  std::string rest = base;
  if (const auto scheme = rest.find("://"); scheme != std::string::npos) rest.erase(0, scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
  if (!rest.empty() && rest.front() == '[') {
    // An IPv6 literal keeps its colons; the port follows the bracket.
    const auto close = rest.find(']');
    return close == std::string::npos ? rest.substr(1) : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find(':'));
}

std::string base_address_problem(const std::string& base, bool https_only) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) throw std::bad_alloc();
  const char* const scheme_wanted =
      https_only ? "it must begin with https://" : "it must begin with http:// or https://";
  if (base.find("://") == std::string::npos) return scheme_wanted;
  // The flag lets an address with a scheme libcurl lacks still parse, so that the scheme check
  // below gives the answer.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return "it cannot be read as an address";
  const auto part = [&url](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || text == nullptr)
      return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  };
  const std::string scheme = part(CURLUPART_SCHEME).value_or("");
  if (scheme != "https" && (https_only || scheme != "http")) return scheme_wanted;
  if (part(CURLUPART_HOST).value_or("").empty()) return "it names no host";
  // Every request's address is the base followed by "/" and a page.
  if (part(CURLUPART_PATH).value_or("/") != "/" || part(CURLUPART_QUERY) ||
      part(CURLUPART_FRAGMENT))
    return "it may hold only the scheme, the host and the port";
  return "";
}

}  // namespace krugovid
