/*
 * Checks the header decision against a table, and both ways of compressing by unpacking their
 * output with zlib and comparing it with the input. The stream test feeds a source that gives
 * short blocks and reads the result through buffers of very different sizes.
 */
#include "companion/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace krugovid::companion {
namespace {

std::string gunzip(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  // Z_OK means there is more to do. Input that is cut short ends the loop with another code, and
  // the check for Z_STREAM_END below then fails.
  while (result == Z_OK) {
    char block[4096];
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(block, sizeof block - z.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the gzip member";
  inflateEnd(&z);
  return out;
}

TEST(Compression, TellsWhenTheClientTakesGzip) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip, deflate, br", true},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"*", true},
      {"", false},
      {"identity", false},
      {"br", false},
      {"gzip;q=0", false},
      {"gzip; q=0.000, deflate", false},
      {"*, gzip;q=0", false},
      {"gzip;q=0.001", true},
      {"*;q=0", false},
      {"deflate,gzip", true},
      {"gzipped", false},
      {" gzip ;q=0.5 ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(accepts_gzip(c.header), c.gzip);
  }
}

TEST(Compression, GzipsAWholeText) {
  for (const std::string& text :
       {std::string(), std::string("Круговид"), std::string(300000, 'x')}) {
    SCOPED_TRACE(text.size());
    EXPECT_EQ(gunzip(gzip(text)), text);
  }
}

// Hands out its text in blocks of an odd size, so that the gzip stream's blocks and the
// source's never line up.
class Pieces : public BodySource {
 public:
  explicit Pieces(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* out, std::size_t max) override {
    // For 500000 bytes this gives 404 pieces of 1237, one of 252, and then 0, which marks the end.
    const std::size_t n = std::min({max, text_.size() - at_, std::size_t{1237}});
    text_.copy(out, n, at_);
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> size() const override { return text_.size(); }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

TEST(Compression, GzipsAStreamABlockAtATime) {
  std::string text;
  // Text that compresses poorly, so that the output comes in many blocks.
  for (unsigned x = 1; text.size() < 500000; x = x * 1103515245u + 12345u)
    text += static_cast<char>('a' + (x >> 16) % 26);
  // A one-byte buffer stops deflate after each byte of output, while 65536 exceeds the 16 KiB
  // input buffer, so one read has to refill it several times.
  for (const std::size_t block : {std::size_t{1}, std::size_t{100}, std::size_t{65536}}) {
    SCOPED_TRACE(block);
    GzipSource source(std::make_unique<Pieces>(text));
    EXPECT_FALSE(source.size());
    std::string gz;
    std::string out(block, '\0');
    for (std::size_t n; (n = source.read(out.data(), block)) > 0;) {
      ASSERT_LE(n, block);
      gz.append(out.data(), n);
    }
    EXPECT_EQ(source.read(out.data(), block), 0u) << "more after the end";
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of half a million
    // characters.
    EXPECT_TRUE(gunzip(gz) == text);
  }
}

}  // namespace
}  // namespace krugovid::companion
