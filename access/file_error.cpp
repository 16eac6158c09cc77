/*
 * Builds the text of a FileError from what was tried, the path and the reason in one helper, so
 * that the wording is the same whichever constructor is used.
 */
#include "access/file_error.h"

#include <string>

namespace krugovid {
namespace {

std::string message(std::string_view what, const std::filesystem::path& path,
                    std::string_view why) {
  std::string text(what);
  text.append(" ").append(path.string()).append(": ").append(why);
  return text;
}

}  // namespace

FileError::FileError(std::string_view what, const std::filesystem::path& path, std::string_view why)
    : std::runtime_error(message(what, path, why)) {}

FileError::FileError(std::string_view what, const std::filesystem::path& path, std::error_code code)
    : std::runtime_error(message(what, path, code.message())), code_(code) {}

// generic_category reads the number as an errno value: ENOENT becomes "No such file or directory".
FileError::FileError(std::string_view what, const std::filesystem::path& path, int os_error)
    : FileError(what, path, std::error_code(os_error, std::generic_category())) {}

}  // namespace krugovid
