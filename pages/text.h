// Text conversion: strict cp1251 both ways, and Unicode lower-casing. Texts inside the
// program are UTF-8.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace krugovid {

/// Bytes that are not valid in the source encoding, or a character the target cannot hold.
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const std::string& message, const char* at = nullptr)
      : std::runtime_error(message), at_(at) {}

  /// Where in the bytes given the byte that could not be decoded stands, so that a caller
  /// holding the whole page can tell its offset there; nullptr when unknown. Only good while
  /// those bytes live.
  const char* at() const noexcept { return at_; }

 private:
  const char* at_;
};

/// cp1251 bytes to UTF-8; throws DecodeError on 0x98, the one byte cp1251 leaves undefined.
std::string cp1251_to_utf8(std::string_view bytes);

/// Appends the UTF-8 form of cp1251 bytes to `out`; throws DecodeError on 0x98, with the
/// offset counted in `bytes`.
void append_cp1251_as_utf8(std::string& out, std::string_view bytes);

/// Writes the UTF-8 form of cp1251 bytes at `out`, which has room for three bytes per byte, and
/// returns the end of what it wrote; throws as append_cp1251_as_utf8 does.
char* write_cp1251_as_utf8(std::string_view bytes, char* out);

/// UTF-8 text to cp1251; throws DecodeError on a character cp1251 cannot hold or bad UTF-8.
std::string utf8_to_cp1251(std::string_view text);

/// Unicode lower-case mapping with the root locale, whatever the environment's locale:
/// "ИВАН Ivan" -> "иван ivan".
std::string to_lower(std::string_view text);

/// The text with each control character (U+0000..U+001F, U+007F..U+009F) and each line or
/// paragraph separator (U+2028, U+2029) written as a space, so that it stays one line of a
/// line-based file: "Анна\nЕгорова\x01" -> "Анна Егорова ". Bytes that are no UTF-8 pass.
std::string blank_controls(std::string_view text);

/// The text whole when it has at most `most` bytes, else its first `most` bytes (never half a
/// UTF-8 character) and "…": ("1234567", 4) -> "1234…". For quoting what a file or a server
/// chose in a message.
std::string cut_short(std::string_view text, size_t most);

/// Strips tab..carriage return, U+001C..U+001F, space and U+00A0 from both ends of a UTF-8 text.
std::string text_trim(std::string_view text);

}  // namespace krugovid
