/*
 * Installs the fake host when constructed and uninstalls it when destroyed.
 */
#include "fake_host.hpp"

namespace norva::engine::testing {

FakeHost::FakeHost() { set_host(this); }
FakeHost::~FakeHost() { set_host(nullptr); }

}  // namespace norva::engine::testing
