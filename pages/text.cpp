#include "pages/text.h"

#include <errno.h>
#include <iconv.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <string>

namespace krugovid {
namespace {

std::string hex_byte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

// The code point that starts at `pos` of a UTF-8 text, for messages; -1 when the bytes
// there are not valid UTF-8.
long code_point_at(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  int len = lead < 0x80           ? 1
            : (lead >> 5) == 0x6  ? 2
            : (lead >> 4) == 0xE  ? 3
            : (lead >> 3) == 0x1E ? 4
                                  : 0;
  if (len == 0 || pos + len > text.size()) return -1;
  long cp = len == 1 ? lead : lead & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return -1;
  return cp;
}

// One iconv descriptor per direction and thread: opening one costs more than converting a
// short capture, and a descriptor must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw DecodeError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; on failure returns the errno of iconv and sets `bad_offset` to
  // the offending input position, on success returns 0.
  int convert(std::string_view in, std::string& out, size_t& bad_offset) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    // cp1251 to UTF-8 grows at most threefold, UTF-8 to cp1251 never grows.
    out.resize(in.size() * 3 + 4);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
      if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
        if (errno == E2BIG) {
          size_t used = out.size() - dst_left;
          out.resize(out.size() * 2);
          dst = out.data() + used;
          dst_left = out.size() - used;
          continue;
        }
        bad_offset = in.size() - src_left;
        return errno;
      }
    }
    out.resize(out.size() - dst_left);
    return 0;
  }

 private:
  iconv_t cd_;
};

// The UTF-8 form of every cp1251 byte, taken once from iconv so that the table says what
// iconv says; a byte without one (0x98) has the empty form. cp1251 has no state, so a text
// converts byte by byte, and the table spares the conversion call per short capture.
struct Cp1251Table {
  Cp1251Table() {
    Converter converter("UTF-8", "CP1251");
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      std::string out;
      size_t bad = 0;
      if (converter.convert(std::string_view(&byte, 1), out, bad) != 0) continue;
      size[b] = static_cast<unsigned char>(out.size());
      out.copy(form[b], out.size());
    }
  }
  char form[256][4] = {};
  unsigned char size[256] = {};
};

}  // namespace

char* write_cp1251_as_utf8(std::string_view bytes, char* out) {
  static const Cp1251Table table;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      *out++ = static_cast<char>(b);
      continue;
    }
    const unsigned char n = table.size[b];
    if (n == 0) {
      throw DecodeError(
          "cannot decode byte " + hex_byte(b) + " at offset " + std::to_string(i) + " from cp1251",
          bytes.data() + i);
    }
    for (unsigned char k = 0; k < n; ++k) *out++ = table.form[b][k];
  }
  return out;
}

void append_cp1251_as_utf8(std::string& out, std::string_view bytes) {
  const size_t old_size = out.size();
  out.resize(old_size + bytes.size() * 3);
  try {
    out.resize(
        static_cast<size_t>(write_cp1251_as_utf8(bytes, out.data() + old_size) - out.data()));
  } catch (...) {
    out.resize(old_size);
    throw;
  }
}

std::string cp1251_to_utf8(std::string_view bytes) {
  std::string out;
  append_cp1251_as_utf8(out, bytes);
  return out;
}

std::string utf8_to_cp1251(std::string_view text) {
  thread_local Converter converter("CP1251", "UTF-8");
  std::string out;
  size_t bad = 0;
  if (int err = converter.convert(text, out, bad); err != 0) {
    long cp = code_point_at(text, bad);
    if (cp < 0 || err == EINVAL) {
      throw DecodeError("invalid UTF-8 at offset " + std::to_string(bad));
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "U+%04lX", cp);
    throw DecodeError(std::string("character ") + buf + " at offset " + std::to_string(bad) +
                      " cannot be written in cp1251");
  }
  return out;
}

namespace {

// Lower-cases texts of ASCII and the Cyrillic letters U+0400..U+045F, which is what profile
// pages hold, the way ICU's root locale does; false for any other text, which ICU then takes.
bool lower_cyrillic(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      continue;
    }
    if (i + 1 >= text.size() || (b != 0xD0 && b != 0xD1)) return false;
    const auto c = static_cast<unsigned char>(text[i + 1]);
    if (c < 0x80 || c > 0xBF) return false;
    unsigned code = ((b & 0x1Fu) << 6) | (c & 0x3Fu);  // U+0400..U+047F
    if (code >= 0x460) return false;
    if (code < 0x410) {
      code += 0x50;  // Ѐ..Џ to ѐ..џ
    } else if (code < 0x430) {
      code += 0x20;  // А..Я to а..я
    }
    out[i] = static_cast<char>(0xC0 | (code >> 6));
    out[i + 1] = static_cast<char>(0x80 | (code & 0x3F));
    ++i;
  }
  return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
  if (std::string fast; lower_cyrillic(text, fast)) return fast;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    throw DecodeError("invalid UTF-8 in text to lower-case");
  }
  std::u16string utf16(len16, u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(utf16.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) throw DecodeError("invalid UTF-8 in text to lower-case");

  // The root locale: a bare call would follow the environment and lower "I" to a dotless i
  // under a Turkish locale. One character can become two, so size the result first.
  status = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(nullptr, 0, utf16.data(), len16, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    throw DecodeError(std::string("lower-casing failed: ") + u_errorName(status));
  }
  std::u16string lower(lower_len, u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_len, utf16.data(), len16, "", &status);
  if (U_FAILURE(status))
    throw DecodeError(std::string("lower-casing failed: ") + u_errorName(status));

  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, lower.data(), lower_len, &status);
  std::string out(len8, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len8, nullptr, lower.data(), lower_len, &status);
  if (U_FAILURE(status))
    throw DecodeError(std::string("lower-casing failed: ") + u_errorName(status));
  return out;
}

std::string blank_controls(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x20 || b == 0x7F) {
      out[i] = ' ';
    } else if (b == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(out[i + 1]) <= 0x9F) {
      out.replace(i, 2, " ");  // a C1 control
    } else if (b == 0xE2 && i + 2 < out.size() && out[i + 1] == '\x80' &&
               (out[i + 2] == '\xA8' || out[i + 2] == '\xA9')) {
      out.replace(i, 3, " ");  // U+2028, U+2029
    }
  }
  return out;
}

std::string cut_short(std::string_view text, size_t most) {
  if (text.size() <= most) return std::string(text);
  size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

std::string text_trim(std::string_view text) {
  auto single = [](unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  };
  size_t begin = 0, end = text.size();
  for (;;) {
    if (begin < end && single(text[begin])) {
      ++begin;
    } else if (end - begin >= 2 && text.substr(begin, 2) == "\xC2\xA0") {
      begin += 2;
    } else {
      break;
    }
  }
  for (;;) {
    if (end > begin && single(text[end - 1])) {
      --end;
    } else if (end - begin >= 2 && text.substr(end - 2, 2) == "\xC2\xA0") {
      end -= 2;
    } else {
      break;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace krugovid
