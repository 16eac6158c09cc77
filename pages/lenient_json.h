// A JSON reader that also takes the JavaScript literal forms of JSON5: unquoted keys,
// single quotes, trailing commas, comments, hexadecimal numbers, signs, Infinity and NaN.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace krugovid {

/// The text cannot be read; the message names the line and column.
class LenientJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The value a UTF-8 text holds: "{list: [[1, {f: 'A'},],]}" -> {"list": [[1, {"f": "A"}]]}.
/// One closing ";" may follow the value, as it ends a script statement. Throws
/// LenientJsonError; nesting deeper than kMaxDepth is an error.
nlohmann::json parse_lenient_json(std::string_view text);

inline constexpr int kMaxDepth = 512;

}  // namespace krugovid
