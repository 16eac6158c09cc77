#include "access/session.h"

#include <curl/curl.h>

#include <memory>

#include "access/curl_handles.h"
#include "access/curl_transfer.h"

namespace krugovid {
namespace {

constexpr const char* kUserAgent = "Mozilla/5.0";

bool kept_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

void encode_into(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // One byte per character: only ASCII can travel. The message never echoes the value,
    // which may be a password.
    if (c > 0x7F) throw QueryError("a query value holds a character outside ASCII");
    if (kept_as_is(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

}  // namespace

std::string build_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string query;
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query += '&';
    encode_into(query, key);
    query += '=';
    encode_into(query, value);
  }
  return query;
}

// The cookie store lives in a libcurl share object.
struct Session::Share : detail::LockedShare {
  Share() : LockedShare({CURL_LOCK_DATA_COOKIE}, "cannot make the session's cookie store") {}
};

Session::Session(Settings settings)
    : settings_(std::move(settings)), share_(std::make_unique<Share>()) {}

Session::~Session() = default;

namespace {

// One request channel on the session: shared cookies (in memory only: the empty cookie file
// switches the engine on, no jar is ever written), "User-agent" on every hop.
std::string session_get(const Settings& settings, CURLSH* share, const std::string& url,
                        std::string_view what, const std::vector<std::string>& secrets) {
  detail::Transfer transfer(settings, "http,https");
  CURL* curl = transfer.handle();
  detail::check(curl_easy_setopt(curl, CURLOPT_SHARE, share));
  detail::check(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""));
  detail::check(curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent));
  detail::check(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
  detail::check(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
  return transfer.perform(what, secrets);
}

}  // namespace

std::string Session::get(const std::string& page, const std::string& query) const {
  const std::string url = settings_.network_base + "/" + page + "?" + query;
  return session_get(settings_, share_->handle(), url, "the request for " + page, {url, query});
}

std::string Session::login(const std::string& email, const std::string& password) const {
  const std::string query = build_query({{"email", email}, {"pass", password}});
  const std::string url = settings_.network_base + "/login.php?" + query;
  const std::string encoded_password = build_query({{"", password}}).substr(1);
  return session_get(settings_, share_->handle(), url, "the login request",
                     {url, query, password, encoded_password, email});
}

}  // namespace krugovid
