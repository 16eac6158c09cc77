/*
 * Checks how the server's settings are read, from configuration text, from the command line and
 * from the two together, and that the built program runs on them. The parsing tests call the
 * parser in process and compare either the resulting settings or the exact text of the
 * ConfigError. The last test spawns the real binary with a configuration file, learns its port
 * from what it prints, fetches a page over TLS and stops it with a signal. The tests share no
 * state: each one that needs files makes its own temporary directory.
 */
#include "companion/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/local_server.h"
#include "testing/temp_dir.h"

// Declared at global scope because it is the C library's variable; inside the namespace the name
// would refer to something else. The spawned server is given this environment.
extern char** environ;

namespace krugovid::companion {
namespace {

using testing::read_file;
using testing::write_file;

// Parses on top of default-constructed settings, so whatever the text leaves out shows its
// default. The file name is a mere label for error messages, as the text comes from a string
// stream. A ConfigError passes through to the caller.
ServerSettings read_text(const std::string& text) {
  std::istringstream in(text);
  ServerSettings settings;
  read_config(in, "companion.conf", settings);
  return settings;
}

TEST(ServerConfig, ReadsEverySettingAroundCommentsAndBlanks) {
  // Blanks around a name or value and the \r of a CRLF line end have to go, while a blank inside a
  // value (the key's path) and a # in the middle of one (the storage path) have to stay.
  const ServerSettings s = read_text(
      "# the service's settings\n"
      "\n"
      "address = 0.0.0.0\n"
      "  port=8443  \r\n"
      "   # indented comment\n"
      "cert = /etc/krugovid-companion/server.crt\n"
      "key=/etc/krugovid-companion/server key.pem\n"
      "storage = /var/lib/krugovid-companion/reports#1\n"
      "quota = 250M\n"
      "idle_timeout = 45\n"
      "max_connections = 2000\n"
      "max_connections_per_address = 8\n"
      "min_upload_rate = 2K\n");
  EXPECT_EQ(s.address, "0.0.0.0");
  EXPECT_EQ(s.port, 8443);
  EXPECT_EQ(s.cert, "/etc/krugovid-companion/server.crt");
  EXPECT_EQ(s.key, "/etc/krugovid-companion/server key.pem");
  EXPECT_EQ(s.storage, "/var/lib/krugovid-companion/reports#1");
  EXPECT_EQ(s.quota, 250u << 20);
  EXPECT_EQ(s.limits.idle_timeout, std::chrono::seconds(45));
  EXPECT_EQ(s.limits.max_connections, 2000u);
  EXPECT_EQ(s.limits.max_connections_per_address, 8u);
  // The setting's name differs from its field: min_upload_rate fills min_body_rate, here 2 * 1024
  // bytes a second.
  EXPECT_EQ(s.limits.min_body_rate, 2048u);
  EXPECT_EQ(ServerSettings{}.quota, 1u << 30);
  // Zero is a legal rate, though not a legal quota: the server skips its rate check when
  // min_body_rate is 0.
  EXPECT_EQ(read_text("min_upload_rate = 0\n").limits.min_body_rate, 0u) << "no minimum";
  // A bare number counts bytes and the suffixes are powers of 1024, so 3K is 3 * 1024 = 3072. The
  // 2T case shifts a uintmax_t because a 32-bit integer cannot be shifted by 40.
  for (const auto& [text, bytes] :
       std::vector<std::pair<std::string, std::uintmax_t>>{{"1", 1},
                                                           {"4096", 4096},
                                                           {"3K", 3072},
                                                           {"1G", 1u << 30},
                                                           {"2T", std::uintmax_t{2} << 40}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_text("quota = " + text + "\n").quota, bytes);
  }
}

TEST(ServerConfig, WhatTheFileLeavesOutKeepsItsDefault) {
  // Port 0 is a real value, asking for a free port, and must not be taken for a setting left out.
  const ServerSettings s = read_text("port = 0\naddress = ::1\n");
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.address, "::1");
  EXPECT_EQ(s.cert, ServerSettings{}.cert);
  EXPECT_EQ(s.storage, ServerSettings{}.storage);
  EXPECT_EQ(ServerSettings{}.address, "127.0.0.1") << "the server listens to this machine only";
}

TEST(ServerConfig, RejectsWhatItCannotUse) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"port 8443\n", "companion.conf:1: expected \"name = value\""},
      {"# ok\nlisten = 0.0.0.0\n", "companion.conf:2: unknown setting \"listen\""},
      {"port = 1\nport = 2\n", "companion.conf:2: port is set twice"},
      {"cert =\n", "companion.conf:1: cert wants a value"},
      {"port = 65536\n", "companion.conf:1: port wants 0..65535, not \"65536\""},
      {"port = -1\n", "companion.conf:1: port wants 0..65535, not \"-1\""},
      {"port = 99999999999\n", "companion.conf:1: port wants 0..65535, not \"99999999999\""},
      {"port = 80 # web\n", "companion.conf:1: port wants 0..65535, not \"80 # web\""},
      {"address = localhost\n",
       "companion.conf:1: address wants an IP address such as 127.0.0.1, not \"localhost\""},
      {"address = 127.0.0.1:80\n",
       "companion.conf:1: address wants an IP address such as 127.0.0.1, not \"127.0.0.1:80\""},
      {"quota = 0\n",
       "companion.conf:1: quota wants a size above 0 such as 1G, 500M or 1048576, not \"0\""},
      {"quota = 1 G\n",
       "companion.conf:1: quota wants a size above 0 such as 1G, 500M or 1048576, not \"1 G\""},
      {"quota = 1GB\n",
       "companion.conf:1: quota wants a size above 0 such as 1G, 500M or 1048576, not \"1GB\""},
      {"quota = -1\n",
       "companion.conf:1: quota wants a size above 0 such as 1G, 500M or 1048576, not \"-1\""},
      {"quota = 99999999T\n",
       "companion.conf:1: quota wants a size above 0 such as 1G, 500M or "
       "1048576, not \"99999999T\""},
      {"idle_timeout = 0\n",
       "companion.conf:1: idle_timeout wants seconds from 1 to 86400, not \"0\""},
      {"idle_timeout = 30s\n",
       "companion.conf:1: idle_timeout wants seconds from 1 to 86400, not \"30s\""},
      {"max_connections = 0\n", "companion.conf:1: max_connections wants 1..100000, not \"0\""},
      {"max_connections_per_address = -4\n",
       "companion.conf:1: max_connections_per_address wants 1..100000, not \"-4\""},
      {"min_upload_rate = fast\n",
       "companion.conf:1: min_upload_rate wants bytes a second such as 1K or 512, or 0, not "
       "\"fast\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_text(c.text);
      // Reached when nothing was thrown. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "no ConfigError";
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(ServerCommandLine, OptionsOverrideTheFileWhereverConfigStands) {
  testing::TempDir dir;
  write_file(dir.file("c.conf"), "port = 9000\nstorage = /srv/reports\naddress = 0.0.0.0\n");
  // --port stands before --config, yet its 0 must beat the file's 9000: the file may not simply be
  // applied when its option comes up. Storage and address come from the file alone, key from an
  // option alone, and cert from neither.
  const ServerCommandLine line =
      parse_server_command_line({"--port", "0", "--config", dir.file("c.conf"), "--key", "k.pem",
                                 "--max-connections-per-address", "3", "--idle-timeout", "5"});
  EXPECT_FALSE(line.help);
  EXPECT_EQ(line.settings.port, 0);
  EXPECT_EQ(line.settings.storage, "/srv/reports");
  EXPECT_EQ(line.settings.address, "0.0.0.0");
  EXPECT_EQ(line.settings.key, "k.pem");
  EXPECT_EQ(line.settings.cert, ServerSettings{}.cert);
  EXPECT_EQ(line.settings.limits.max_connections_per_address, 3u);
  EXPECT_EQ(line.settings.limits.idle_timeout, std::chrono::seconds(5));
}

TEST(ServerCommandLine, HelpWinsOverMistakes) {
  // The unknown option comes first, so the parser may not throw before it has looked for --help in
  // the remaining arguments.
  EXPECT_TRUE(parse_server_command_line({"--frobnicate", "--help"}).help);
  EXPECT_TRUE(parse_server_command_line({"-h"}).help);
}

TEST(ServerCommandLine, RejectsWhatItCannotUnderstand) {
  testing::TempDir dir;
  write_file(dir.file("bad.conf"), "port = 80\nhost = x\n");
  // Nothing here creates files a and b, so the repeated --config has to be noticed before either
  // is opened. Options are spelled with hyphens, and the file's spelling idle_timeout is unknown
  // on the command line.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--frobnicate", "1"}, "unknown option \"--frobnicate\""},
      {{"--port"}, "--port wants a value"},
      {{"--port", "eighty"}, "--port wants 0..65535, not \"eighty\""},
      {{"--address", "example"},
       "--address wants an IP address such as 127.0.0.1, not \"example\""},
      {{"--config", dir.file("bad.conf")}, dir.file("bad.conf") + ":2: unknown setting \"host\""},
      {{"--config", dir.file("none.conf")},
       dir.file("none.conf") + ": cannot be opened: No such file or directory"},
      {{"--config", "a", "--config", "b"}, "--config is given twice"},
      {{"--idle_timeout", "5"}, "unknown option \"--idle_timeout\""},
      {{"--min-upload-rate", "1 K"},
       "--min-upload-rate wants bytes a second such as 1K or 512, or 0, not \"1 K\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    try {
      parse_server_command_line(c.args);
      ADD_FAILURE() << "no ConfigError";
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(ServerCommandLine, UsageNamesEveryOptionAndDefault) {
  const std::string text = server_usage_text();
  for (const char* piece :
       {"--config FILE", "--address IP", "--port N", "--cert FILE", "--key FILE", "--storage DIR",
        "--quota SIZE", "--idle-timeout SECONDS", "--max-connections N",
        "--max-connections-per-address N", "--min-upload-rate RATE", "--help", "127.0.0.1", "8352",
        "(default 30)", "(default 512)", "(default 32)", "(default 1K)"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
}

// The built server started the way its service starts it: everything from the file.
TEST(ServerProgram, ServesWithTheSettingsOfItsConfigurationFile) {
  const auto& certs = testing::test_certificates();
  testing::TempDir dir;
  // Port 0 lets the system choose, so the test cannot collide with a port in use; the number has
  // to be read back from the server's output.
  write_file(dir.file("companion.conf"),
             "address = 127.0.0.1\nport = 0\ncert = " + certs.server_cert +
                 "\nkey = " + certs.server_key + "\nstorage = " + dir.file("kept") + "\n");
  const std::string program = std::string(std::getenv("KRUGOVID_BIN_DIR")) + "/krugovid-companion";
  const std::string out = dir.file("out");
  const std::string conf = dir.file("companion.conf");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output to a file that the test can poll; its standard error stays
  // the test's own.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {program.c_str(), "--config", conf.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, and takes the program's path as
  // it is, without searching PATH.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(error, 0) << program;
  std::smatch found;
  std::string announced;
  // Group 1 is the port and group 2 the storage directory. The closing parenthesis is part of the
  // pattern, so a half-written line does not match yet.
  const std::regex address(R"(https://localhost:(\d+) \(reports kept in (.*)\))");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // The matches point into this string, so it must outlive them and every new reading needs a
    // new search.
    announced = read_file(out);
    if (std::regex_search(announced, found, address)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::regex_search(announced, found, address)) << announced;
  EXPECT_EQ(found[2], dir.file("kept"));

  httplib::SSLClient client("localhost", std::stoi(found[1]));
  // The client verifies the server's certificate against the test CA, so a successful request also
  // shows that the configured certificate and key are in use.
  client.set_ca_cert_path(certs.ca_cert.c_str());
  const auto head = client.Get("/head.html");
  ASSERT_TRUE(head) << httplib::to_string(head.error());
  EXPECT_EQ(head->status, 200);
  // The test never creates this directory; the server has to.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("kept")));

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // A process killed by the signal has not exited in this sense, so the server must handle SIGTERM
  // and end with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace krugovid::companion
