/*
 * Ties folders, the working directory and standard error to a scope, and reads and writes whole
 * files. Setup that fails throws from the constructor, while the folder and working directory
 * destructors ignore filesystem errors. StderrCapture builds on the rest: it points fd 2 at a file
 * in its own TempDir and gets the text back with read_file.
 */
#include "testing/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace krugovid::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "krugovid-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern is the real path only after
  // this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedCwd::ScopedCwd(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

StderrCapture::StderrCapture() {
  // Flushed first, so that output buffered before the capture goes to the old target.
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  const int file = ::open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved_ < 0 || file < 0 || ::dup2(file, STDERR_FILENO) < 0)
    throw std::runtime_error("cannot capture standard error");
  ::close(file);
}

StderrCapture::~StderrCapture() { (void)text(); }

std::string StderrCapture::text() {
  // A saved_ of -1 means standard error is already restored: later calls, the destructor's
  // included, just read the file again.
  if (saved_ >= 0) {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  return read_file(dir_.file("stderr"));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // A bare file name has no parent folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace krugovid::testing
