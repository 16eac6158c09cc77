// The main of every GoogleTest program of ours: it gives the tests the folders of this
// build (unless the environment already names them), then runs them.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("KRUGOVID_SOURCE_DIR", KRUGOVID_SOURCE_DIR, 0);
  setenv("KRUGOVID_BIN_DIR", KRUGOVID_BIN_DIR, 0);
  setenv("KRUGOVID_TEST_CERT_DIR", KRUGOVID_TEST_CERT_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
