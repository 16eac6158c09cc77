// Showing a local file in the web browser without a window toolkit, for the headless mode:
// the desktop's "xdg-open".
#pragma once

#include <chrono>
#include <filesystem>

namespace krugovid {

/// Runs "xdg-open FILE" (found through PATH). False when it cannot be started or exits with
/// a failure within `patience`; still running after that counts as asked (some browsers
/// keep xdg-open waiting until they close).
bool xdg_open(const std::filesystem::path& file,
              std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace krugovid
