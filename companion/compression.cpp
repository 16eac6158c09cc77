/*
 * Decides from an Accept-Encoding text whether gzip may be used, and makes gzip bytes either in
 * one call or through a source that compresses as it is read. The header is split at commas and
 * each item at its first semicolon; an item naming gzip outweighs a wildcard. The source pulls
 * plain blocks from the body it owns and keeps zlib's state from one read to the next.
 */
#include "companion/compression.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace krugovid::companion {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The weight of one "coding;q=0.5" item: 0 when refused, 1 without a weight.
bool weighs_more_than_zero(std::string_view parameters) {
  // The first q parameter decides, and without one the coding counts as taken. "q=0.001" has a
  // character besides "0" and ".", so it is kept; "q=0.000" has none and is refused.
  for (std::size_t at = 0; at < parameters.size();) {
    const std::size_t end = std::min(parameters.find(';', at), parameters.size());
    const std::string_view parameter = trim(parameters.substr(at, end - at));
    at = end + 1;
    if (parameter.size() < 2 || !same_letters(parameter.substr(0, 2), "q=")) continue;
    const std::string_view value = parameter.substr(2);
    // "0", "0.", "0.0", "0.000": refused; anything else is some weight.
    return !(value.starts_with("0") && value.find_first_not_of("0.") == std::string_view::npos);
  }
  return true;
}

constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip wrapper

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
  bool gzip_named = false, gzip_taken = false, any_taken = false;
  for (std::size_t at = 0; at <= accept_encoding.size();) {
    const std::size_t end = std::min(accept_encoding.find(',', at), accept_encoding.size());
    const std::string_view item = accept_encoding.substr(at, end - at);
    at = end + 1;
    const std::size_t semicolon = std::min(item.find(';'), item.size());
    const std::string_view coding = trim(item.substr(0, semicolon));
    // Without a semicolon the position is item.size(), and substr would throw for one past that,
    // hence the min.
    const bool taken = weighs_more_than_zero(item.substr(std::min(semicolon + 1, item.size())));
    if (same_letters(coding, "gzip") || same_letters(coding, "x-gzip")) {
      gzip_named = true;
      gzip_taken = gzip_taken || taken;
    } else if (coding == "*") {
      any_taken = taken;
    }
  }
  // For "*, gzip;q=0" any_taken is true, yet the named refusal wins and the result is false.
  return gzip_named ? gzip_taken : any_taken;
}

std::string gzip(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("cannot start gzip");
  // deflateBound covers the worst case, so one deflate call with Z_FINISH can end the member.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip failed");
  return out;
}

// Kept on the heap at a fixed address: zlib's state points back to its z_stream, and next_in
// points into `in` between reads.
struct GzipSource::Stream {
  z_stream z{};
  std::array<char, 16 * 1024> in{};
  bool plain_done = false;
  bool finished = false;
};

GzipSource::GzipSource(std::unique_ptr<BodySource> plain)
    : plain_(std::move(plain)), stream_(std::make_unique<Stream>()) {
  if (deflateInit2(&stream_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("cannot start gzip");
}

GzipSource::~GzipSource() { deflateEnd(&stream_->z); }

std::size_t GzipSource::read(char* out, std::size_t max) {
  Stream& s = *stream_;
  z_stream& z = s.z;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(max);
  // Runs until the caller's buffer is full or the member ends, so a count below max means the end.
  while (z.avail_out > 0 && !s.finished) {
    if (z.avail_in == 0 && !s.plain_done) {
      const std::size_t n = plain_->read(s.in.data(), s.in.size());
      s.plain_done = n == 0;
      z.next_in = reinterpret_cast<Bytef*>(s.in.data());
      z.avail_in = static_cast<uInt>(n);
    }
    // Z_FINISH must be repeated until Z_STREAM_END, since the tail may not fit one output buffer;
    // plain_done therefore never goes back to false.
    const int result = deflate(&z, s.plain_done ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_END)
      s.finished = true;
    else if (result != Z_OK && result != Z_BUF_ERROR)
      throw std::runtime_error("gzip failed");
  }
  return max - z.avail_out;
}

}  // namespace krugovid::companion
