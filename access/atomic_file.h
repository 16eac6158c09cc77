// Whole files: writes that never leave a half-written file under the final name, and reads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "access/file_error.h"

namespace krugovid {

/// Writes the bytes to a fresh file beside `path`, flushes it to disk and renames it over
/// `path`, so that a reader sees the old file or the new one, never a part. A link at `path`
/// is replaced, not followed. Throws FileError naming the path; the fresh file is removed then
/// and `path` keeps what it held.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// The file's bytes; throws FileError, e.g. "cannot read tmp: No such file or directory".
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace krugovid
