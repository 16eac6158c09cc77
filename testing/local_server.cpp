#include "testing/local_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace krugovid::testing {

LocalServer::LocalServer() : server_(std::make_unique<httplib::Server>()) {}

LocalServer::LocalServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())),
      https_(true) {
  if (!server_->is_valid()) throw std::runtime_error("test HTTPS server: bad certificate or key");
}

LocalServer::~LocalServer() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void LocalServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 500 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!server_->is_running()) throw std::runtime_error("test server did not start");
}

std::string LocalServer::base() const {
  return (https_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

namespace {

// Makes the CA and server certificate in `dir` with scripts/make-certs, the one maker of local
// certificates, unless an earlier process did; a lock file keeps parallel test processes from
// making them at the same time.
TestCertificates make_certificates(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("KRUGOVID_SOURCE_DIR");
  if (!source || !*source) throw std::runtime_error("KRUGOVID_SOURCE_DIR is not set");
  fs::create_directories(dir);
  const int lock = ::open((dir / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) throw std::runtime_error("cannot open " + (dir / "lock").string());
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  if (::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + dir.string());
  const std::string command =
      "'" + std::string(source) + "/scripts/make-certs' '" + dir.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
  return {(dir / "ca.crt").string(), (dir / "server.crt").string(), (dir / "server.key").string()};
}

}  // namespace

const TestCertificates& test_certificates() {
  // ctest hands every test process one folder in the build tree, so the certificates are
  // made once per build; a test run by hand uses one folder per user under /tmp.
  static const TestCertificates certs = [] {
    const char* shared = std::getenv("KRUGOVID_TEST_CERT_DIR");
    return make_certificates(shared && *shared
                                 ? std::filesystem::path(shared)
                                 : std::filesystem::temp_directory_path() /
                                       ("krugovid-test-certs-" + std::to_string(getuid())));
  }();
  return certs;
}

}  // namespace krugovid::testing
