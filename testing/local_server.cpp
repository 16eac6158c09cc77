#include "testing/local_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace krugovid::testing {

LocalServer::LocalServer() : server_(std::make_unique<httplib::Server>()) {}

LocalServer::LocalServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), https_(true) {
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

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("command failed: " + command);
}

TestCertificates make_certificates() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "krugovid-ca-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  const std::string d = dir.string();
  run("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2"
      " -subj '/CN=krugovid test CA' -addext 'basicConstraints=critical,CA:TRUE'"
      " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
  run("cd '" + d + "' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr"
      " -subj '/CN=localhost'");
  run("cd '" + d + "' && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
      "keyUsage=digitalSignature,keyEncipherment\\nextendedKeyUsage=serverAuth\\n' > server.ext"
      " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
      " -out server.crt -days 2 -extfile server.ext");
  // The CA key is not needed once the server certificate is signed.
  fs::remove(dir / "ca.key");
  return {(dir / "ca.crt").string(), (dir / "server.crt").string(), (dir / "server.key").string()};
}

struct CertificatesOwner {
  TestCertificates certs = make_certificates();
  ~CertificatesOwner() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(certs.ca_cert).parent_path(), ignored);
  }
};

}  // namespace

const TestCertificates& test_certificates() {
  static CertificatesOwner owner;
  return owner.certs;
}

}  // namespace krugovid::testing
