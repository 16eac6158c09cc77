/*
 * Keeps each upload as one file whose head carries the uploader's name, and counts its size in
 * whole blocks. An upload passes through begin, Pending::write and commit: Room raises reserved_
 * ahead of the bytes, AtomicFile takes them, and stored() turns the reservation into used_ and an
 * index entry. Reading starts at open, which parses the head and hands out a descriptor; load,
 * body and read_entry build on it. The index and both counts share mutex_, while open and load
 * take no lock. The store must outlive its Rooms and Pendings, which point back to it.
 */
#include "companion/report_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <system_error>
#include <utility>

#include "access/file_error.h"

namespace krugovid::companion {

namespace fs = std::filesystem;

bool is_report_id(std::string_view text) {
  // Digits alone also keep slashes and dots out, so an id that passes can be joined to the folder
  // as a file name.
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A stored upload: "krugovid-upload 1\n", the name's length in bytes, "\n", the name, the body.
constexpr std::string_view kMagic = "krugovid-upload 1\n";

std::string stored_head(const std::string& username) {
  // The name "Ann" gives 18 bytes of magic, "3\n" and "Ann", so the body begins at offset 23.
  return std::string(kMagic) + std::to_string(username.size()) + "\n" + username;
}

// The name and where the body begins, from the first bytes of a stored upload.
std::optional<std::pair<std::string, std::size_t>> parse_head(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  const std::size_t digits = kMagic.size();
  const std::size_t end = bytes.find('\n', digits);
  // At least one and at most four digits, so the sum below cannot overflow.
  if (end == std::string_view::npos || end == digits || end - digits > 4) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = digits; i < end; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(bytes[i] - '0');
  }
  // The name must lie whole within the bytes given; end is a found position, so the subtraction
  // cannot wrap.
  if (length > kMaxNameBytes || bytes.size() - end - 1 < length) return std::nullopt;
  return std::make_pair(std::string(bytes.substr(end + 1, length)), end + 1 + length);
}

// Blocks of this size are what a file takes on a disk, however small it is.
constexpr std::uintmax_t kBlock = 4096;

std::uintmax_t charged(std::uintmax_t file_size) {
  // Rounds up, with one block as the least: 0 and 4096 bytes both count 4096, 4097 bytes count
  // 8192.
  return std::max<std::uintmax_t>(1, (file_size + kBlock - 1) / kBlock) * kBlock;
}

// A temporary beside a report, "ID.html.part-PID-N" as AtomicFile names them, of a process
// that is gone: a crash left it. One of a live process may be an upload being written.
bool left_by_a_crash(const std::string& name) {
  const auto part = name.find(".html.part-");
  if (part == std::string::npos || !is_report_id(name.substr(0, part))) return false;
  const char* digits = name.data() + part + std::string_view(".html.part-").size();
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits, name.data() + name.size(), pid);
  // When the digits run to the end of the name, end points at the string's terminating null, which
  // fails the '-' test.
  if (error != std::errc() || end == digits || *end != '-' || pid <= 0) return false;
  // Signal 0 only probes for the process. A failure such as EPERM means that it exists, so only
  // ESRCH marks the file as abandoned.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

ReportStore::Room::Room(Room&& other) noexcept
    : store_(other.store_), idnum_(std::move(other.idnum_)), held_(std::exchange(other.held_, 0)) {}

ReportStore::Room::~Room() {
  // A moved-from or already stored Room holds 0, so the same bytes are never given back twice.
  if (held_ == 0) return;
  const std::lock_guard lock(store_->mutex_);
  store_->reserved_ -= held_;
}

void ReportStore::Room::hold(std::uintmax_t bytes) {
  const std::uintmax_t needed = charged(bytes);
  // `bytes` is the file's whole size so far, not an increment; growth within blocks already held
  // needs no lock.
  if (needed <= held_) return;
  const std::lock_guard lock(store_->mutex_);
  // The report it replaces no longer counts once this one is stored.
  const auto old = idnum_.empty() ? store_->index_.end() : store_->index_.find(idnum_);
  const std::uintmax_t freed = old == store_->index_.end() ? 0 : old->second.charged;
  // reserved_ already includes held_, so that share is taken out before the new total goes in.
  // With a quota of 16384, nothing used, 12288 reserved and 4096 of it held here, needing 12288
  // gives 20480 and is refused. Freed room is added on the right because subtracting it could
  // wrap.
  if (store_->used_ + store_->reserved_ - held_ + needed > store_->quota_ + freed)
    throw StorageFull("the stored reports would take more than " + std::to_string(store_->quota_) +
                      " bytes");
  store_->reserved_ += needed - held_;
  held_ = needed;
}

ReportStore::Pending::Pending(ReportStore& store, const std::string& idnum,
                              const std::string& username, Room room)
    : store_(&store),
      idnum_(idnum),
      file_(std::make_unique<AtomicFile>(store.folder_ / (idnum + ".html"))),
      room_(std::move(room)) {
  // Set before the first hold, so that the report being replaced already counts as free room.
  room_.idnum_ = idnum;
  const std::string head = stored_head(username);
  room_.hold(head.size());
  file_->write(head);
  size_ = head.size();
}

void ReportStore::Pending::write(std::string_view bytes) {
  // Room is taken for the new total before any byte is written, and size_ moves only once the
  // write has succeeded.
  room_.hold(size_ + bytes.size());
  file_->write(bytes);
  size_ += bytes.size();
}

void ReportStore::Pending::commit() {
  // The file must be in place first, since stored() reads it back. If this throws, the index is
  // untouched and room_ still gives back its hold when destroyed.
  file_->commit();
  store_->stored(idnum_, room_);
}

ReportStore::ReportStore(fs::path folder, std::uintmax_t quota)
    : folder_(std::move(folder)), quota_(quota) {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) throw FileError("cannot make the folder", folder_, error);
  fs::directory_iterator item(folder_, error);
  for (const fs::directory_iterator end; !error && item != end; item.increment(error)) {
    const fs::path& path = item->path();
    const std::string name = path.filename().string();
    if (left_by_a_crash(name)) {
      // A leftover that cannot be removed does not stop the store from starting.
      std::error_code ignored;
      fs::remove(path, ignored);
      continue;
    }
    const std::string id = path.stem().string();
    if (path.extension() != ".html" || !is_report_id(id)) continue;
    // A file with a fitting name but no valid head stays on disk, neither listed nor counted.
    if (auto indexed = read_entry(id)) {
      used_ += indexed->charged;
      index_[id] = std::move(*indexed);
    }
  }
  if (error) throw FileError("cannot list the folder", folder_, error);
}

ReportStore::Room ReportStore::room() { return Room(*this, ""); }

ReportStore::Pending ReportStore::begin(const std::string& idnum, const std::string& username) {
  return begin(idnum, username, room());
}

ReportStore::Pending ReportStore::begin(const std::string& idnum, const std::string& username,
                                        Room room) {
  // Both checks come before Pending is built, so a refused id or name creates no file.
  if (!is_report_id(idnum)) throw std::invalid_argument("not a user id");
  if (username.size() > kMaxNameBytes) throw std::invalid_argument("name too long");
  return Pending(*this, idnum, username, std::move(room));
}

void ReportStore::save(const Upload& upload) {
  Pending pending = begin(upload.idnum, upload.username);
  pending.write(upload.body);
  pending.commit();
}

void ReportStore::stored(const std::string& idnum, Room& room) {
  // The index takes what the file under the id holds now, read under the lock: whatever order
  // concurrent uploads to one id were renamed in, the last to look finds the last one.
  const std::lock_guard lock(mutex_);
  // Zeroing held_ keeps the Room's destructor from subtracting the same bytes again.
  reserved_ -= std::exchange(room.held_, 0);
  // Safe under the lock because read_entry and open do not take the mutex, which is not recursive.
  std::optional<Indexed> stored = read_entry(idnum);
  const auto old = index_.find(idnum);
  used_ -= old == index_.end() ? 0 : old->second.charged;
  if (!stored) {
    if (old != index_.end()) index_.erase(old);  // removed by hand meanwhile
    return;
  }
  used_ += stored->charged;
  index_[idnum] = std::move(*stored);
}

std::optional<OpenReport> ReportStore::open(const std::string& idnum) const {
  if (!is_report_id(idnum)) return std::nullopt;
  UniqueFd fd(::open((folder_ / (idnum + ".html")).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::nullopt;
  // Only the head is read, and the size taken from the same open file.
  std::string head(kMagic.size() + 8 + kMaxNameBytes, '\0');
  // The buffer takes 1050 bytes, and the longest valid head is 18 + 4 + 1 + 1024 = 1047, so one
  // read can cover it.
  const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
  struct stat info {};
  // A directory can also be opened read-only, so anything but a regular file is turned away here.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  auto parsed = parse_head(head);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Also keeps the body_size subtraction below from wrapping.
  if (!parsed || size < parsed->second) return std::nullopt;  // no stored upload
  OpenReport report;
  report.fd = std::move(fd);
  report.username = std::move(parsed->first);
  report.body_offset = parsed->second;
  report.body_size = size - parsed->second;
  report.inode = info.st_ino;
  report.modified_ns = std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec;
  return report;
}

std::optional<ReportStore::Indexed> ReportStore::read_entry(const std::string& idnum) const {
  const auto report = open(idnum);
  if (!report) return std::nullopt;
  return Indexed{{idnum, report->username, report->body_size},
                 charged(report->body_offset + report->body_size)};
}

std::optional<ReportStore::Stored> ReportStore::load(const std::string& idnum) const {
  auto report = open(idnum);
  if (!report) return std::nullopt;
  Stored stored{std::move(report->username), std::string(report->body_size, '\0')};
  std::uint64_t done = 0;
  while (done < report->body_size) {
    // pread may return fewer bytes than asked, so the loop goes on from `done`; a 0 before the
    // full size means the file got shorter, and nothing is returned.
    const ssize_t n = ::pread(report->fd.get(), stored.body.data() + done, report->body_size - done,
                              report->body_offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::uint64_t>(n);
  }
  return stored;
}

std::optional<std::string> ReportStore::body(const std::string& idnum) const {
  auto stored = load(idnum);
  if (!stored) return std::nullopt;
  return std::move(stored->body);
}

std::vector<ReportStore::Entry> ReportStore::list() const { return list(0, count()); }

std::vector<ReportStore::Entry> ReportStore::list(std::size_t first, std::size_t count) const {
  const std::lock_guard lock(mutex_);
  std::vector<Entry> entries;
  // Keeps the subtraction below from wrapping and std::next from stepping past the end.
  if (first >= index_.size()) return entries;
  entries.reserve(std::min(count, index_.size() - first));
  // Steps through the map from its start, so the cost grows with `first`. With ids 4, 5, 30 and
  // 100, list(1, 2) gives 5 and 30.
  for (auto it = std::next(index_.begin(), static_cast<std::ptrdiff_t>(first));
       it != index_.end() && entries.size() < count; ++it)
    entries.push_back(it->second.entry);
  return entries;
}

std::size_t ReportStore::count() const {
  const std::lock_guard lock(mutex_);
  return index_.size();
}

std::uintmax_t ReportStore::used() const {
  const std::lock_guard lock(mutex_);
  return used_;
}

std::uintmax_t ReportStore::reserved() const {
  // Rooms on other threads change the count under this mutex, so even a single read takes it.
  const std::lock_guard lock(mutex_);
  return reserved_;
}

}  // namespace krugovid::companion
