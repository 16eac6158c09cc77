// An HTTP or HTTPS server on 127.0.0.1 and a free port, stopped and joined with its scope.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace krugovid::testing {

class LocalServer {
 public:
  /// Plain HTTP.
  LocalServer();
  /// HTTPS with the given PEM certificate and key files.
  LocalServer(const std::string& cert_file, const std::string& key_file);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  /// Register handlers before start().
  httplib::Server& server() { return *server_; }

  /// Binds to 127.0.0.1 on a free port and serves on a thread until destruction.
  void start();

  int port() const { return port_; }
  /// "http://127.0.0.1:PORT" (or https://localhost:PORT for HTTPS).
  std::string base() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool https_ = false;
  int port_ = 0;
  std::thread thread_;
};

/// A throwaway CA and a server certificate for localhost and 127.0.0.1, made with openssl
/// in a temporary folder for the test run; no key is ever kept in the repository.
struct TestCertificates {
  std::string ca_cert;      // PEM file of the CA
  std::string server_cert;  // PEM file of the server certificate
  std::string server_key;   // PEM file of the server key
};

/// Made once per process and shared by the tests of that process.
const TestCertificates& test_certificates();

}  // namespace krugovid::testing
