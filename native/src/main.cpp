// norva-offline: the whole program runs in the library; main only starts it.
#include "app/startup.hpp"

int main() { return norva::app::run_program(); }
