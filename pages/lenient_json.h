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

/// Takes, one by one, the elements of an array that is not kept whole.
class ElementSink {
 public:
  virtual ~ElementSink() = default;
  /// The array opens; a later key of the same name opens another one, which replaces it.
  virtual void begin_array() = 0;
  /// The element at `index` of the open array, complete.
  virtual void element(size_t index, nlohmann::json&& value) = 0;
};

/// As parse_lenient_json, except that when the value is an object, the elements of an
/// array under its key `key` go to `sink` as they are read and the array stays empty in the
/// result, so that a long list never stands whole in memory.
nlohmann::json parse_lenient_json(std::string_view text, std::string_view key, ElementSink& sink);

inline constexpr int kMaxDepth = 512;

}  // namespace krugovid
