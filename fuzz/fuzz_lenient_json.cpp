// The lenient reader on any bytes: a value or LenientJsonError. A value it accepts must
// survive a strict JSON write and read (Infinity and NaN aside, which JSON cannot hold).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pages/lenient_json.h"

namespace {

bool all_finite(const nlohmann::json& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured()) {
    for (const auto& item : v) {
      if (!all_finite(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value;
  try {
    value = krugovid::parse_lenient_json(text);
  } catch (const krugovid::LenientJsonError&) {
    return 0;
  }
  // Texts are UTF-8 by construction: a strict write must not throw.
  const std::string written = value.dump();
  if (all_finite(value) && nlohmann::json::parse(written) != value) std::abort();
  return 0;
}
