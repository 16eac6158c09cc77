// Writing an output file whole or not at all: through a new file in the same folder, renamed
// into place. Used by every layer that writes: the page cache, the report, the error log,
// the companion's store.
#pragma once

#include <filesystem>
#include <string_view>

namespace krugovid {

/// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`:
/// a reader sees the old file or the new one, never a part of one. A symbolic link at `path`
/// is replaced, never followed. Throws std::system_error naming `path`; the temporary file is
/// then gone: ("data/1/friend.html", "...") leaves only "data/1/friend.html".
void write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace krugovid
