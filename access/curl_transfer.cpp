#include "access/curl_transfer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <new>
#include <utility>

#include "access/session.h"
#include "access/stop.h"

namespace krugovid::detail {
namespace {

// Older libcurl follows redirects without end; a loop must fail instead.
constexpr long kMaxRedirects = 30;

// Adds the certificates of the CA file to the store that libcurl has already filled with the
// system's authorities, so that both are trusted. Called from C; nothing in it throws.
CURLcode add_ca_file(CURL*, void* ssl_ctx, void* ca_file) noexcept {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  const auto* file = static_cast<const std::string*>(ca_file);
  if (store == nullptr || X509_STORE_load_file(store, file->c_str()) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// What a failed transfer's code means to a user: the window words each kind differently.
RequestProblem problem_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return RequestProblem::no_connection;
    case CURLE_OPERATION_TIMEDOUT:
      return RequestProblem::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return RequestProblem::certificate;
    default:
      return RequestProblem::other;
  }
}

RequestError too_large(std::string_view what) {
  return RequestError(std::string(what) + " failed: the answer is larger than the " +
                      std::to_string(kMaxPageBytes >> 20) + " MB a page may have");
}

}  // namespace

void check(CURLcode code) {
  if (code != CURLE_OK)
    throw RequestError(std::string("cannot set up the request: ") + curl_easy_strerror(code));
}

LockedShare::LockedShare(std::initializer_list<curl_lock_data> kinds, const std::string& what)
    : handle_((init_curl(), curl_share_init())) {
  if (!handle_) throw RequestError(what);
  const auto check_share = [&what](CURLSHcode code) {
    if (code != CURLSHE_OK) throw RequestError(what + ": " + curl_share_strerror(code));
  };
  CURLSH* share = handle_.get();
  check_share(curl_share_setopt(share, CURLSHOPT_LOCKFUNC,
                                static_cast<curl_lock_function>(&LockedShare::lock)));
  check_share(curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC,
                                static_cast<curl_unlock_function>(&LockedShare::unlock)));
  check_share(curl_share_setopt(share, CURLSHOPT_USERDATA, this));
  for (const curl_lock_data kind : kinds)
    check_share(curl_share_setopt(share, CURLSHOPT_SHARE, kind));
}

void LockedShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
  static_cast<LockedShare*>(self)->locks_.at(data).lock();
}

void LockedShare::unlock(CURL*, curl_lock_data data, void* self) noexcept {
  static_cast<LockedShare*>(self)->locks_.at(data).unlock();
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
  curl_.reset(curl_easy_init());
  if (!curl_) throw RequestError("cannot set up the request: curl_easy_init failed");
  CURL* curl = curl_.get();
  check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_));
  check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols));
  check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
  check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
  check(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects));
  check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout));
  check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_limit));
  check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout));
  check(curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.request_deadline));
  check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!ca_file_.empty()) {
    check(curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION,
                           static_cast<curl_ssl_ctx_callback>(&add_ca_file)));
    check(curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &ca_file_));
  }
  // The announced size is refused at once; a body without one is counted as it arrives.
  check(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPageBytes)));
  check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                         static_cast<curl_write_callback>(&Transfer::on_body)));
  check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, this));
}

void Transfer::add_header(const std::string& line) {
  // On failure the list keeps what it held; on success its head is what libcurl returns.
  curl_slist* grown = curl_slist_append(headers_.get(), line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  (void)headers_.release();
  headers_.reset(grown);
  check(curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, headers_.get()));
}

void Transfer::take(std::string_view piece) {
  if (piece.size() > kMaxPageBytes - body_.size()) throw too_large(what_);
  body_.append(piece);
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) noexcept {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    transfer->take(std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    transfer->failure_ = std::current_exception();
    return 0;  // short of the piece: libcurl ends the transfer with a write error
  }
}

std::string Transfer::perform(std::string_view what, const std::vector<std::string>& secrets) {
  what_ = what;
  body_.clear();
  failure_ = nullptr;
  error_[0] = '\0';
  const CURLcode code = run();
  if (failure_) {
    body_ = std::string();
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
  if (code == CURLE_FILESIZE_EXCEEDED) {
    body_ = std::string();
    throw too_large(what);
  }
  if (code != CURLE_OK) {
    // The error buffer has never been seen to hold the address, but a message of ours must
    // not depend on that.
    std::string message = std::string(what) + " failed: " + curl_easy_strerror(code);
    if (error_[0] != '\0') message += std::string(" (") + error_ + ")";
    throw RequestError(redact(std::move(message), secrets), problem_of(code));
  }
  long status = 0;
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    throw RequestError(
        std::string(what) + " failed: the server answered with status " + std::to_string(status),
        status);
  return std::move(body_);
}

std::string Transfer::content_type() {
  const char* type = nullptr;
  if (curl_easy_getinfo(curl_.get(), CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || type == nullptr)
    return "";
  return type;
}

CURLcode Transfer::run() {
  // The transfer is driven here rather than by curl_easy_perform, whose waits last up to a
  // second: each wait ends after a tenth of one, so that a stop is seen that soon however
  // the transfer goes.
  constexpr int kWaitMs = 100;
  stop_if_requested();
  MultiHandle multi(curl_multi_init());
  if (!multi) throw RequestError("cannot set up the request: curl_multi_init failed");
  if (curl_multi_add_handle(multi.get(), curl_.get()) != CURLM_OK)
    throw RequestError("cannot set up the request: curl_multi_add_handle failed");
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), curl_.get()};
  for (;;) {
    int running = 0;
    CURLMcode state = curl_multi_perform(multi.get(), &running);
    if (state == CURLM_OK && running == 0) break;
    if (state == CURLM_OK) state = curl_multi_poll(multi.get(), nullptr, 0, kWaitMs, nullptr);
    if (state != CURLM_OK)
      throw RequestError(std::string(what_) + " failed: " + curl_multi_strerror(state));
    stop_if_requested();
  }
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left))
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl_.get())
      return message->data.result;
  throw RequestError(std::string(what_) + " failed: libcurl reported no end of the transfer");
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
