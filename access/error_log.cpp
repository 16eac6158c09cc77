#include "access/error_log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

namespace krugovid {
namespace {

std::string demangled_type(const std::exception& failure) {
  const char* mangled = typeid(failure).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

std::string describe(std::string_view kind, std::string_view message, std::string_view where) {
  std::string text;
  text.append("kind: ").append(kind).append("\n");
  text.append("message: ").append(message).append("\n");
  text.append("where: ").append(where).append("\n");
  return text;
}

void write_text(const OutputFolder& folder, const std::string& text) {
  // Two threads may fail at once (a second run beside the first); keep each log whole.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  folder.write(kErrorLog, text);
}

}  // namespace

std::string describe_failure(const std::exception& failure, std::string_view where) {
  return describe(demangled_type(failure), failure.what(), where);
}

void write_error_log(const OutputFolder& folder, const std::exception& failure,
                     std::string_view where) {
  try {
    write_text(folder, describe_failure(failure, where));
  } catch (...) {
    // The log is the last resort for reporting; a failure to write it has nowhere to go.
  }
}

void write_error_log(const OutputFolder& folder, std::string_view kind, std::string_view message,
                     std::string_view where) {
  try {
    write_text(folder, describe(kind, message, where));
  } catch (...) {
  }
}

}  // namespace krugovid
