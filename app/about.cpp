/*
 * Supplies the version, the README's path and the text that joins them. The README is looked for
 * relative to the running executable first, then at the path fixed at build time.
 */
#include "app/about.h"

#include <system_error>
#include <vector>

namespace krugovid {

std::string program_version() { return KRUGOVID_VERSION; }

std::filesystem::path readme_file() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  std::vector<fs::path> candidates;
  if (!error) {
    const fs::path doc = fs::path("share") / "doc" / "krugovid" / "README.md";
    // With /usr/bin/krugovid two parents up is /usr; with /usr/libexec/krugovid/krugovid it takes
    // three.
    candidates.push_back(self.parent_path().parent_path() / doc);  // bin/
    candidates.push_back(self.parent_path().parent_path().parent_path() /
                         doc);  // libexec/krugovid/
  }
  // Last, so an installed copy wins; it is the sole candidate when the link cannot be read.
  candidates.emplace_back(KRUGOVID_SOURCE_README);
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, error)) return fs::weakly_canonical(candidate, error);
  return {};
}

std::string about_text(const std::filesystem::path& work_folder,
                       const std::filesystem::path& readme) {
  return "krugovid " + program_version() +
         "\nКарта друзей в социальной сети\n\nРабочая папка: " + work_folder.string() +
         "\nОписание: " + (readme.empty() ? std::string("README.md не найден") : readme.string());
}

}  // namespace krugovid
