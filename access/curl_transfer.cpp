#include "access/curl_transfer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <new>

#include "access/session.h"

namespace krugovid::detail {
namespace {

// Older libcurl follows redirects without end; a loop must fail instead.
constexpr long kMaxRedirects = 30;

// Adds the certificates of the CA file to the store that libcurl has already filled with the
// system's authorities, so that both are trusted.
CURLcode add_ca_file(CURL*, void* ssl_ctx, void* ca_file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  const auto* file = static_cast<const std::string*>(ca_file);
  if (store == nullptr || X509_STORE_load_file(store, file->c_str()) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

void check(CURLcode code) {
  if (code != CURLE_OK)
    throw RequestError(std::string("cannot set up the request: ") + curl_easy_strerror(code));
}

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw RequestError("cannot initialise libcurl");
  });
}

Transfer::Transfer(const Settings& settings, const char* protocols) : ca_file_(settings.ca_file) {
  init_curl();
  curl_ = curl_easy_init();
  if (curl_ == nullptr) throw RequestError("cannot set up the request: curl_easy_init failed");
  try {
    check(curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_));
    check(curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols));
    check(curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
    check(curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L));
    check(curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects));
    check(curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout));
    check(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L));
    check(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout));
    check(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!ca_file_.empty()) {
      check(curl_easy_setopt(curl_, CURLOPT_SSL_CTX_FUNCTION, &add_ca_file));
      check(curl_easy_setopt(curl_, CURLOPT_SSL_CTX_DATA, &ca_file_));
    }
    // The announced size is refused at once; a body without one is counted as it arrives.
    check(
        curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPageBytes)));
    check(curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Transfer::on_body));
    check(curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this));
  } catch (...) {
    curl_easy_cleanup(curl_);
    throw;
  }
}

Transfer::~Transfer() {
  curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
}

void Transfer::add_header(const std::string& line) {
  curl_slist* grown = curl_slist_append(headers_, line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  headers_ = grown;
  check(curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_));
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    if (size * count > kMaxPageBytes - transfer->body_.size()) {
      transfer->too_large_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    transfer->body_.append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;  // libcurl ends the transfer with a write error
  }
}

std::string Transfer::perform(std::string_view what, const std::vector<std::string>& secrets) {
  body_.clear();
  too_large_ = false;
  error_[0] = '\0';
  const CURLcode code = curl_easy_perform(curl_);
  if (too_large_ || code == CURLE_FILESIZE_EXCEEDED) {
    body_ = std::string();
    throw RequestError(std::string(what) + " failed: the answer is larger than the " +
                       std::to_string(kMaxPageBytes >> 20) + " MB a page may have");
  }
  if (code != CURLE_OK) {
    // The error buffer has never been seen to hold the address, but a message of ours must
    // not depend on that.
    std::string message = std::string(what) + " failed: " + curl_easy_strerror(code);
    if (error_[0] != '\0') message += std::string(" (") + error_ + ")";
    throw RequestError(redact(std::move(message), secrets));
  }
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    throw RequestError(std::string(what) + " failed: the server answered with status " +
                       std::to_string(status));
  return std::move(body_);
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    constexpr std::string_view kHidden = "[hidden]";
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kHidden.size()))
      text.replace(at, secret.size(), kHidden);
  }
  return text;
}

}  // namespace krugovid::detail
