// Uploaded reports on disk, one file per user id, written in pieces as an upload arrives and
// read back in pieces as a report is served, under a quota.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "access/atomic_file.h"

namespace krugovid::companion {

/// An upload that would take the stored reports past their quota: refused with 507, and
/// nothing stored changes.
class StorageFull : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A whole upload, as the tests and tools hand one over.
struct Upload {
  std::string username;
  std::string idnum;
  std::string body;
};

/// True for 1 to 20 decimal digits, the ids reports are kept under.
bool is_report_id(std::string_view text);

/// The longest uploader's name a report keeps, in bytes.
inline constexpr std::size_t kMaxNameBytes = 1024;

/// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

/// A stored report opened for reading: what it holds stays readable whole even when a new
/// upload replaces the file meanwhile.
struct OpenReport {
  UniqueFd fd;
  std::string username;
  std::uint64_t body_offset = 0;  // where the body begins in the file
  std::uint64_t body_size = 0;
  ino_t inode = 0;
  std::int64_t modified_ns = 0;  // the file's change time, for validators
};

/// Report bodies on disk, one file per upload: ID.html holds the uploader's name and the
/// body, so that one rename stores both and no reader ever pairs one upload's name with
/// another's body. An index in memory, read from the folder once and kept as reports arrive,
/// answers listings without opening a file. Safe to use from several threads.
class ReportStore {
 public:
  struct Entry {
    std::string idnum;
    std::string username;
    std::uintmax_t size = 0;  // of the body
  };

  struct Stored {
    std::string username;
    std::string body;
  };

  /// How much the stored reports may take by default: 1 GiB.
  static constexpr std::uintmax_t kDefaultQuota = std::uintmax_t{1} << 30;

  class Pending;

  /// Room in the quota held for a report being written, given back when it dies unless the
  /// report was stored.
  class Room {
   public:
    Room(Room&& other) noexcept;
    Room& operator=(Room&&) = delete;
    ~Room();

    /// Holds room for a file of `bytes` (in whole blocks of 4 KiB). Throws StorageFull when
    /// the stored reports and those being written would then take more than the quota; what is
    /// already held stays held.
    void hold(std::uintmax_t bytes);

   private:
    friend class ReportStore;
    friend class Pending;
    Room(ReportStore& store, std::string idnum) : store_(&store), idnum_(std::move(idnum)) {}
    ReportStore* store_;
    std::string idnum_;  // the report it may replace, whose room then counts as free
    std::uintmax_t held_ = 0;
  };

  /// A report being written beside its final name: its bytes go to disk as they are handed
  /// over, room for them taken first; commit() stores it in one rename. Dropped uncommitted,
  /// it leaves nothing behind and what was stored stays.
  class Pending {
   public:
    Pending(Pending&&) = default;
    Pending& operator=(Pending&&) = delete;

    /// Appends body bytes. Throws StorageFull past the quota and FileError when the disk
    /// fails; either way the pending report is spoilt and the stored one stays.
    void write(std::string_view bytes);

    /// Puts the report in its place and in the index. Throws FileError.
    void commit();

   private:
    friend class ReportStore;
    Pending(ReportStore& store, const std::string& idnum, const std::string& username, Room room);
    ReportStore* store_;
    std::string idnum_;
    std::unique_ptr<AtomicFile> file_;
    Room room_;
    std::uintmax_t size_ = 0;  // of the file so far
  };

  /// Creates the folder when missing, removes what crashed writes left in it and reads
  /// the head of each stored report into the index; throws FileError when the folder cannot
  /// be made or listed. `quota`: the bytes the stored reports may take, each file counted in
  /// whole blocks of 4 KiB as a disk keeps it.
  explicit ReportStore(std::filesystem::path folder, std::uintmax_t quota = kDefaultQuota);

  /// Room held for bytes not yet tied to an id (an upload that names its id late).
  Room room();

  /// Begins the report for the id and name, replacing an earlier one when committed; `room`
  /// is what was held for it so far. Throws std::invalid_argument for an id or name that
  /// cannot be stored, StorageFull and FileError.
  Pending begin(const std::string& idnum, const std::string& username);
  Pending begin(const std::string& idnum, const std::string& username, Room room);

  /// Stores a whole upload under its id, as begin, write and commit do.
  void save(const Upload& upload);

  /// The stored report for the id, opened for reading, or nothing.
  std::optional<OpenReport> open(const std::string& idnum) const;

  /// The stored name and body for the id, read whole, or nothing.
  std::optional<Stored> load(const std::string& idnum) const;

  /// The stored body for the id, read whole, or nothing.
  std::optional<std::string> body(const std::string& idnum) const;

  /// Every stored report, by id (shorter ids first, so that they go in numeric order).
  std::vector<Entry> list() const;

  /// At most `count` stored reports, by id, from the one at `first` on.
  std::vector<Entry> list(std::size_t first, std::size_t count) const;

  /// How many reports are stored.
  std::size_t count() const;

  /// The bytes the stored reports take, as the quota counts them.
  std::uintmax_t used() const;

  /// The bytes held for reports being written.
  std::uintmax_t reserved() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct ById {
    bool operator()(const std::string& a, const std::string& b) const {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
  };
  struct Indexed {
    Entry entry;
    std::uintmax_t charged = 0;  // what the file counts against the quota
  };

  // The index entry of the file stored under the id, read from its head, or nothing.
  std::optional<Indexed> read_entry(const std::string& idnum) const;
  // Moves what `room` held for a file just stored under the id into the index.
  void stored(const std::string& idnum, Room& room);

  std::filesystem::path folder_;
  std::uintmax_t quota_;
  mutable std::mutex mutex_;  // the index and the counts
  std::map<std::string, Indexed, ById> index_;
  std::uintmax_t used_ = 0;
  std::uintmax_t reserved_ = 0;  // by reports being written
};

}  // namespace krugovid::companion
