// gzip for answers whose client asks for it: whole texts, and streams a block at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "companion/http_server.h"

namespace krugovid::companion {

/// True when an Accept-Encoding header takes gzip: "gzip, deflate, br" and "*" do,
/// "gzip;q=0", "identity" and "br" do not.
bool accepts_gzip(std::string_view accept_encoding);

/// The bytes as one gzip member.
std::string gzip(std::string_view bytes);

/// Another body, gzipped as it is read: at most one block of each at a time in memory.
class GzipSource : public BodySource {
 public:
  explicit GzipSource(std::unique_ptr<BodySource> plain);
  ~GzipSource() override;
  std::size_t read(char* out, std::size_t max) override;
  std::optional<std::uint64_t> size() const override { return std::nullopt; }

 private:
  struct Stream;
  std::unique_ptr<BodySource> plain_;
  std::unique_ptr<Stream> stream_;
};

}  // namespace krugovid::companion
