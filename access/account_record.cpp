#include "access/account_record.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "access/atomic_file.h"
#include "access/file_error.h"

namespace krugovid {
namespace {

constexpr const char* kHeading =
    "# krugovid: the account id each e-mail logged in as here, the e-mail as a salted SHA-256 "
    "hash; --cache-only reads it\n";
constexpr std::string_view kSaltKey = "salt ";
// Far above any record of ours: a line of about 80 bytes per e-mail that logged in here.
constexpr size_t kLargestRecord = 1u << 20;

std::string hex(const unsigned char* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

// " Ivan@Example.ORG\n" -> "ivan@example.org": the site takes an address in any case.
std::string normal_email(const std::string& email) {
  const size_t begin = email.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  std::string text = email.substr(begin, email.find_last_not_of(" \t\r\n") - begin + 1);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string email_hash(const std::string& salt, const std::string& email) {
  const std::string input = salt + "\n" + normal_email(email);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  return hex(digest, size);
}

struct Record {
  std::string salt;
  std::vector<std::pair<std::string, std::string>> accounts;  // hash, id
};

// The record's bytes, or nothing when there is no file. Only a regular file of at most
// kLargestRecord bytes is read: a pipe would hold the run until a signal, and a huge file
// would be read whole into memory.
std::optional<std::string> read_record_file(const std::string& file) {
  constexpr std::string_view kCannotRead = "cannot read";
  // O_NONBLOCK: opening a pipe with no writer must not wait for one.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error == ELOOP) throw FileError(kCannotRead, file, "it is a symbolic link");
    throw FileError(kCannotRead, file, error);
  }
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw FileError(kCannotRead, file, errno);
  if (!S_ISREG(info.st_mode)) throw FileError(kCannotRead, file, "it is not a regular file");
  const std::string too_large = "it is larger than the 1 MiB a record of logins may have";
  if (static_cast<unsigned long long>(info.st_size) > kLargestRecord)
    throw FileError(kCannotRead, file, too_large);
  // The cap holds for a file that grew since it was looked at, too.
  std::string bytes;
  char block[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(kCannotRead, file, errno);
    if (n == 0) return bytes;
    bytes.append(block, static_cast<size_t>(n));
    if (bytes.size() > kLargestRecord) throw FileError(kCannotRead, file, too_large);
  }
}

std::optional<Record> read_record(const std::string& file) {
  std::optional<std::string> bytes = read_record_file(file);
  if (!bytes) return std::nullopt;
  std::istringstream lines(std::move(*bytes));
  Record record;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kSaltKey)) {
      record.salt = line.substr(kSaltKey.size());
    } else if (const size_t space = line.find(' ');
               !line.starts_with("#") && space != std::string::npos) {
      record.accounts.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
  }
  return record;
}

}  // namespace

void remember_account(const std::string& file, const std::string& email, const std::string& id) {
  Record record = read_record(file).value_or(Record{});
  if (record.salt.empty()) {
    std::random_device random;
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    record.salt = hex(bytes, sizeof bytes);
    record.accounts.clear();  // hashes of another salt can never match again
  }
  const std::string hash = email_hash(record.salt, email);
  for (const auto& [known, known_id] : record.accounts)
    if (known == hash && known_id == id) return;  // nothing new
  std::string text = kHeading + std::string(kSaltKey) + record.salt + "\n";
  for (const auto& [known, known_id] : record.accounts)
    if (known != hash) text += known + " " + known_id + "\n";
  text += hash + " " + id + "\n";
  write_file_atomically(file, text);
}

std::optional<std::string> remembered_account(const std::string& file, const std::string& email) {
  const std::optional<Record> record = read_record(file);
  if (!record || record->salt.empty()) return std::nullopt;
  const std::string hash = email_hash(record->salt, email);
  for (const auto& [known, id] : record->accounts)
    if (known == hash) return id;
  return std::nullopt;
}

}  // namespace krugovid
