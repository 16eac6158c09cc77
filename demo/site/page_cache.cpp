#include "demo/site/page_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "demo/site/site_pages.h"

namespace krugovid::demo {

namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file)
    throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  if (std::fclose(file.release()) != 0)
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::size_t write_page_cache(const SiteWorld& world, const std::string& root,
                             std::size_t profile_bytes) {
  if (world.people.empty()) return 0;
  const SitePerson& owner = world.people[0];
  std::size_t written = 0;
  auto write = [&](const SitePerson& p) {
    const std::filesystem::path folder = std::filesystem::path(root) / p.id;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
      throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
    write_file(folder / "profile.html", profile_page(world, p, profile_bytes));
    write_file(folder / "friend.html", friends_page(world, p));
    ++written;
  };
  write(owner);
  for (int f : owner.friends) write(world.people[f]);
  return written;
}

}  // namespace krugovid::demo
