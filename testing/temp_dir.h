// A temporary folder that goes away with its scope, and a scope that works inside it.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace krugovid::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// path() / name as a string.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// Everything written to standard error (fd 2) from construction until text() is called.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  /// Ends the capture (standard error is restored) and returns what was written.
  std::string text();

 private:
  TempDir dir_;
  int saved_ = -1;
};

/// Makes `dir` the working directory for the scope's life.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();

 private:
  std::filesystem::path previous_;
};

/// Whole-file read and write, for fixtures.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

/// The names of what a folder holds.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace krugovid::testing
