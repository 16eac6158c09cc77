/*
 * Runs host_of over a table of addresses with and without scheme, user info, port, path and
 * brackets; each row shares one expectation, so the trace names the address that failed.
 */
#include "access/settings.h"

#include <gtest/gtest.h>

namespace krugovid {
namespace {

TEST(Settings, HostOfABaseAddress) {
  struct {
    std::string base, expect;
  } cases[] = {
      {"https://localhost:8352", "localhost"},
      {"http://127.0.0.1:8351", "127.0.0.1"},
      {"http://vkontakte.ru", "vkontakte.ru"},
      {"https://example.org/path?q=1", "example.org"},
      {"https://user:pw@example.org:1/", "example.org"},
      {"http://[::1]:8080/x", "::1"},
      {"localhost:8352", "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(host_of(c.base), c.expect);
  }
}

}  // namespace
}  // namespace krugovid
