// The main of the account tests. Added accounts keep their first
// synchronisation and their watchers running on the run time, as in the
// program; like the program, the process ends without tearing down what those
// tasks still use (OpenSSL's tables among them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(status);
}
