#include "testing/local_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

void write_done(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  std::fclose(f);
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("command failed: " + command);
}

// Makes the CA and server certificate in `dir` unless an earlier process did; a lock file
// keeps parallel test processes from making them twice.
TestCertificates make_certificates(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  const int lock = ::open((dir / "lock").c_str(), O_CREAT | O_RDWR, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
    throw std::runtime_error("cannot lock " + dir.string());
  TestCertificates certs{(dir / "ca.crt").string(), (dir / "server.crt").string(),
                         (dir / "server.key").string()};
  if (!fs::exists(dir / "done")) {
    const std::string d = dir.string();
    run("cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 365"
        " -subj '/CN=krugovid test CA' -addext 'basicConstraints=critical,CA:TRUE'"
        " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
    run("cd '" + d +
        "' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr"
        " -subj '/CN=localhost'");
    run("cd '" + d +
        "' && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
        "keyUsage=digitalSignature,keyEncipherment\\nextendedKeyUsage=serverAuth\\n' > server.ext"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
        " -out server.crt -days 365 -extfile server.ext");
    // The CA key is not needed once the server certificate is signed.
    fs::remove(dir / "ca.key");
    write_done(dir / "done");
  }
  ::close(lock);
  return certs;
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
