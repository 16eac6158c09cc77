// The profile reader on any bytes: a record, no record, or one of its two failures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pages/profile_reader.h"
#include "pages/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  try {
    auto person = krugovid::parse_personal_page(page);
    // An id is the digits of a link, so it can never hold anything else.
    if (person && person->idnum.find_first_not_of("0123456789") != std::string::npos) std::abort();
  } catch (const krugovid::WrongPassword&) {
  } catch (const krugovid::DecodeError&) {
  }
  return 0;
}
