// The friend list reader on any bytes agrees with the reading through the whole value tree:
// the same ids with the same names in the same order, or the same failure with the same
// message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pages/friends_reader.h"
#include "pages/lenient_json.h"
#include "pages/text.h"
#include "testing/friends_reference.h"

namespace {

// The outcome as text: the names, or the failure's kind and message.
template <typename Read>
std::string outcome(Read read, std::string_view page) {
  try {
    std::string out;
    for (const auto& [id, name] : read(page)) {
      out.append(id);
      out += "=";
      out.append(name);
      out += "\n";
    }
    return out;
  } catch (const krugovid::DecodeError& e) {
    return std::string("DecodeError: ") + e.what();
  } catch (const krugovid::LenientJsonError& e) {
    return std::string("LenientJsonError: ") + e.what();
  } catch (const krugovid::FriendListShapeError& e) {
    return std::string("FriendListShapeError: ") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  const std::string got =
      outcome([](std::string_view p) { return krugovid::parse_friends_page(p); }, page);
  const std::string want = outcome(krugovid::testing::reference_friends, page);
  if (got != want) {
    std::fprintf(stderr, "reader: %s\nreference: %s\n", got.c_str(), want.c_str());
    std::abort();
  }
  return 0;
}
