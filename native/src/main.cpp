// norva-offline: the whole program runs in the library; main only starts it.
#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"

int main() {
  int status = norva::app::run_program();
  // Detached tasks may still run on the run time's threads: end the process
  // without tearing down what they use.
  std::fflush(nullptr);
  std::_Exit(status);
}
