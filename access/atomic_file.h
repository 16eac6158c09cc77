// Whole-file writes that never leave a half-written file under the final name.
#pragma once

#include <filesystem>
#include <string_view>

namespace krugovid {

/// Writes the bytes to a fresh file beside `path`, flushes it to disk and renames it over
/// `path`, so that a reader sees the old file or the new one, never a part. A link at `path`
/// is replaced, not followed. Throws std::system_error naming the path; the fresh file is
/// removed then and `path` keeps what it held.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace krugovid
