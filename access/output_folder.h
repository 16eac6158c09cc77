// The folder a run works in and the names of the files it keeps there, each file written whole
// through one file layer. The program's folder is the working directory; a test hands a run a
// temporary folder, or one whose file layer fails on demand.
//
//   const OutputFolder folder("/home/ivan/krugovid");
//   folder.write(kChangesFile, text);  // /home/ivan/krugovid/changes.txt, whole or not at all
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "access/file_layer.h"

namespace krugovid {

/// The report page: the header page followed by the report body.
inline constexpr const char* kReportPage = "result.html";
/// The working file: the report body while the report is made.
inline constexpr const char* kWorkFile = "tmp";
/// The contact list.
inline constexpr const char* kContactList = "icqnumbers.clb";
/// The friend map as graph files for network tools.
inline constexpr const char* kGraphmlFile = "friends.graphml";
inline constexpr const char* kGexfFile = "friends.gexf";
/// What changed since the previous run.
inline constexpr const char* kChangesFile = "changes.txt";
/// The description of the last failure.
inline constexpr const char* kErrorLog = "error.log";

class OutputFolder {
 public:
  /// The working directory, whose files are named bare: path("tmp") is "tmp".
  OutputFolder() = default;
  /// The folder `folder`, its files made through `files`, which must outlive every copy.
  explicit OutputFolder(std::filesystem::path folder, FileLayer& files = system_files());

  /// The path of the file `name` in the folder: "/home/ivan/krugovid/result.html".
  std::filesystem::path path(std::string_view name) const;
  /// The folder as an absolute path, as the user is told it: "/home/ivan/krugovid".
  std::filesystem::path absolute() const;
  FileLayer& files() const { return *files_; }

  /// Puts `bytes` whole in place of the file `name` (AtomicFile). Throws FileError.
  void write(std::string_view name, std::string_view bytes) const;

  /// Removes the file `name`; one that is not there is no failure. Throws FileError.
  void remove(std::string_view name) const;

  /// Hands the file's bytes to `each` in blocks. Throws FileError.
  void read_in_blocks(std::string_view name,
                      const std::function<void(std::string_view)>& each) const;

  /// Removes the temporary files ("NAME.part-PID-N") that a process which no longer runs left
  /// in the folder, as a crash or kill -9 while writing does; returns how many went. Those
  /// of a process that runs, this one included, may be files being written and stay. Never
  /// throws: what cannot be listed or removed stays.
  size_t remove_stale_parts() const;

 private:
  std::filesystem::path folder_;
  FileLayer* files_ = &system_files();
};

}  // namespace krugovid
